// CRARpc: the run: preparation, the schedule slots of the tick, the transfers over the recipe
// commands, and the text files at Run and Stop.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/file_helpers.h"
#include "core/rpc_log.h"
#include "core/text_helpers.h"
#include "core/time_name.h"
#include "core/value_format.h"
#include "hmi/rpc_message.h"
#include "linkage/read_item_parser.h"
#include "linkages/transfer/recipe_data.h"
#include "linkages/transfer/recipe_file.h"
#include "linkages/transfer/recipe_rpc.h"
#include "platform/clock.h"
#include "platform/ui_hooks.h"

namespace {

// An empty path stays empty, so the file name appended to it stays relative instead of landing at
// the root. Otherwise "data" becomes "data/", while "data/" and "data\" are kept as they are.
std::string WithSeparator(std::string path)
{
    if (!path.empty() && path.back() != '/' && path.back() != '\\')
        path += '/';
    return path;
}

// A file name that HMI memory or a pattern gives must stay a name inside the folder.
bool IsPlainFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

// Only the characters of the text are lowered, so the tail must be passed in lower case: ".RCP" at
// the end of a path matches ".rcp", but a tail of ".RCP" would match nothing.
bool EndsWithNoCase(const std::string& text, std::string_view tail)
{
    if (text.size() < tail.size())
        return false;
    for (size_t i = 0; i < tail.size(); ++i) {
        if (AsciiLower(text[text.size() - tail.size() + i]) != tail[i])
            return false;
    }
    return true;
}

// A null HMI counts as not connected, so the result of a lookup can be passed straight in.
bool Connected(const CHmi* hmi)
{
    return hmi && hmi->IsDisconnected() == 0;
}

// The format must take the two names first and may end with one %d. Formats without it simply
// leave the value unused. Text beyond 511 characters is cut off.
void LogLine(const char* format, const std::string& hmi, const std::string& item, int value = 0)
{
    char line[512];
    std::snprintf(line, sizeof line, format, hmi.c_str(), item.c_str(), value);
    WriteRpcLog(line);
}

// The error_code overload keeps a file that is already gone or locked from throwing, so cleanup
// never interrupts a run.
void RemoveFile(const std::string& path)
{
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

// The file clock may count from another epoch than the system clock, so the time is carried over
// by its age: a start 60 seconds ago becomes the file clock's present minus 60 seconds. The result
// can be compared with last_write_time.
std::filesystem::file_time_type::clock::time_point FileTimeOf(std::time_t time)
{
    using namespace std::chrono;
    return time_point_cast<std::filesystem::file_time_type::duration>(
        std::filesystem::file_time_type::clock::now() - (system_clock::now() - system_clock::from_time_t(time)));
}

} // namespace

// ---- Preparation ------------------------------------------------------------------------------

std::unique_ptr<tagXCell> CRARpc::ParseItemDescriptor(std::string_view descriptor, CHmi*& hmi)
{
    std::unique_ptr<tagXCell> cell = ParseReadItem(*this, descriptor, hmi);
    // All cells parsed here share one cellName. What tells them apart is `name`, which PrepareRun
    // takes from the log entry and VariableNames compares with the item's name.
    if (cell)
        cell->cellName = "R1C1";
    return cell;
}

// Turns the log entries into cells on their HMIs and gives each cell its place in the word buffer.
// Memory cells and condition cells are numbered in two separate ranges that both start at 0, while
// the total covers both. Entries that do not parse or name no HMI are skipped without using up
// words, so the ranges have no gaps.
int CRARpc::PrepareRun()
{
    ReleaseMemory();
    size_t total = 0;
    uint32_t offset = 0;
    CellPosition position = GetLogMemHeadPosition();
    while (position) {
        const MEMCELL* entry = GetNextLogMem(position);
        if (!entry || !FindHmi(entry->HmiName))
            continue;
        CHmi* hmi = nullptr;
        std::unique_ptr<tagXCell> cell = ParseItemDescriptor(entry->Descriptor, hmi);
        if (!cell || !hmi)
            continue;
        // The word count is taken before the cell is moved into the HMI, as the pointer is empty
        // afterwards. With cells of 8 and 4 words, the first gets wordIndex 0, the second 8, and
        // the next would get 12.
        const uint32_t words = CellWordCount(*cell);
        cell->wordIndex = offset;
        cell->index = static_cast<uint32_t>(entry->TargetIndex);
        cell->name = entry->TableName;
        hmi->AddMemoryItem(std::move(cell));
        offset += words;
        total += words;
    }
    uint32_t number = 0, conditionOffset = 0;
    position = GetLogCondHeadPosition();
    while (position) {
        const MEMCELL* entry = GetNextLogCond(position);
        if (!entry || entry->Descriptor.empty())
            continue;
        CHmi* hmi = nullptr;
        std::unique_ptr<tagXCell> cell = ParseItemDescriptor(entry->Descriptor, hmi);
        if (!cell || !hmi)
            continue;
        const uint32_t words = CellWordCount(*cell);
        cell->wordIndex = conditionOffset;
        cell->index = number++;
        cell->name = entry->TableName;
        hmi->AddItem(std::move(cell));
        conditionOffset += words;
        total += words;
    }
    // With no words to read there is no buffer to build, and that still counts as ready; fixed
    // file names need no HMI memory.
    if (total > 0 && !BuildCachesAndBuffer(total))
        return 0;
    SetModified(0);
    return 1;
}

// Periods count from this moment, so the first periodic transfer comes a full ScanTime later. With
// an old LastTick left in place, an item would be due on the first check.
void CRARpc::RestartScanTimers()
{
    const uint32_t now = platform::TickCount();
    for (auto& item : m_imports)
        if (item->Usage == 1)
            item->LastTick = now;
    for (auto& item : m_exports)
        if (item->Usage == 1)
            item->LastTick = now;
}

void CRARpc::StartAutoRunItems()
{
    // FirstPass is set on unused items too, but only used AutoRun items get their event set, which
    // lets them run without waiting for a period or a trigger. A variable-mode item whose
    // TriggerKind is periodic must still see Ready on this pass.
    auto start = [&](RecipeItemBase& item) {
        item.FirstPass = 1;
        if (item.Usage == 1 && item.AutoRun == 1) {
            item.Event->Set();
            if (CHmi* hmi = FindHmi(item.HMIName))
                hmi->SetUseCache(1);
        }
    };
    for (auto& item : m_imports)
        start(*item);
    for (auto& item : m_exports)
        start(*item);
}

// ---- Schedule ---------------------------------------------------------------------------------

void CRARpc::CheckItemSchedule(RecipeItemBase& item, int mode, bool& near)
{
    // Three separate outcomes: `due` and `triggered` set the item's event, while `itemNear` only
    // has the HMI data read ahead. That happens in mode 2 alone, because there the file name comes
    // from HMI memory.
    bool due = false, triggered = false, itemNear = false;
    if (item.TrgMethod & kRecipePeriodic) {
        const uint32_t now = platform::TickCount();
        const uint32_t scan = static_cast<uint32_t>(item.ScanTime);
        // Unsigned subtraction stays right when the tick counter wraps. With ScanTime 5000 and
        // LastTick 10000, the item is near from tick 14000 and due from tick 15000.
        if (mode == 2 && now - item.LastTick >= scan - 1000u)
            itemNear = true;
        if (now - item.LastTick >= scan) {
            due = true;
            // The next period starts at the present tick, not at the moment the item fell due, so
            // a late check shifts the schedule and missed periods are not made up.
            item.LastTick = now;
        }
    }
    if (item.TrgMethod & kRecipeTrigger)
        triggered = IsTriggerSet(item.Name) != 0;
    near = near || itemNear;
    if (!due && !triggered && !itemNear)
        return;
    std::lock_guard<platform::CriticalSection> lock(m_itemLock);
    if (due || triggered)
        item.Event->Set();
    if (mode == 2) {
        if (CHmi* hmi = FindHmi(item.HMIName))
            hmi->SetUseCache(1);
    }
    // When a period and a trigger coincide, the period wins. The kind matters later: a triggered
    // item needs Ready on each pass, a periodic one only on its first.
    item.TriggerKind = triggered && !due ? kRecipeTrigger : kRecipePeriodic;
}

void CRARpc::CheckSchedule()
{
    bool near = false;
    for (auto& item : m_imports)
        if (item->Usage == 1)
            CheckItemSchedule(*item, m_importMode, near);
    for (auto& item : m_exports)
        if (item->Usage == 1)
            CheckItemSchedule(*item, m_exportMode, near);
    // One near item is enough, and the reads are started once after both lists are checked, when
    // the HMIs concerned have already been told to use their cache.
    if (near)
        StartCacheReads();
}

// Ready has a meaning only while the event is set. It is withheld when the item's HMI takes part
// but is disconnected or, in mode 2, has no filled cache yet. An HMI that is not found or takes no
// part does not hold the item back.
void CRARpc::UpdateItemReadiness(RecipeItemBase& item, int mode)
{
    if (!item.Event->IsSet()) {
        item.Ready = 0;
        return;
    }
    item.Ready = 1;
    CHmi* hmi = FindHmi(item.HMIName);
    if (hmi && TakesPart(*hmi) && (hmi->IsDisconnected() != 0 || (mode == 2 && !hmi->IsCacheReady())))
        item.Ready = 0;
}

void CRARpc::UpdateReadiness()
{
    for (auto& item : m_imports)
        if (item->Usage == 1)
            UpdateItemReadiness(*item, m_importMode);
    for (auto& item : m_exports)
        if (item->Usage == 1)
            UpdateItemReadiness(*item, m_exportMode);
}

// In mode 1 a set event is enough, as no HMI data are awaited. Otherwise a periodic item waits for
// Ready only while FirstPass is set, and a triggered item waits each time. VariableItemGoesOn
// applies the same rule during the transfers, so the two must be changed together.
bool CRARpc::ItemReadyByMode(const RecipeItemBase& item, int mode) const
{
    if (item.Usage != 1 || !item.Event->IsSet())
        return false;
    if (mode == 1)
        return true;
    if (item.TriggerKind == kRecipePeriodic)
        return item.FirstPass == 0 || item.Ready == 1;
    return item.TriggerKind == kRecipeTrigger && item.Ready == 1;
}

int CRARpc::IsReadyToWrite()
{
    // Ready is worked out afresh first, since the checks below would otherwise judge by the
    // connection and cache state of an earlier call.
    UpdateReadiness();
    for (auto& item : m_imports)
        if (ItemReadyByMode(*item, m_importMode))
            return 1;
    for (auto& item : m_exports)
        if (ItemReadyByMode(*item, m_exportMode))
            return 1;
    return 0;
}

// Asks only whether some used item with a set event has a connected HMI that takes part. The cache
// state is left out, because this is about starting the reads that fill it.
int CRARpc::CanStartRead()
{
    auto can = [&](const RecipeItemBase& item) {
        if (item.Usage != 1 || !item.Event->IsSet())
            return false;
        CHmi* hmi = FindHmi(item.HMIName);
        return hmi && TakesPart(*hmi) && hmi->IsDisconnected() == 0;
    };
    for (auto& item : m_imports)
        if (can(*item))
            return 1;
    for (auto& item : m_exports)
        if (can(*item))
            return 1;
    return 0;
}

// Uses the same window of 1000 ticks before the period ends as CheckItemSchedule, but in both
// modes and without touching LastTick or the events. With ScanTime 60000 it answers 1 from 59000
// ticks after the last run.
int CRARpc::IsScheduleNear()
{
    const uint32_t now = platform::TickCount();
    auto near = [&](const RecipeItemBase& item) {
        return item.Usage == 1 && (item.TrgMethod & kRecipePeriodic) &&
               now - item.LastTick >= static_cast<uint32_t>(item.ScanTime) - 1000u;
    };
    for (auto& item : m_imports)
        if (near(*item))
            return 1;
    for (auto& item : m_exports)
        if (near(*item))
            return 1;
    return 0;
}

int CRARpc::IsHmiUsed(std::string_view hmiName)
{
    for (auto& item : m_imports)
        if (item->Usage == 1 && item->HMIName == hmiName)
            return 1;
    for (auto& item : m_exports)
        if (item->Usage == 1 && item->HMIName == hmiName)
            return 1;
    return 0;
}

// An import and an export may bear the same name, so both lists are searched, and the first match
// in each is reset. Its HMI also stops using the cache until the schedule asks for it again.
void CRARpc::ResetTrigger(std::string_view itemName)
{
    CCRpc::ResetTrigger(itemName);
    auto reset = [&](RecipeItemBase& item) {
        if (CHmi* hmi = FindHmi(item.HMIName))
            hmi->SetUseCache(0);
        item.Event->Reset();
    };
    for (auto& item : m_imports) {
        if (item->Name == itemName) {
            reset(*item);
            break;
        }
    }
    for (auto& item : m_exports) {
        if (item->Name == itemName) {
            reset(*item);
            break;
        }
    }
}

// ---- Transfers --------------------------------------------------------------------------------

bool CRARpc::VariableItemGoesOn(RecipeItemBase& item)
{
    // A false result makes the caller leave the event set, so the item is tried again on a later
    // run. Once it goes on, FirstPass is cleared, and later periodic passes no longer wait for
    // Ready.
    if ((item.TriggerKind == kRecipeTrigger && item.Ready == 0) ||
        (item.TriggerKind == kRecipePeriodic && item.FirstPass == 1 && item.Ready == 0))
        return false;
    item.FirstPass = 0;
    return true;
}

std::vector<std::pair<CHmi*, std::string>> CRARpc::VariableNames(const RecipeItemBase& item, const uint16_t* words,
                                                                 size_t wordCount)
{
    std::vector<std::pair<CHmi*, std::string>> names;
    HmiPosition position = GetHmiHeadPosition();
    while (position) {
        CHmi* hmi = GetNextHmi(position);
        if (!hmi || hmi->GetEnableConnect() != 1)
            continue;
        for (int i = 0; i < hmi->GetMemoryItemCount(); ++i) {
            const tagXCell* cell = hmi->GetMemoryItem(i);
            // Only plain CHAR memory cells that carry the item's name can supply a file name. One
            // HMI may hold several such cells, and each valid one adds its own entry to the
            // result.
            if (!cell || cell->condition || cell->conditionKind != kFormatChar || cell->name != item.Name)
                continue;
            // The name's words must lie inside the buffer the cache reads filled.
            const size_t size = CellWordCount(*cell);
            // The start is checked first so that the subtraction cannot wrap. With 10 words in the
            // buffer, a cell at word 8 that needs 4 is skipped, because only 2 remain.
            if (!words || cell->wordIndex > wordCount || size > wordCount - cell->wordIndex)
                continue;
            std::string name;
            // The size is doubled because each 16-bit word holds two bytes of the name. Names with
            // a path separator are dropped here, before any path is built from them.
            if (IsValidName(words + cell->wordIndex, size * 2, name) != 1 || !IsPlainFileName(name))
                continue;
            names.emplace_back(hmi, name);
        }
    }
    return names;
}

// Handles the used items whose event is set, imports before exports. In mode 1 the path comes from
// the settings. In the other mode it comes from the names in `words`, and one item may then run
// several transfers.
void CRARpc::RunTransfers(const uint16_t* words, size_t wordCount)
{
    for (auto& owned : m_imports) {
        CRecipeImportItem& item = *owned;
        if (item.Usage != 1 || !item.Event->IsSet())
            continue;
        if (m_importMode == 1) {
            std::string name;
            ExpandTimeName(item.FileName, name);
            CHmi* hmi = FindHmi(item.HMIName);
            // The check comes after the time pattern is expanded, so it judges the name that would
            // really be used. A rejected name is logged and the event is still cleared, so the
            // message comes once per period or trigger.
            if (!IsPlainFileName(name)) {
                LogLine("[%s:%s]Fixed Import: invalid file name\n", item.HMIName, item.Name);
            } else if (hmi && Connected(hmi) && hmi->GetEnableConnect() == 1) {
                const int r = ImportRecipe(item, WithSeparator(item.PathName) + name + ".rcp");
                if (r == 0) {
                    // Marking the HMI disconnected makes the Connected checks pass over it for the
                    // items that follow, so one failing HMI does not cost each of them a time-out.
                    hmi->SetDisconnected(1);
                    LogLine("[%s:%s]Fixed Import:[%d]\n", hmi->GetName(), item.Name, r);
                }
            }
        } else {
            if (!VariableItemGoesOn(item))
                continue;
            for (auto& [hmi, name] : VariableNames(item, words, wordCount)) {
                if (!Connected(hmi))
                    continue;
                if (ImportRecipe(item, WithSeparator(item.PathName) + name + ".rcp") == 0) {
                    LogLine("[%s:%s]Var Import FAILURE\n", hmi->GetName(), item.Name);
                    hmi->SetDisconnected(1);
                }
            }
        }
        // Reached after success, failure or a skipped HMI alike, so nothing is retried before the
        // next period or trigger. The item's own event is reset directly because ResetTrigger
        // stops at the first item of that name.
        item.Event->Reset();
        ResetTrigger(item.Name);
    }
    for (auto& owned : m_exports) {
        CRecipeExportItem& item = *owned;
        if (item.Usage != 1 || !item.Event->IsSet())
            continue;
        if (m_exportMode == 1) {
            CHmi* hmi = FindHmi(item.HMIName);
            if (hmi && Connected(hmi) && hmi->GetEnableConnect() == 1) {
                // RcpFileName is filled by ConvertExportCsvFiles, which must therefore have run
                // before a fixed export. If it is empty, ExportRecipe logs the failure and returns
                // 0.
                if (ExportRecipe(item, item.RcpFileName) == 0) {
                    LogLine("[%s:%s]Fixed Export FAILURE\n", hmi->GetName(), item.Name);
                    hmi->SetDisconnected(1);
                }
            }
        } else {
            if (!VariableItemGoesOn(item))
                continue;
            for (auto& [hmi, name] : VariableNames(item, words, wordCount)) {
                if (!Connected(hmi))
                    continue;
                // The name goes in without an extension; ExportRecipe adds ".rcp" in mode 2 when
                // it is lacking.
                const int r = ExportRecipe(item, WithSeparator(item.PathName) + name);
                if (r == 0) {
                    hmi->SetDisconnected(1);
                    LogLine("[%s:%s]Var Export:[%d]\n", hmi->GetName(), item.Name, r);
                }
            }
        }
        item.Event->Reset();
        ResetTrigger(item.Name);
    }
}

int CRARpc::ReadRecipeTable(CHmi& hmi, int type, uint32_t table, uint32_t offset, uint32_t length,
                            uint8_t* buffer, uint32_t timeoutMs)
{
    uint8_t request[8];
    // The request is two little-endian 32-bit numbers, the offset and the length, while the table
    // number travels in the header. An offset of 2048 goes out as the bytes 00 08 00 00.
    PutU32LE(request, offset);
    PutU32LE(request + 4, length);
    const uint32_t command = type == kRecipeEnhanced ? kRpcRecipeReadEnhanced : kRpcRecipeRead;
    RPCHEADER reply;
    std::vector<uint8_t> payload;
    const int got =
        hmi.GetRpcClient().Transact(BuildRpcHeader(command, 0, table, 0, sizeof request), request, &reply, &payload, timeoutMs);
    if (got < 0)
        return -1;
    if (reply.magic != kRpcMagic)
        return -1; // no reply within the time-out
    if (reply.status != 0)
        return 0;
    // More than was asked for is not taken: the buffer holds the piece only.
    const size_t n = std::min<size_t>(payload.size(), length);
    if (n > 0)
        std::memcpy(buffer, payload.data(), n);
    // A reply shorter than asked for gives its smaller count. The callers compare it with the
    // piece length, so a short piece counts as a failure.
    return static_cast<int>(n);
}

int CRARpc::WriteRecipeTable(CHmi& hmi, int type, uint32_t table, uint32_t offset, uint32_t length,
                             const uint8_t* data, uint32_t timeoutMs)
{
    // Offset and length come before the data in one buffer, so a full piece of 2048 bytes makes a
    // request of 2056.
    std::vector<uint8_t> request(size_t{length} + 8);
    PutU32LE(request.data(), offset);
    PutU32LE(request.data() + 4, length);
    if (length > 0)
        std::memcpy(request.data() + 8, data, length);
    const uint32_t command = type == kRecipeEnhanced ? kRpcRecipeWriteEnhanced : kRpcRecipeWrite;
    RPCHEADER reply;
    const int got = hmi.GetRpcClient().Transact(
        BuildRpcHeader(command, 0, table, 0, static_cast<uint32_t>(request.size())), request, &reply, nullptr, timeoutMs);
    if (got < 0 || reply.magic != kRpcMagic)
        return -1;
    return reply.status == 0 ? 1 : 0;
}

// Asks for the table sizes, collects all tables in memory and touches the target file only at the
// end. A failure halfway through the reads therefore leaves an existing file as it was.
int CRARpc::ImportTables(CRecipeImportItem& item, CHmi& hmi, const std::string& path, bool enhanced)
{
    RPCHEADER reply;
    std::vector<uint8_t> sizes;
    const uint32_t asked = item.Type == kRecipe32 ? 32u : 16u;
    const RPCHEADER request = enhanced ? BuildRpcHeader(kRpcRecipeLayout, 0, 0, 0, 0)
                                       : BuildRpcHeader(kRpcRecipeSize, 0, asked, 0, 0);
    const int got = hmi.GetRpcClient().Transact(request, {}, &reply, &sizes, kSizeTimeoutMs);
    // A size question the HMI did not answer is a failed read, not an empty recipe.
    if (got < 0 || reply.magic != kRpcMagic)
        return 0;
    if (reply.param2 == 0)
        return 1; // no recipe data: nothing to import
    // The table count is what the reply's payload holds, bounded before anything is sized by it.
    const size_t tables = std::min<size_t>(sizes.size() / 4, kMaxTables);
    std::vector<uint8_t> data;
    // The sum is kept in 64 bits because the sizes come from the HMI: up to 1024 values of 32 bits
    // cannot overflow it. The limit is checked before memory is reserved.
    uint64_t total = 0;
    for (size_t k = 0; k < tables; ++k)
        total += GetU32LE(sizes.data() + 4 * k);
    if (total > kMaxRecipeBytes)
        return 0;
    data.reserve(static_cast<size_t>(total));
    // Enhanced and 32-bit recipes number their tables from 1, the others from 0: three tables are
    // asked for as 1, 2, 3 or as 0, 1, 2. ExportRecipe keeps the same numbering.
    const bool numberedFromOne = enhanced || reply.param1 == 32;
    for (size_t k = 0; k < tables; ++k) {
        const uint32_t size = GetU32LE(sizes.data() + 4 * k);
        const uint32_t table = static_cast<uint32_t>(numberedFromOne ? k + 1 : k);
        for (uint32_t offset = 0; offset < size;) {
            // A table of 5000 bytes is read in pieces of 2048, 2048 and 904. A table of size 0
            // causes no call.
            const uint32_t piece = std::min(kPieceSize, size - offset);
            const size_t at = data.size();
            data.resize(at + piece);
            if (ReadRecipeTable(hmi, enhanced ? kRecipeEnhanced : item.Type, table, offset, piece, data.data() + at,
                                kPieceTimeoutMs) != static_cast<int>(piece))
                return 0; // nothing was written yet: no half file is left
            offset += piece;
            // Long recipes take many calls, so waiting window messages are handled after each
            // piece.
            platform::Ui().PumpMessages();
        }
    }
    const bool csv = item.Format == "CSV";
    const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
    if (!csv) {
        // The whole recipe replaces the file at once.
        return ReplaceFileContents(path, bytes) == 1 ? 1 : 0;
    }
    // WriteRecipeCsv works from a file, so the bytes go through a temporary one, which is removed
    // whether or not the conversion succeeds.
    const std::filesystem::path temp = WriteTempFile("Template", ".rcp", bytes);
    if (temp.empty())
        return 0;
    const std::string text = ReplaceLastThree(path, "csv");
    const int type = enhanced ? kRecipeEnhanced : item.Type;
    const int ok = WriteRecipeCsv(temp.string(), text, type, m_separator);
    RemoveFile(temp.string());
    return ok;
}

// An HMI that cannot be found gives 1, nothing to do, whereas an unknown type gives 0 and makes
// the caller mark the HMI disconnected. The enhanced type branches off first because its layout is
// asked for with another command.
int CRARpc::ImportRecipe(CRecipeImportItem& item, const std::string& path)
{
    CHmi* hmi = FindHmi(item.HMIName);
    if (!hmi)
        return 1;
    if (item.Type == kRecipeEnhanced)
        return ImportEnhancedRecipe(item, path);
    if (!IsKnownRecipeType(item.Type)) {
        LogLine("[%s:%s]Import FAILURE : unknown recipe type %d\n", hmi->GetName(), item.Name, item.Type);
        return 0;
    }
    return ImportTables(item, *hmi, path, false);
}

int CRARpc::ImportEnhancedRecipe(CRecipeImportItem& item, const std::string& path)
{
    CHmi* hmi = FindHmi(item.HMIName);
    if (!hmi)
        return 1;
    return ImportTables(item, *hmi, path, true);
}

int CRARpc::ExportRecipe(CRecipeExportItem& item, const std::string& givenPath)
{
    CHmi* hmi = FindHmi(item.HMIName);
    if (!hmi || !Connected(hmi))
        return 0;
    if (!IsKnownRecipeType(item.Type)) {
        // No block of an unknown type can be read: the export ends instead of asking for ever.
        LogLine("[%s:%s]Export FAILURE : unknown recipe type %d\n", hmi->GetName(), item.Name, item.Type);
        return 0;
    }
    std::string path = givenPath;
    if (m_exportMode == 2 && !EndsWithNoCase(path, ".rcp"))
        path += ".rcp";
    // In fixed mode with a CSV source, `path` is a temporary binary, so the text is the file the
    // user chose. Otherwise it is the file of the same name beside the binary, such as "a.csv" for
    // "a.rcp".
    const std::string text =
        m_exportMode == 1 && item.GetPathExtension() == "CSV" ? item.PathName : ReplaceLastThree(path, "csv");
    // Takes `path` by reference, so the message shows the name with any added extension, and
    // returns 0 so that each failing check can end with it.
    auto damaged = [&]() {
        char line[600];
        std::snprintf(line, sizeof line, "[%s:%s]Export FAILURE : the recipe file [%s] is missing or damaged\n",
                      hmi->GetName().c_str(), item.Name.c_str(), path.c_str());
        WriteRpcLog(line);
        return 0;
    };
    if (path.empty())
        return damaged(); // no file was chosen or converted for the item
    std::error_code ec;
    const bool binaryExists = std::filesystem::is_regular_file(path, ec);
    const bool textExists = std::filesystem::is_regular_file(text, ec);
    if (binaryExists) {
        if (textExists) {
            const auto changed = std::filesystem::last_write_time(text, ec);
            // A text saved after the run started replaces the binary. For a run started at 10:00,
            // a text saved at 10:05 is converted again on each export, and one saved at 9:50 is
            // not. If the time cannot be read, the binary is sent as it is.
            if (!ec && changed > FileTimeOf(m_runStartTime) &&
                !(item.Type == kRecipeEnhanced ? ConvertEnhancedRecipeToBinary(text, path, m_separator)
                                               : ConvertRecipeTextToBinary(text, path, m_separator)))
                return damaged();
        }
    } else if (!textExists ||
               !(item.Type == kRecipeEnhanced ? ConvertEnhancedRecipeToBinary(text, path, m_separator)
                                              : ConvertRecipeTextToBinary(text, path, m_separator))) {
        return damaged();
    }
    std::vector<uint8_t> file;
    if (!ReadRecipeBytes(path, file) || file.empty())
        return damaged();
    // The file's blocks are checked whole before the first piece goes out, so a damaged file
    // sends nothing.
    std::vector<std::vector<uint8_t>> blocks;
    for (int k = 0;; ++k) {
        std::vector<uint8_t> block;
        const long long size = ReadBinaryRecipeBlock(file, item.Type, k, block);
        // -1 marks the regular end of the blocks, and any other negative value a damaged file. A
        // 16-bit recipe is a single block, so its loop stops after the first.
        if (size == -1)
            break;
        if (size < 0)
            return damaged();
        blocks.push_back(std::move(block));
        if (item.Type == kRecipe16)
            break;
    }
    if (item.Type == kRecipe16) {
        if (file.size() < 4)
            return damaged();
        // A 16-bit file is a 4-byte head, with length and group count, followed by one word per
        // value. Length 10 and 5 groups require exactly 4 + 2 * 10 * 5 = 104 bytes.
        const size_t length = GetU16LE(file.data()), groups = GetU16LE(file.data() + 2);
        if (length == 0 || groups == 0 || file.size() != 4 + 2 * length * groups)
            return damaged();
    }
    for (size_t k = 0; k < blocks.size(); ++k) {
        const std::vector<uint8_t>& block = blocks[k];
        const uint32_t table = static_cast<uint32_t>(item.Type == kRecipe16 ? k : k + 1);
        const uint32_t size = static_cast<uint32_t>(block.size());
        for (uint32_t offset = 0; offset < size;) {
            const uint32_t piece = std::min(kPieceSize, size - offset);
            // Before an enhanced block is written, its first piece is read back from the HMI and
            // the layouts are compared. A mismatch stops the export before this block is touched,
            // though blocks sent earlier stay on the HMI.
            if (item.Type == kRecipeEnhanced && offset == 0) {
                std::vector<uint8_t> reply(piece);
                if (ReadRecipeTable(*hmi, item.Type, table, 0, piece, reply.data(), kPieceTimeoutMs) !=
                    static_cast<int>(piece)) {
                    LogLine("[%s:%s]Export FAILURE : Inquire Enhance recipe fail !\n", hmi->GetName(), item.Name);
                    return 0;
                }
                if (!CompareEnhancedLayout(block, reply)) {
                    LogLine("[%s:%s]Export FAILURE : The format is different in Enhance Recipe of HMI\n",
                            hmi->GetName(), item.Name);
                    return 0;
                }
            }
            // The first refused or failed piece ends the export. Pieces already written are not
            // taken back.
            if (WriteRecipeTable(*hmi, item.Type, table, offset, piece, block.data() + offset, kPieceTimeoutMs) != 1)
                return 0;
            offset += piece;
            platform::Ui().PumpMessages();
        }
    }
    return 1;
}

// ---- Run and Stop -----------------------------------------------------------------------------

int CRARpc::ConvertExportCsvFiles()
{
    for (auto& owned : m_exports) {
        CRecipeExportItem& item = *owned;
        if (item.Usage != 1)
            continue;
        // The name from an earlier run is dropped first, so an item whose conversion fails cannot
        // export an old file.
        item.RcpFileName.clear();
        // A binary recipe is used in place, without a temporary copy.
        if (EndsWithNoCase(item.PathName, ".rcp")) {
            item.RcpFileName = item.PathName;
            continue;
        }
        const std::filesystem::path temp = MakeTempFile("Template", ".rcp");
        const int ok = !temp.empty() && (item.Type == kRecipeEnhanced
                                             ? ConvertEnhancedRecipeToBinary(item.PathName, temp.string(), m_separator)
                                             : ConvertRecipeTextToBinary(item.PathName, temp.string(), m_separator));
        if (!ok) {
            if (!temp.empty())
                RemoveFile(temp.string());
            // The format's own "%s" counts for two characters that the output does not need, so
            // the buffer is always long enough. The terminator fits in the string's extra end
            // position, and the resize cuts off the leftover zeros.
            std::string message(std::strlen(kTextCantOpenCsv) + item.PathName.size(), '\0');
            std::snprintf(message.data(), message.size() + 1, kTextCantOpenCsv, item.PathName.c_str());
            message.resize(std::strlen(message.c_str()));
            platform::Ui().ShowMessage(message, "Error", platform::kMbIconError);
            return 0;
        }
        item.RcpFileName = temp.string();
    }
    return 1;
}

// The ".csv" test protects the user's files: for a ".rcp" item, RcpFileName is the chosen file
// itself and must not be deleted. Clearing the name makes a second call harmless.
void CRARpc::DeleteTempRcpFiles()
{
    for (auto& item : m_exports) {
        if (item->Usage == 1 && EndsWithNoCase(item->PathName, ".csv")) {
            if (!item->RcpFileName.empty())
                RemoveFile(item->RcpFileName);
            item->RcpFileName.clear();
        }
    }
}
