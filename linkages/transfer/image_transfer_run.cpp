// CITRpc: the run: read cells, the schedule slots of the tick, the requests queued on the HMIs,
// the stop steps, and the kind's registration with the project reader and run control.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "core/rpc_log.h"
#include "core/text_helpers.h"
#include "hmi/rpc_message.h"
#include "hmi/wait_deadline.h"
#include "linkage/read_item_parser.h"
#include "linkages/transfer/image_transfer_rpc.h"
#include "platform/clock.h"
#include "platform/text_encoding.h"
#include "platform/ui_hooks.h"

namespace {

// How long Stop waits for the HMIs' transfers to end before it goes on.
constexpr uint32_t kStopWaitMs = 5000;
// One slice of the wait for a transfer. Between slices the UI messages are pumped, so a longer
// slice makes the window react more slowly during Stop.
constexpr uint32_t kPumpSliceMs = 10;

bool IsFolder(const std::string& path)
{
    // With an error code, is_directory answers false for a path that is missing or cannot be read
    // instead of throwing.
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(std::filesystem::path(path), error);
}

} // namespace

// ---- Read cells ---------------------------------------------------------------------------------

std::unique_ptr<tagXCell> CITRpc::ParseItemDescriptor(std::string_view descriptor, CHmi*& hmi)
{
    // The number after the unit letter counts characters: the cell takes half as many words.
    std::unique_ptr<tagXCell> cell = ParseReadItem(*this, descriptor, hmi, true);
    if (cell)
        cell->cellName = "R1C1";
    return cell;
}

int CITRpc::PrepareRun()
{
    // The group lists are emptied along with the run's memory, so an HMI whose exports have gone
    // out of use since the last run does not stay in its group.
    ReleaseMemory();
    for (auto& group : m_groups)
        group->HMIs.clear();

    size_t total = 0;
    // Fixed exports need no memory cells: their groups get their HMIs from the exports themselves.
    // In variable mode the HMIs come from the memory items that hold the sub-folder names.
    if (m_exportMode == kFixedExports) {
        for (const auto& item : m_fixedExports) {
            if (item->Usage != 1)
                continue;
            CGroupset* group = FindGroup(item->Name);
            CHmi* hmi = FindHmi(item->HMIName);
            if (group && hmi)
                group->AddHmi(hmi);
        }
    } else {
        uint32_t offset = 0;
        CellPosition position = GetLogMemHeadPosition();
        while (position) {
            const MEMCELL* item = GetNextLogMem(position);
            // The position has already moved on, so an item that is skipped cannot stall the loop.
            if (!item || !FindHmi(item->HmiName))
                continue;
            CHmi* hmi = nullptr;
            std::unique_ptr<tagXCell> cell = ParseItemDescriptor(item->Descriptor, hmi);
            if (!cell || !hmi)
                continue;
            // Cells lie one after the other: with sizes of 4 and 8 words they start at 0 and 4,
            // and the next one starts at 12. VariableFolder uses this offset to find the name in
            // the word buffer.
            cell->wordIndex = offset;
            cell->index = static_cast<uint32_t>(item->TargetIndex);
            // TransferCycle pairs the cell with its export by comparing this name with the
            // export's Key, so the two texts must stay identical.
            cell->name = item->TableName;
            // The size is taken before the cell is moved into the node, since the pointer is empty
            // after that.
            const uint32_t words = CellWordCount(*cell);
            hmi->AddMemoryItem(std::move(cell));
            offset += words;
            total += words;
            // The group is the part before the first comma: "Group1,Panel1,S=3,E=4" gives
            // "Group1". Without a comma, find returns npos and the whole name is used.
            const std::string groupName = item->TableName.substr(0, item->TableName.find(','));
            if (CGroupset* group = FindGroup(groupName))
                group->AddHmi(hmi);
        }
    }
    // Condition cells count their offsets and indexes from 0 again, while their words are added to
    // the same total as those of the memory cells.
    uint32_t offset = 0, number = 0;
    CellPosition position = GetLogCondHeadPosition();
    while (position) {
        const MEMCELL* item = GetNextLogCond(position);
        if (!item)
            continue;
        CHmi* hmi = nullptr;
        std::unique_ptr<tagXCell> cell = ParseItemDescriptor(item->Descriptor, hmi);
        if (!cell || !hmi)
            continue;
        const uint32_t words = CellWordCount(*cell);
        cell->wordIndex = offset;
        cell->index = number++;
        cell->name = item->TableName;
        hmi->AddItem(std::move(cell));
        offset += words;
        total += words;
    }
    // A run with fixed exports and no conditions reads no words, so it succeeds without building a
    // buffer.
    if (total != 0 && !BuildCachesAndBuffer(total))
        return 0;
    SetModified(0);
    return 1;
}

// ---- Schedule -----------------------------------------------------------------------------------

void CITRpc::RestartScanTimers()
{
    // One reading serves all groups, so those with the same ScanTime start their periods together.
    const uint32_t now = platform::TickCount();
    for (auto& group : m_groups) {
        group->StartTick = now;
        // A periodic group is due as soon as the run starts or resumes.
        if (group->TrgMethod & kGroupPeriodic)
            group->Event->Set();
    }
}

void CITRpc::CheckSchedule()
{
    for (auto& owned : m_groups) {
        CGroupset& group = *owned;
        bool due = false;
        if (group.TrgMethod & kGroupPeriodic) {
            const uint32_t now = platform::TickCount();
            // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to
            // 0x00000100 it is 0x200, or 512 ms.
            if (now - group.StartTick >= static_cast<uint32_t>(group.ScanTime)) {
                due = true;
                // The new period starts at the present tick, not at the moment the old one ended,
                // so a late check does not bring a burst of overdue periods.
                group.StartTick = now;
            }
        }
        // A group may have both bits set, 0x30; then either the period or the trigger makes it
        // due.
        if ((group.TrgMethod & kGroupOnTrigger) && IsTriggerSet(group.Name) == 1)
            due = true;
        if (!due)
            continue;
        // ResetTrigger takes the same lock, so a group's cache flags and its event change together
        // and are not left half set, half reset.
        platform::CriticalSectionLock lock(m_lock);
        bool anyDisconnected = false;
        for (CHmi* hmi : group.HMIs) {
            if (hmi->IsDisconnected())
                anyDisconnected = true;
            hmi->SetUseCache(1);
        }
        // One disconnected HMI keeps the whole group from being signalled in this check, while a
        // group without HMIs is signalled at once.
        if (!anyDisconnected)
            group.Event->Set();
    }
}

int CITRpc::CombineGroupFlags(bool needReady)
{
    bool anyGood = false, anyBad = false;
    for (const auto& group : m_groups) {
        // This only polls. The event is manual reset, so it stays set for TransferCycle, which
        // tests it again.
        if (!group->Event->Wait(0))
            continue;
        bool flag = true;
        for (CHmi* hmi : group->HMIs) {
            // HMIs without an export in use, or kept out of the run, do not hold the group back.
            // If all its HMIs are passed over, the group counts as good.
            if (IsHmiUsed(hmi->GetName()) != 1 || hmi->GetEnableConnect() != 1)
                continue;
            if (hmi->IsDisconnected() || (needReady && !hmi->IsCacheReady())) {
                flag = false;
                break;
            }
        }
        (flag ? anyGood : anyBad) = true;
    }
    // With one good and one bad group, the answer is 1 when the login is kept and 0 otherwise.
    // When no group is signalled it is the reverse: 0 when the login is kept, 1 otherwise.
    if (GetKeepLogin())
        return anyGood ? 1 : 0;
    return anyBad ? 0 : 1;
}

int CITRpc::CanStartRead()
{
    return CombineGroupFlags(false);
}

int CITRpc::IsReadyToWrite()
{
    return CombineGroupFlags(true);
}

void CITRpc::ResetTrigger(std::string_view groupName)
{
    const std::string name(groupName); // the caller may pass a group's own name
    CCRpc::ResetTrigger(name);
    // The loop does not stop at the first match, so groups that share a name are reset together.
    // The lock is taken for each group, after the base class has done its part.
    for (auto& group : m_groups) {
        if (group->Name != name)
            continue;
        platform::CriticalSectionLock lock(m_lock);
        for (CHmi* hmi : group->HMIs)
            hmi->SetUseCache(0);
        group->Event->Reset();
    }
}

// ---- Transfers ----------------------------------------------------------------------------------

bool CITRpc::QueueRequest(CHmi& hmi, const CImageExport& item, const std::string& folder)
{
    const CRealImageInfo* info = hmi.FindRealImageInfo(item.ScreenID, item.ImageID);
    if (!info) {
        WriteRpcLog("ImageTransfer: HMI[" + hmi.GetName() + "] has no image " + std::to_string(item.ScreenID) + "/" +
                    std::to_string(item.ImageID) + "; not requested");
        return false;
    }
    // The limit applies to the converted text, as those are the bytes the request holds. The
    // lengths can differ: "ü" takes two bytes in UTF-8 but one in a Western code page.
    const std::string path = platform::Utf8ToAnsi(folder);
    // A destination the request cannot hold whole would send the image elsewhere.
    if (path.size() > kMaxRequestPath) {
        WriteRpcLog("ImageTransfer: folder too long for a request: " + folder);
        return false;
    }
    auto request = std::make_unique<IMAGEREQUEST>();
    request->screenId = static_cast<uint16_t>(item.ScreenID);
    request->elementCount = static_cast<uint16_t>(info->ElementCount);
    // Only the characters are copied; the terminator has to come from the record's initial state.
    std::memcpy(request->path, path.data(), path.size());
    hmi.QueueRealImageInfo(std::move(request));
    return true;
}

std::string CITRpc::VariableFolder(const CImageExport& item, const tagXCell& cell, const uint16_t* words,
                                   size_t wordCount) const
{
    const size_t count = CellWordCount(cell);
    // The offset is checked before the subtraction, which could wrap otherwise. With 10 words in
    // the buffer, a cell of 4 words at offset 8 is refused because only 2 are left.
    if (!words || count == 0 || cell.wordIndex > wordCount || count > wordCount - cell.wordIndex)
        return {};
    std::vector<uint8_t> bytes(count * 2);
    for (size_t i = 0; i < count; ++i) {
        // The low byte of a word holds the earlier character: 0x4241 becomes "AB".
        bytes[2 * i] = static_cast<uint8_t>(words[cell.wordIndex + i] & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>(words[cell.wordIndex + i] >> 8);
    }
    std::string name;
    if (!IsValidName(bytes.data(), bytes.size(), name))
        return {};
    // A name from HMI memory stays below the configured folder: no separators (the check above)
    // and no step up or in place.
    if (name.empty() || name == "." || name == "..")
        return {};
    std::string path = item.PathName;
    // Either kind of slash at the end is accepted, so no second separator is added.
    if (path.empty() || (path.back() != '/' && path.back() != '\\'))
        path += '/';
    // The name is converted to UTF-8 to match the configured folder; QueueRequest converts the
    // joined path back to ANSI.
    return path + platform::AnsiToUtf8(name);
}

// Works in two passes: the first queues requests for signalled groups, the second starts each HMI
// that has some waiting. Starting only after all groups are queued lets one transfer carry the
// requests of several exports on the same HMI.
int CITRpc::TransferCycle(const uint16_t* words, size_t wordCount)
{
    const auto& items = Exports(m_exportMode);
    for (auto& owned : m_groups) {
        CGroupset& group = *owned;
        if (!group.Event->Wait(0))
            continue;
        for (const auto& item : items) {
            if (item && item->Usage == 1) {
                // An export whose HMI no longer exists is passed over. While an HMI's transfer is
                // still running, nothing is added to its queue here.
                CHmi* hmi = FindHmi(item->HMIName);
                // An HMI kept out of the run never reaches the library.
                if (hmi && hmi->GetEnableConnect() == 1 && !hmi->IsDisconnected() && hmi->IsImageTransferDone()) {
                    if (m_exportMode == kFixedExports) {
                        // The folder is tested in each cycle and never created, so a drive that is
                        // away for a while only costs the requests made in that time.
                        if (IsFolder(item->PathName))
                            QueueRequest(*hmi, *item, item->PathName);
                    } else {
                        for (int i = 0; i < hmi->GetMemoryItemCount(); ++i) {
                            const tagXCell* cell = hmi->GetMemoryItem(i);
                            // Only a character cell that is not a condition can hold a sub-folder
                            // name, and its name must equal the export's key.
                            if (!cell || cell->condition || cell->conditionKind != kFormatChar ||
                                cell->name != item->Key)
                                continue;
                            const std::string folder = VariableFolder(*item, *cell, words, wordCount);
                            // An empty result from VariableFolder fails this test too, so a
                            // refused name leads to no request.
                            if (IsFolder(folder))
                                QueueRequest(*hmi, *item, folder);
                        }
                    }
                }
            }
            group.Event->Reset();
            ResetTrigger(group.Name);
        }
    }
    HmiPosition position = GetHmiHeadPosition();
    while (position) {
        CHmi* hmi = GetNextHmi(position);
        // The second pass covers the HMIs of the linkage, not those of one group. An empty queue
        // or a running transfer means there is nothing to start.
        if (hmi && hmi->GetEnableConnect() == 1 && !hmi->IsDisconnected() && hmi->GetQueuedImageCount() > 0 &&
            hmi->IsImageTransferDone())
            hmi->StartImageTransfer();
    }
    return 1;
}

void CITRpc::StopImageTransfers()
{
    // This only asks and returns at once; WaitImageTransfersDone does the waiting. Asking all HMIs
    // first lets their transfers wind down at the same time.
    HmiPosition position = GetHmiHeadPosition();
    while (position)
        if (CHmi* hmi = GetNextHmi(position))
            hmi->StopImageTransfer();
}

bool CITRpc::WaitImageTransfersDone(uint32_t ms)
{
    // Every transfer was asked to end before: they end side by side, and panels that never end
    // theirs cost the wait its time once in all, not once each.
    const WaitDeadline deadline(ms);
    bool done = true;
    HmiPosition position = GetHmiHeadPosition();
    while (position) {
        CHmi* hmi = GetNextHmi(position);
        if (!hmi)
            continue;
        // The wait comes before the deadline test, so each HMI gets at least one slice even when
        // the time is used up. With five HMIs that hang, the call can therefore overrun `ms` by
        // some 40 ms, plus the time spent on messages.
        while (!hmi->WaitImageTransferDone(kPumpSliceMs) && !deadline.Passed())
            platform::Ui().PumpMessages();
        // One transfer still running makes the result false for good, but the remaining HMIs are
        // still visited.
        done = done && hmi->IsImageTransferDone();
    }
    return done;
}

// ---- Registration -------------------------------------------------------------------------------

namespace {

LinkageRunEntry ImageTransferRunEntry()
{
    LinkageRunEntry entry;
    entry.run = [](CCRpc& linkage, LinkageRunContext& context) {
        auto& image = static_cast<CITRpc&>(linkage);
        // This comes before StartRunning because the job reads the word buffer and the groups' HMI
        // lists that are built here.
        if (image.PrepareRun() != 1) {
            WriteRpcLog("ImageTransfer: no memory for the word buffer");
            return 0;
        }
        // Periodic groups are signalled before the run starts, so the first cycle already finds
        // them due.
        image.RestartScanTimers();
        if (context.StartRunning(linkage) != 1) {
            WriteRpcLog("PreRpcRun() Failure ...");
            return 0;
        }
        return 1;
    };
    entry.job = [](CCRpc& linkage, LinkageRunContext&) {
        static_cast<CITRpc&>(linkage).TransferCycle(linkage.GetWordBuffer(), linkage.GetWordBufferSize());
        return TickOutcome::kGoOn;
    };
    entry.resume = [](CCRpc& linkage, LinkageRunContext&) { static_cast<CITRpc&>(linkage).RestartScanTimers(); };
    entry.stop = [](CCRpc& linkage, LinkageRunContext&) {
        auto& image = static_cast<CITRpc&>(linkage);
        // Reconnects are stopped first, then the transfers are asked to end, and only then does
        // the wait begin; waiting without asking would use up its time on transfers that were
        // never told to stop.
        image.StopReconnects();
        image.StopImageTransfers();
        // No image is written once the run has stopped, as far as the library lets itself be
        // stopped in time.
        if (!image.WaitImageTransfersDone(kStopWaitMs))
            WriteRpcLog("ImageTransfer: a transfer did not end at Stop");
        image.RestartScanTimers();
    };
    return entry;
}

} // namespace

int RegisterImageTransferLinkageKind()
{
    // The casts to CITRpc in these callbacks rely on the factory given here, which creates that
    // type for the section.
    const int kind = RegisterLinkageKind(
        {std::string(CITRpc::kSectionName), [](int /*place*/) { return std::unique_ptr<CCRpc>(std::make_unique<CITRpc>()); },
         [](CCRpc& linkage, TextCursor& cursor, std::string_view key, std::string_view value) {
             // The checked reader is used so that a damaged block is reported to the project
             // reader.
             return static_cast<CITRpc&>(linkage).ReadSettingChecked(cursor, key, value);
         }});
    // Run control is registered even if the section was refused; the result is 1 only when both
    // calls return 1.
    const int run = RegisterLinkageRun(kLinkageImageTransfer, ImageTransferRunEntry());
    return kind == 1 && run == 1 ? 1 : 0;
}

int UnregisterImageTransferLinkageKind()
{
    // Both removals are carried out before the results are combined, so a failure of the first
    // does not leave the second registration in place.
    const int kind = UnregisterLinkageKind(CITRpc::kSectionName);
    const int run = UnregisterLinkageRun(kLinkageImageTransfer);
    return kind == 1 && run == 1 ? 1 : 0;
}
