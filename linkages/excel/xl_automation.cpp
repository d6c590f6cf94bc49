/*
 * Drives spreadsheets through a bridge library loaded at run time, and holds a DDE conversation
 * with the service "EXCEL". The constructor loads the library and fills a table of its exports;
 * the wrappers fetch their entry by index, pass it the object's slot, and fall back to a fixed
 * answer or do nothing when the entry is null. Attaching to a file first tests that nobody else
 * holds it. The DDE side keeps one instance and one conversation, which connecting creates and the
 * busy checks send their requests over. Teardown must call into the library before freeing it.
 */
#include "linkages/excel/xl_automation.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bridges/sheetbridge/sheet_bridge.h"
#include "core/rpc_log.h"
#include "linkages/excel/excel_version.h"
#include "platform/dde_cell_notation.h"
#include "platform/folders.h"
#include "platform/sheet_window.h"
#include "platform/system_language.h"
#include "platform/ui_hooks.h"

namespace {

// The exports in binding order; those without a wrapper are looked up and never called.
const char* const kExportNames[47] = {
    "_XLAttach", "_XLOpen", "_XLKiller", "_XLAbort", "_XLAbortAll", "_XLGetSafeWnd", "_XLSave",
    "_XLSaveWithTxt", "_XLEnableMenu", "_XLShowCommandBars", "_XLEnableCloseButton", "_XLEmbedded",
    "_XLAppIsVisible", "_XLAppSetVisible", "_XLEnableWarning", "_XLSheetAdd", "_XLSheetCopy",
    "_XLSheetDelete", "_XLSheetGetCount", "_XLSheetGetName", "_XLSheetGetNext", "_XLSheetIsProtect",
    "_XLSheetProtect", "_XLSheetSelect", "_XLSheetSetName", "_XLSheetUnprotect",
    "_XLSheetGetActiveIndex", "_XLSheetGetVisible", "_XLSheetClear", "_XLRangeSetItem",
    "_XLRangeGetItem", "_XLRangeClear", "_XLRangeInsertCol", "_XLRangeInsertRow", "_XLRangeDeleteRow",
    "_XLRangeDeleteCol", "_XLRangeBorderAround", "_XLRangeAddComment", "_XLRangeClearComment",
    "_XLRangeGetComment", "_XLGetSelection", "_XLSetSelection", "_XLGetUsedRange",
    "_XLInteriorSetColor", "_XLInteriorGetColor", "_XLFontSetColor", "_XLFontGetColor"};

// Each value is a position in kExportNames, so the two must change together: a shifted index would
// call another export through the wrong function type. _XLSheetCopy, for example, is entry 16,
// counted from 0.
enum ExportIndex {
    kAttach = 0, kAbort = 3, kAbortAll = 4, kGetSafeWnd = 5, kSave = 6, kEnableMenu = 8,
    kShowCommandBars = 9, kEnableCloseButton = 10, kAppIsVisible = 12, kEnableWarning = 14,
    kSheetCopy = 16, kSheetDelete = 17, kSheetGetCount = 18, kSheetGetName = 19, kSheetGetNext = 20,
    kSheetIsProtect = 21, kSheetProtect = 22, kSheetSelect = 23, kSheetSetName = 24, kSheetUnprotect = 25,
    kSheetGetActiveIndex = 26, kSheetGetVisible = 27, kSheetClear = 28, kRangeSetItem = 29,
    kRangeGetItem = 30, kRangeClear = 31, kRangeAddComment = 37, kRangeClearComment = 38,
    kRangeGetComment = 39, kGetSelection = 40, kSetSelection = 41, kGetUsedRange = 42,
    kInteriorSetColor = 43, kFontSetColor = 45,
};

constexpr const char* kService = "EXCEL";

} // namespace

// Looks for the two marker names that spreadsheet programs leave beside a file they have open: for
// "a.xlsx" these are "~$a.xlsx" and ".~lock.a.xlsx#". With the error code passed, a failed lookup
// counts as no marker instead of throwing.
bool CXLAutomation::HasOwnerFileBeside(const std::string& path)
{
    const std::filesystem::path p(path);
    const std::string name = p.filename().string();
    std::error_code ec;
    return std::filesystem::exists(p.parent_path() / ("~$" + name), ec) ||
           std::filesystem::exists(p.parent_path() / (".~lock." + name + "#"), ec);
}

// Tests in turn that the file opens for writing, is a regular file with a write permission bit,
// carries no conflicting lock and has no owner file beside it. A missing file fails at the open.
// The probe keeps no lock: the answer describes the moment of the call.
bool CXLAutomation::CanOpenExclusively(const std::string& path)
{
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A file without any write permission is read-only, also for a user whom the system would
    // let write it anyway.
    struct stat st{};
    if (fstat(fd, &st) != 0 || (st.st_mode & 0222) == 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    // Whole-file locks and record locks are separate on Linux, so neither test would show the
    // other kind. LOCK_NB makes a held lock fail at once instead of waiting.
    bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (free) {
        // Start and length stay zero, which from SEEK_SET means the whole file. F_OFD_GETLK also
        // requires the zeroed l_pid. It only asks and places no lock: l_type comes back as F_UNLCK
        // when a write lock could be had.
        struct flock lock{};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        free = fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type == F_UNLCK;
        flock(fd, LOCK_UN);
    }
    close(fd);
    return free && !HasOwnerFileBeside(path);
}

// Any version without a case of its own, 0 included, gets the 2000 name. The constructor passes
// the installed version, 15, and so loads SheetBridge2013.DLL.
const char* CXLAutomation::LibraryNameFor(int version)
{
    switch (version) {
    case 11: return "SheetBridge2003.DLL";
    case 12: return "SheetBridge2007.DLL";
    case 14: return "SheetBridge2010.DLL";
    case 15: return "SheetBridge2013.DLL";
    default: return "SheetBridge2000.DLL";
    }
}

CXLAutomation::CXLAutomation()
{
    // The program folder comes first in the search for a library named without a path.
    if (m_library.Load(platform::ProgramFolder() / LibraryNameFor(GetInstalledExcelVersion()))) {
        // The 47 is the length of kExportNames; a name added there needs this bound raised too.
        for (int i = 0; i < 47; ++i)
            m_exports[i] = m_library.Symbol(kExportNames[i]);
    } else {
        // A failed load is shown to the user, and construction still goes on to set up the DDE
        // fields.
        platform::Ui().ShowMessage(m_library.LastError(), "DLL", platform::kMbIconError);
    }
    m_ddeInstance = 0;
    m_ddeConversation = 0;
    m_slot = 0;
    // The names of cell items in DDE depend on the system's language, so they are settled once
    // here. DdeRequestFailed asks for the first cell by this name.
    DdeCellNotation notation = DdeCellNotationFor(platform::SystemPrimaryLanguage());
    m_firstCellItem = notation.firstCell;
    m_cellItemFormat = notation.format;
}

// The order matters: Abort and the release call run code inside the library, so both come before
// Free.
CXLAutomation::~CXLAutomation()
{
    Abort();
    DdeDisconnectExcel();
    // An instance left by a connect that found no service goes too.
    if (m_ddeInstance)
        platform::DdeUninitialize(m_ddeInstance);
    // _XLRelease is not in kExportNames and is looked up by name here, at its only use.
    if (m_library.IsLoaded())
        if (auto release = m_library.Function<PFN_XLRelease>("_XLRelease"))
            release();
    // The entries point into the library and would dangle once it is unloaded.
    std::fill(std::begin(m_exports), std::end(m_exports), nullptr);
    m_library.Free();
}

int CXLAutomation::GetExcelVersion() const { return GetInstalledExcelVersion(); }

// A null path skips the exclusive test and goes to the bridge as it is. A result of 0 may come
// from that test, from a missing export or from the bridge itself.
int CXLAutomation::Attach(const char* path, const char* sheetName, int flag)
{
    if (path && !CanOpenExclusively(std::string(path)))
        return 0;
    auto fn = Export<PFN_XLAttach>(kAttach);
    return fn ? fn(m_slot, path, sheetName, flag) : 0;
}

void CXLAutomation::Abort()
{
    if (auto fn = Export<PFN_XLAbort>(kAbort))
        fn(m_slot);
}

void CXLAutomation::AbortAll()
{
    if (auto fn = Export<PFN_XLAbortAll>(kAbortAll))
        fn();
}

void* CXLAutomation::GetSafeWnd()
{
    auto fn = Export<PFN_XLGetSafeWnd>(kGetSafeWnd);
    return fn ? fn(m_slot) : nullptr;
}

int CXLAutomation::Save(const std::string& path)
{
    auto fn = Export<PFN_XLSave>(kSave);
    return fn ? fn(m_slot, path.c_str()) : 0;
}

void CXLAutomation::EnableMenu(int flag)
{
    if (auto fn = Export<PFN_XLFlag>(kEnableMenu))
        fn(m_slot, flag);
}

void CXLAutomation::ShowCommandBars(int flag)
{
    if (auto fn = Export<PFN_XLFlag>(kShowCommandBars))
        fn(m_slot, flag);
}

void CXLAutomation::EnableCloseButton(int flag)
{
    if (auto fn = Export<PFN_XLFlag>(kEnableCloseButton))
        fn(m_slot, flag);
}

int CXLAutomation::AppIsVisible()
{
    auto fn = Export<PFN_XLSlotInt>(kAppIsVisible);
    return fn ? fn(m_slot) : 0;
}

void CXLAutomation::EnableWarning(int flag)
{
    if (auto fn = Export<PFN_XLFlag>(kEnableWarning))
        fn(m_slot, flag);
}

void CXLAutomation::SheetCopy(int sheet)
{
    if (auto fn = Export<PFN_XLSheetAction>(kSheetCopy))
        fn(m_slot, sheet);
}

void CXLAutomation::SheetDelete(int sheet)
{
    if (auto fn = Export<PFN_XLSheetAction>(kSheetDelete))
        fn(m_slot, sheet);
}

// Without the export the count is -1, which a loop from 1 to the count treats as no sheets.
int CXLAutomation::SheetGetCount()
{
    auto fn = Export<PFN_XLSlotInt>(kSheetGetCount);
    return fn ? fn(m_slot) : -1;
}

// Leaves the name as it was when the export is missing.
void CXLAutomation::SheetGetName(int sheet, std::string& name)
{
    auto fn = Export<PFN_XLSheetGetName>(kSheetGetName);
    if (!fn)
        return;
    // Zeroed first, so a bridge that writes nothing gives an empty name. The bounded length below
    // keeps the read inside the buffer even if no terminating zero was written.
    char buffer[kNameBufferSize] = {};
    fn(m_slot, sheet, buffer, sizeof buffer);
    name.assign(buffer, strnlen(buffer, sizeof buffer));
}

int CXLAutomation::SheetGetNext()
{
    auto fn = Export<PFN_XLSlotInt>(kSheetGetNext);
    return fn ? fn(m_slot) : 0;
}

// -1 stands for a missing export, apart from the 0 the bridge may return.
int CXLAutomation::SheetIsProtect(int sheet)
{
    auto fn = Export<PFN_XLSheetInt>(kSheetIsProtect);
    return fn ? fn(m_slot, sheet) : -1;
}

void CXLAutomation::SheetProtect(int sheet)
{
    if (auto fn = Export<PFN_XLSheetAction>(kSheetProtect))
        fn(m_slot, sheet);
}

// The export returns an int, unlike those of the other sheet actions, and the result is dropped
// here.
void CXLAutomation::SheetSelect(int sheet)
{
    if (auto fn = Export<PFN_XLSheetInt>(kSheetSelect))
        fn(m_slot, sheet);
}

void CXLAutomation::SheetSetName(int sheet, const std::string& name)
{
    if (auto fn = Export<PFN_XLSheetSetName>(kSheetSetName))
        fn(m_slot, sheet, name.c_str());
}

void CXLAutomation::SheetUnprotect(int sheet)
{
    if (auto fn = Export<PFN_XLSheetAction>(kSheetUnprotect))
        fn(m_slot, sheet);
}

int CXLAutomation::SheetGetActiveIndex()
{
    auto fn = Export<PFN_XLSlotInt>(kSheetGetActiveIndex);
    return fn ? fn(m_slot) : 0;
}

// AreAllSheetsVisible tests for 0 alone, so the -1 of a missing export does not count as a hidden
// sheet.
int CXLAutomation::SheetGetVisible(int sheet)
{
    auto fn = Export<PFN_XLSheetInt>(kSheetGetVisible);
    return fn ? fn(m_slot, sheet) : -1;
}

void CXLAutomation::SheetClear(int sheet, int left, int top, int right, int bottom)
{
    if (auto fn = Export<PFN_XLSheetClear>(kSheetClear))
        fn(m_slot, sheet, left, top, right, bottom);
}

void CXLAutomation::RangeSetItem(int column, int row, const std::string& text)
{
    if (auto fn = Export<PFN_XLRangeSetItem>(kRangeSetItem))
        fn(m_slot, column, row, text.c_str());
}

// Works like SheetGetName with a buffer of its own size: the text stays untouched without the
// export, and a cell longer than kCellBufferSize cannot come back whole.
void CXLAutomation::RangeGetItem(int column, int row, std::string& text)
{
    auto fn = Export<PFN_XLRangeGetItem>(kRangeGetItem);
    if (!fn)
        return;
    char buffer[kCellBufferSize] = {};
    fn(m_slot, column, row, buffer, sizeof buffer);
    text.assign(buffer, strnlen(buffer, sizeof buffer));
}

void CXLAutomation::RangeClear(int left, int top, int right, int bottom)
{
    if (auto fn = Export<PFN_XLRange>(kRangeClear))
        fn(m_slot, left, top, right, bottom);
}

void CXLAutomation::RangeAddComment(int sheet, int column, int row, const std::string& text)
{
    if (auto fn = Export<PFN_XLRangeAddComment>(kRangeAddComment))
        fn(m_slot, sheet, column, row, text.c_str());
}

void CXLAutomation::RangeClearComment(int sheet, int column, int row)
{
    if (auto fn = Export<PFN_XLRangeClearComment>(kRangeClearComment))
        fn(m_slot, sheet, column, row);
}

// The text is replaced only when the bridge reports success, so on 0 the caller's string keeps its
// old value.
int CXLAutomation::RangeGetComment(int sheet, int column, int row, std::string& text)
{
    auto fn = Export<PFN_XLRangeGetComment>(kRangeGetComment);
    if (!fn)
        return 0;
    char buffer[kCommentBufferSize] = {};
    int result = fn(m_slot, sheet, column, row, buffer, sizeof buffer);
    if (result)
        text.assign(buffer, strnlen(buffer, sizeof buffer));
    return result;
}

// Without the export the four outputs are not written, so the caller must check for 0 before using
// them. GetUsedRange behaves the same way.
int CXLAutomation::GetSelection(int& firstColumn, int& firstRow, int& lastColumn, int& lastRow)
{
    auto fn = Export<PFN_XLGetRect>(kGetSelection);
    return fn ? fn(m_slot, &firstColumn, &firstRow, &lastColumn, &lastRow) : 0;
}

void CXLAutomation::SetSelection(int left, int top, int right, int bottom)
{
    if (auto fn = Export<PFN_XLRange>(kSetSelection))
        fn(m_slot, left, top, right, bottom);
}

int CXLAutomation::GetUsedRange(int& left, int& top, int& right, int& bottom)
{
    auto fn = Export<PFN_XLGetRect>(kGetUsedRange);
    return fn ? fn(m_slot, &left, &top, &right, &bottom) : 0;
}

void CXLAutomation::InteriorSetColor(int left, int top, int right, int bottom, uint32_t colour)
{
    if (auto fn = Export<PFN_XLRangeColor>(kInteriorSetColor))
        fn(m_slot, left, top, right, bottom, colour);
}

void CXLAutomation::FontSetColor(int left, int top, int right, int bottom, uint32_t colour)
{
    if (auto fn = Export<PFN_XLRangeColor>(kFontSetColor))
        fn(m_slot, left, top, right, bottom, colour);
}

int CXLAutomation::ShowExcelWindow(int showCommand)
{
    // Without a window there is nothing to show or hide.
    void* window = GetSafeWnd();
    // 0 is also the answer when there is no window.
    return window ? platform::ShowSheetWindow(window, showCommand) : 0;
}

// Sheets are numbered from 1. The first hidden one ends the search; with no sheets, or no count to
// be had, the answer is 1.
int CXLAutomation::AreAllSheetsVisible()
{
    int count = SheetGetCount();
    for (int i = 1; i <= count; ++i)
        if (SheetGetVisible(i) == 0)
            return 0;
    return 1;
}

// Ends any earlier conversation first, so the object never holds more than one. Returns 1 when the
// new conversation stands, else 0.
int CXLAutomation::DdeConnectExcel(const std::string& topic)
{
    if (m_ddeConversation)
        DdeDisconnectExcel();
    // A connect that found no service left its instance; the new connect makes its own.
    if (m_ddeInstance) {
        platform::DdeUninitialize(m_ddeInstance);
        m_ddeInstance = 0;
    }
    // DdeOpen fills the instance through the reference even when the connect after it fails. An
    // instance without a conversation is therefore a possible state, which the next connect and
    // the destructor clear.
    m_ddeConversation = DdeOpen(m_ddeInstance, kService, topic);
    return m_ddeConversation ? 1 : 0;
}

// The conversation belongs to the instance, so it is ended first. Both fields are zeroed, which
// makes a second call do nothing. Without a conversation the instance is left alone.
void CXLAutomation::DdeDisconnectExcel()
{
    if (!m_ddeConversation)
        return;
    platform::DdeDisconnect(m_ddeConversation);
    m_ddeConversation = 0;
    platform::DdeUninitialize(m_ddeInstance);
    m_ddeInstance = 0;
}

// Creates an instance, then a conversation on it. The caller owns both; after a failed connect it
// still has the instance to uninitialize.
platform::DdeConv CXLAutomation::DdeOpen(uint32_t& instance, const std::string& service, const std::string& topic)
{
    if (platform::DdeInitialize(&instance, &CXLAutomation::DdeCallback, kDdeInitFlags) != platform::kDmlErrNoError)
        return 0;
    platform::DdeConv conversation = platform::DdeConnect(instance, service, topic);
    // Success is judged by the instance's last error, not by the handle.
    if (platform::DdeGetLastError(instance) != platform::kDmlErrNoError)
        return 0;
    return conversation;
}

int CXLAutomation::DdeClose(platform::DdeConv conversation) { return platform::DdeDisconnect(conversation) ? 1 : 0; }

// Sends one synchronous request for text and waits at most kDdeTimeoutMs. The error is written
// only on failure; a null or empty reply buffer drops the data but still counts as success.
int CXLAutomation::DdeRequest(uint32_t instance, platform::DdeConv conversation, const std::string& item, char* reply,
                              size_t replySize, uint32_t& error)
{
    std::string data;
    if (!platform::DdeRequest(instance, conversation, item, platform::kCfText, kDdeTimeoutMs, data)) {
        error = platform::DdeGetLastError(instance);
        return 0;
    }
    if (reply && replySize > 0) {
        // One byte is held back for the terminating zero: a reply buffer of 10 bytes takes at most
        // 9 of the data. Longer data is cut without notice, and kDdeReplySize caps even a larger
        // buffer.
        size_t n = std::min({data.size(), replySize - 1, kDdeReplySize - 1});
        std::memcpy(reply, data.data(), n);
        reply[n] = '\0';
    }
    return 1;
}

int CXLAutomation::DdePoke(uint32_t instance, platform::DdeConv conversation, const std::string& item, const std::string& text)
{
    // The text goes with its terminating zero.
    std::string data(text.c_str(), text.size() + 1);
    if (platform::DdePoke(instance, conversation, item, platform::kCfText, data, kDdeTimeoutMs))
        return 1;
    // Large enough: the fixed text takes 33 characters, the code at most 8 hex digits, and the
    // terminating zero one more, 42 in all.
    char line[64];
    std::snprintf(line, sizeof line, "DdeClientTransaction : Poke [0x%0X]\n", platform::DdeGetLastError(instance));
    WriteRpcLog(line);
    return 0;
}

// Sends a request only to see whether it is answered, and throws the reply away. 1 means it
// failed, with the code stored if the caller gave a place for it. 0 means it was answered or that
// there is no instance, so 0 alone does not prove a connection.
int CXLAutomation::BusyCheck(const char* item, uint32_t* error)
{
    if (!m_ddeInstance)
        return 0;
    char scratch[kDdeReplySize];
    uint32_t code = 0;
    if (DdeRequest(m_ddeInstance, m_ddeConversation, item, scratch, sizeof scratch, code))
        return 0;
    if (error)
        *error = code;
    return 1;
}

int CXLAutomation::DdeTopicsRequestFailed(uint32_t* error) { return BusyCheck("Topics", error); }
// Asks for a cell instead of the topic list, using the item name the constructor chose for the
// system's language.
int CXLAutomation::DdeRequestFailed(uint32_t* error) { return BusyCheck(m_firstCellItem.c_str(), error); }

// Handed to DdeInitialize by DdeOpen. In DDE a nonzero answer lets a connect or an advise loop go
// ahead, and the acknowledge flag confirms data that arrived. The data itself is not read here,
// and other transactions get 0.
uintptr_t CXLAutomation::DdeCallback(uint32_t type, uint32_t /*format*/)
{
    switch (type) {
    case platform::kXtypAdvStart:
    case platform::kXtypConnect:
        return 1;
    case platform::kXtypAdvData:
        return platform::kDdeFAck;
    default:
        return 0;
    }
}
