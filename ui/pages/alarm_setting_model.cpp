/*
 * Mail settings and address book are held as an editable copy between Load and Apply. The settings
 * reach the linkage only in Apply, while adding or removing a book row marks the linkage modified
 * at once.
 */
#include "ui/pages/alarm_setting_model.h"

#include "core/text_table.h"
#include "linkages/alarm/ad_rpc.h"
#include "platform/ui_hooks.h"

AlarmSettingModel::AlarmSettingModel(TextSource texts) : m_texts(std::move(texts)) {}

std::string AlarmSettingModel::Text(int id) const
{
    return m_texts ? m_texts(id) : std::string(BuiltInText(id));
}

void AlarmSettingModel::Load(const std::vector<AddressBookEntry>& entries)
{
    // The book is taken even without a linkage; the mail settings then keep their former values.
    book = entries;
    if (!m_linkage)
        return;
    server = m_linkage->GetMailServerName();
    port = m_linkage->GetMailServerPort();
    user = m_linkage->GetMailUserName();
    password = m_linkage->GetMailUserPassword();
}

void AlarmSettingModel::AddEntry()
{
    book.push_back({});
    if (m_linkage)
        m_linkage->SetModified(1);
}

bool AlarmSettingModel::RemoveEntry(int row)
{
    // Also turns away -1, so a caller may pass the row of an empty selection.
    if (row < 0 || row >= static_cast<int>(book.size()))
        return false;
    book.erase(book.begin() + row);
    if (m_linkage)
        m_linkage->SetModified(1);
    return true;
}

bool AlarmSettingModel::Validate(int* row) const
{
    if (server.empty()) {
        platform::Ui().ShowMessage(Text(kServerText), "Error", platform::kMbIconError);
        if (row)
            *row = -1;
        return false;
    }
    for (size_t i = 0; i < book.size(); ++i)
        if (book[i].name.empty() || book[i].address.empty()) {
            // The message counts rows from 1, while row gets the index from 0: a fault in the
            // third entry is shown as 3 and returned as 2.
            platform::Ui().ShowMessage(FormatText(Text(kEntryText), {std::to_string(i + 1)}), "Error",
                                       platform::kMbIconError);
            if (row)
                *row = static_cast<int>(i);
            return false;
        }
    return true;
}

void AlarmSettingModel::Apply()
{
    if (!m_linkage)
        return;
    // Compared before the setters run, since afterwards both sides would be equal. Storing
    // unchanged settings thus leaves the modified mark alone.
    const bool changed = m_linkage->GetMailServerName() != server || m_linkage->GetMailServerPort() != port ||
                         m_linkage->GetMailUserName() != user || m_linkage->GetMailUserPassword() != password;
    m_linkage->SetMailServerName(server);
    m_linkage->SetMailServerPort(port);
    m_linkage->SetMailUserName(user);
    m_linkage->SetMailUserPassword(password);
    if (changed)
        m_linkage->SetModified(1);
}
