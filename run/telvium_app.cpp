/*
 * Holds what the program's commands share: the open project's linkages, the texts of the chosen
 * language, the address book and the clock synchronisation period. Lookups walk the linkages in
 * project order, step over null entries and return the first match or null; the run rule accepts
 * at most one active linkage of a kind, which makes a lookup by kind unambiguous. Address book
 * changes go into memory first and then to the file. Steps special to Excel linkages go through
 * callbacks of the registry's entry for that kind, which may be absent.
 */
#include "run/telvium_app.h"

#include <array>
#include <cerrno>

#include "core/file_helpers.h"
#include "core/text_table.h"
#include "linkage/linkage_registry.h"
#include "platform/folders.h"
#include "platform/ui_hooks.h"

CTelviumApp::CTelviumApp() : m_languageName(kEnglish)
{
    // A damaged or unreadable book file leaves the book empty; the next change rewrites it.
    LoadAddressBook();
}

// The linkages go before the modules whose code they may still hold.
CTelviumApp::~CTelviumApp()
{
    m_pendingLinkage.reset();
    m_project.CloseProjectLinkages();
}

std::string CTelviumApp::LoadText(int id) const
{
    return LoadTextFrom(&m_languageModule, id);
}

void CTelviumApp::SetLanguage(std::string_view name)
{
    if (name == kEnglish) {
        m_languageModule.Free();
    } else {
        platform::DynamicLibrary module;
        const auto file = platform::ProgramFolder() / "Language" / (std::string(name) + ".dll");
        // A module that does not load leaves none: the built-in texts are used.
        module.Load(file);
        // Assigned even after a failed load, so the texts of the previous language do not stay in
        // use.
        m_languageModule = std::move(module);
    }
    // Kept whether or not the module loaded: it tells the language asked for, not the one the
    // texts come from.
    m_languageName = name;
}

CCRpc* CTelviumApp::FindLinkageByName(std::string_view name) const
{
    auto position = GetLinkageHeadPosition();
    while (position)
        if (CCRpc* linkage = GetNextLinkage(position); linkage && linkage->GetLinkageName() == name)
            return linkage;
    return nullptr;
}

void CTelviumApp::RemoveLinkage(const CCRpc* linkage)
{
    m_project.RemoveLinkage(linkage);
}

void CTelviumApp::CloseProjectLinkages()
{
    m_project.CloseProjectLinkages();
    // Run control offers Pause only while no image transfer is counted, so a count left from the
    // closed project would block it in the next one.
    m_imageTransferRunning = 0;
}

CCRpc* CTelviumApp::GetFirstActiveLinkage() const
{
    auto position = GetLinkageHeadPosition();
    while (position)
        if (CCRpc* linkage = GetNextLinkage(position); linkage && linkage->GetActiveFlag() != 0)
            return linkage;
    return nullptr;
}

// The step runs at once, inside the walk over the project's own lists, so it must not add or
// remove linkages or HMIs.
void CTelviumApp::ForEachLoginHmi(const std::function<void(CCRpc&, CHmi&)>& step) const
{
    for (int l = 0; l < GetLinkageCount(); ++l) {
        CCRpc* linkage = GetLinkage(l);
        if (!linkage || linkage->GetActiveFlag() == 0)
            continue;
        for (int h = 0; h < linkage->GetHmiCount(); ++h) {
            CHmi* hmi = linkage->GetHmi(h);
            if (hmi && linkage->IsHmiUsed(hmi->GetName()) == 1 && hmi->GetEnableConnect() == 1)
                step(*linkage, *hmi);
        }
    }
}

// Takes a flag of exactly 1, whereas GetFirstActiveLinkage takes any value but 0.
CCRpc* CTelviumApp::GetActiveLinkageOfKind(int kind) const
{
    auto position = GetLinkageHeadPosition();
    while (position)
        if (CCRpc* linkage = GetNextLinkage(position);
            linkage && linkage->GetActiveFlag() == 1 && linkage->GetKind() == kind)
            return linkage;
    return nullptr;
}

CCRpc* CTelviumApp::GetFirstActiveExcelLinkage() const
{
    auto position = GetLinkageHeadPosition();
    while (position)
        if (CCRpc* linkage = GetNextLinkage(position);
            linkage && linkage->GetActiveFlag() != 0 && linkage->GetKind() == kLinkageExcel)
            return linkage;
    return nullptr;
}

int CTelviumApp::CheckRunRule() const
{
    // An empty project is refused without a message; the box below is for projects whose active
    // linkages break the rule.
    if (GetLinkageCount() == 0)
        return 0;
    // Indexed by kind, hence one slot more than the highest kind; the range test in the loop keeps
    // the index inside the array.
    std::array<int, kLinkageDatabaseEx + 1> counts{};
    auto position = GetLinkageHeadPosition();
    while (position) {
        const CCRpc* linkage = GetNextLinkage(position);
        if (linkage && linkage->GetActiveFlag() != 0 && linkage->GetKind() >= kLinkageExcel &&
            linkage->GetKind() <= kLinkageDatabaseEx)
            ++counts[static_cast<size_t>(linkage->GetKind())];
    }
    int sum = 0;
    bool single = true;
    for (int count : counts) {
        sum += count;
        single &= count <= 1;
    }
    // One Excel and one database linkage give sum 2 with no count above 1 and pass; two active
    // Excel linkages fail, and so does a project with none active.
    if (sum >= 1 && single)
        return 1;
    platform::Ui().ShowMessage(LoadText(kRunRuleText), "Warning", platform::kMbOk | platform::kMbIconWarning);
    return 0;
}

void CTelviumApp::AbortExcelWorkbooks()
{
    const LinkageRunEntry* excel = FindLinkageRun(kLinkageExcel);
    int place = 0;
    auto position = GetLinkageHeadPosition();
    while (position) {
        CCRpc* linkage = GetNextLinkage(position);
        if (linkage && linkage->GetKind() == kLinkageExcel && excel && excel->abortWorkbook)
            excel->abortWorkbook(*linkage, place);
        // Counts every entry, null ones and other kinds too, so the callback gets the linkage's
        // place in the whole project: an Excel linkage after one of another kind gets 1.
        ++place;
    }
}

int CTelviumApp::IsAnyExcelVisible() const
{
    const LinkageRunEntry* excel = FindLinkageRun(kLinkageExcel);
    // Without the entry or its callback nothing can be asked, which counts as not visible.
    if (!excel || !excel->isApplicationVisible)
        return 0;
    auto position = GetLinkageHeadPosition();
    while (position)
        if (CCRpc* linkage = GetNextLinkage(position);
            linkage && linkage->GetKind() == kLinkageExcel && excel->isApplicationVisible(*linkage))
            return 1;
    return 0;
}

void CTelviumApp::AddAddressBookItem(std::string_view name, std::string_view address)
{
    m_addressBook.push_back({std::string(name), std::string(address)});
    SaveAddressBook();
}

void CTelviumApp::ClearAddressBook()
{
    m_addressBook.clear();
    SaveAddressBook();
}

// The book in memory is replaced even when 0 is returned; 0 means that the file was not written
// and the user was told.
int CTelviumApp::ReplaceAddressBook(std::vector<ADDRESSBOOKITEM> book)
{
    m_addressBook = std::move(book);
    return SaveAddressBook();
}

int CTelviumApp::SaveAddressBook() const
{
    if (SaveAddressBookFile(m_addressBook) == 1)
        return 1;
    // errno must be read right after the failed save, as another library call in between could
    // overwrite it.
    ShowLastErrorMessage(errno);
    return 0;
}

const std::string* CTelviumApp::GetAddressBookName(int index) const
{
    // Tested as int before the cast, since a negative index would turn into a huge size_t. The
    // pointer returned points into the book and holds until the book next changes.
    if (index < 0 || index >= GetAddressBookCount())
        return nullptr;
    return &m_addressBook[static_cast<size_t>(index)].name;
}

const std::string* CTelviumApp::GetAddressBookAddress(int index) const
{
    if (index < 0 || index >= GetAddressBookCount())
        return nullptr;
    return &m_addressBook[static_cast<size_t>(index)].address;
}

std::string CTelviumApp::GetProjectFolder() const
{
    const std::string& path = GetProjectPath();
    const size_t slash = path.find_last_of('/');
    // The slash is dropped with the file name: "/work/a.tdx" gives "/work".
    return slash == std::string::npos ? path : path.substr(0, slash);
}

void CTelviumApp::GetSyncTime(int& day, int& hour, int& minute) const
{
    day = Options().SyncDay;
    hour = Options().SyncHour;
    minute = Options().SyncMinute;
}

void CTelviumApp::SetSyncTime(int day, int hour, int minute)
{
    Options().SyncDay = day;
    Options().SyncHour = hour;
    Options().SyncMinute = minute;
}

int64_t CTelviumApp::GetSyncPeriod() const
{
    // The 64-bit factors keep the products from overflowing: 25 days are 2160000000 ms, more than
    // a 32-bit int holds. 1 day, 2 hours and 3 minutes give 93780000.
    return Options().SyncDay * int64_t{86400000} + Options().SyncHour * int64_t{3600000} +
           Options().SyncMinute * int64_t{60000};
}
