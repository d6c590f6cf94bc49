/*
 * Supplies the default sub-dialogs of the settings pages and the default behaviour of the host
 * around them. Each function in PageDialogs::Defaults runs a dialog modally and hands back its
 * result, and PageHost::Dialogs builds that set at first use. Waits for a data source pass through
 * WaitForDatabase, which counts them around the overridable RunBehindBusyWindow.
 */
#include "ui/pages/page_host.h"

#include <QDir>
#include <QFileDialog>
#include <QPixmap>

#include "core/text_table.h"
#include "hmi/hmi.h"
#include "ui/controls/prompt_dialog.h"
#include "ui/pages/alarm_mail_dialogs.h"
#include "ui/pages/input_edit_dialog.h"
#include "ui/pages/prompt_selection_dialog.h"
#include "ui/pages/ip_setup_dialog.h"
#include "ui/pages/recipe_sheet_dialog.h"
#include "ui/pages/transfer_path_dialog.h"

PageDialogs PageDialogs::Defaults()
{
    PageDialogs dialogs;
    // The address and port passed in are the starting values; all three references are written
    // only after OK, so a cancel leaves them untouched.
    dialogs.pickAddress = [](QWidget* parent, std::string& ip, uint16_t& port, std::string& name) {
        CIPSetupDialog dialog(parent);
        dialog.SetSelectedIp(ip);
        dialog.SetPort(port);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        ip = dialog.GetSelectedIp();
        port = dialog.GetPort();
        name = dialog.GetSelectedName();
        return true;
    };
    // The picker is copied at this point, so pickAddress must be set before, and replacing it
    // later in the finished set does not change what this dialog opens.
    dialogs.addNode = [pick = dialogs.pickAddress](QWidget* parent) -> std::unique_ptr<CHmi> {
        CTransferPathDialog dialog(parent);
        // The two signatures differ in order: the dialog passes name before port, the picker takes
        // port before name.
        dialog.SetAddressPicker([pick](QWidget* owner, std::string& ip, std::string& name, uint16_t& port) {
            return pick(owner, ip, port, name);
        });
        if (dialog.exec() != QDialog::Accepted)
            return nullptr;
        std::unique_ptr<CHmi> hmi = dialog.TakeHmi();
        // An accepted dialog can still yield no node, so the address and port are set only on a
        // real one; the caller then owns it.
        if (hmi) {
            hmi->SetIPAddress(dialog.GetIPAddress());
            hmi->SetPort(dialog.GetPort());
        }
        return hmi;
    };
    dialogs.pickFolder = [](QWidget* parent, const std::string& start) {
        const QString from = start.empty() ? QDir::homePath() : QString::fromStdString(start);
        return QFileDialog::getExistingDirectory(parent, QString(), from).toStdString();
    };
    dialogs.pickFile = [](QWidget* parent, const std::string& filter) {
        // "Name(*.x)|*.x|" pairs as the file dialog's filters.
        const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'), Qt::SkipEmptyParts);
        QStringList filters;
        // Parts are taken in twos, and a last one without a partner is dropped: "Recipe
        // File(*.rcp)|*.rcp|" gives the single filter "Recipe File(*.rcp) (*.rcp)".
        for (int i = 0; i + 1 < parts.size(); i += 2)
            filters << parts[i] + QStringLiteral(" (") + parts[i + 1] + QLatin1Char(')');
        return QFileDialog::getOpenFileName(parent, QString(), QDir::homePath(), filters.join(QStringLiteral(";;")))
            .toStdString();
    };
    dialogs.editAddress = [](QWidget* parent, AddressEntryRequest& request) {
        return CInputEditDialog::Run(parent, request);
    };
    dialogs.editMail = [](QWidget* parent, const std::vector<AddressBookEntry>& book, PageDialogs::MailTexts& mail) {
        CAlarmMailSettingDialog dialog(book, parent);
        dialog.SetTexts(mail);
        if (dialog.exec() != QDialog::Accepted)
            return false;
        // Reached only after OK, so a cancelled edit keeps the caller's texts.
        mail = dialog.Texts();
        return true;
    };
    dialogs.enterAddress = [](QWidget* parent, const CHmi& hmi, std::string& address, int& controller, uint32_t mode) {
        // The same address-entry dialog the logging pages use.
        AddressEntryRequest request;
        request.hmi = &hmi;
        request.mode = mode;
        request.controller = controller;
        if (!address.empty())
            request.address = address;
        // An empty result counts as a cancel, leaving the address and controller as they were.
        if (!CInputEditDialog::Run(parent, request) || request.result.empty())
            return false;
        // The controller that goes with this address is cut to its low byte, so a result of 0x0102
        // becomes 2.
        address = request.result;
        // HMI memory belongs to no controller; a tag to the one it names.
        controller = request.tag || request.addressClass == 1 ? request.resultController & 0xFF : 0;
        return true;
    };
    dialogs.promptExchange = [](QWidget* parent, const std::string& text, int again) {
        CPromptDialog prompt(parent);
        prompt.SetTitle("Wizard");
        prompt.SetMessage(text, again);
        return prompt.exec() == QDialog::Accepted;
    };
    dialogs.editRecipeSheet = [](QWidget* parent, RecipeSheetCells& cells, const RecipeSheetTake& take) {
        return EditRecipeOnSheet(parent, cells, {}, take);
    };
    dialogs.chooseWorkbook = [](QWidget* parent, const std::string& start) {
        return QFileDialog::getOpenFileName(parent, QString(), QString::fromStdString(start),
                                            QStringLiteral("Microsfot Excel File(*.xls *.xlsx);;All Files(*)"))
            .toStdString();
    };
    dialogs.chooseFolder = [](QWidget* parent, const std::string& start) {
        return QFileDialog::getExistingDirectory(parent, QString(), QString::fromStdString(start)).toStdString();
    };
    // The caller builds the prompt and keeps it; only its modal loop runs here.
    dialogs.layoutPrompt = [](QWidget*, CPromptDialog& prompt) { return prompt.exec() == QDialog::Accepted; };
    dialogs.selectionPrompt = [](QWidget*, CPromptSelectionDialog& prompt) {
        return prompt.exec() == QDialog::Accepted;
    };
    return dialogs;
}

bool PageHost::WaitForDatabase(const std::string& text, const std::function<void()>& work,
                               const std::function<void()>& cancel)
{
    // A counter rather than a flag lets waits nest: an inner wait takes it from 1 to 2 and back,
    // and IsWaitingForDatabase stays true until the outer one ends.
    ++m_databaseWaits;
    const bool finished = RunBehindBusyWindow(text, work, cancel);
    --m_databaseWaits;
    return finished;
}

bool PageHost::RunBehindBusyWindow(const std::string& /*text*/, const std::function<void()>& work,
                                   const std::function<void()>& /*cancel*/)
{
    // The work is done before this returns, so there is no moment to cancel it and the result is
    // always true.
    work();
    return true;
}

std::string PageHost::LoadText(int id)
{
    return std::string(BuiltInText(id));
}

QPixmap PageHost::WizardPicture(WizardPictureId /*id*/, bool /*database*/)
{
    return {};
}

const PageDialogs& PageHost::Dialogs()
{
    // An empty addNode means the set has not been built yet. The reference returned is to a
    // member, so it must not outlive the host.
    if (!m_defaults.addNode)
        m_defaults = PageDialogs::Defaults();
    return m_defaults;
}
