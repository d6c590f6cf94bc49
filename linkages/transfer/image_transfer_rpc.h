// CITRpc: the image-transfer linkage. Its scan groups fall due on a period or an HMI trigger;
// then every image export in use is requested from its HMI through the image-transfer library,
// into a fixed folder or one whose sub-folder name is read from HMI memory.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "linkage/ccrpc.h"
#include "linkage/linkage_registry.h"
#include "linkages/transfer/image_transfer_records.h"
#include "platform/thread.h"

// The export lists of the linkage.
inline constexpr int kFixedExports = 1;
inline constexpr int kVariableExports = 2;

class CITRpc : public CCRpc {
public:
    static constexpr std::string_view kSectionName = "IMAGETRANSFER";
    static constexpr std::string_view kRealImageSection = "RealImageInfo";
    static constexpr std::string_view kDefaultLinkageName = "ImageTransfer";
    // The longest destination a request record holds, terminator excluded.
    static constexpr size_t kMaxRequestPath = 255;

    CITRpc();
    // A copy for the project: settings, HMI copies with their screen-image records, exports,
    // items (condition items keep their group names) and groups.
    CITRpc(const CITRpc& other);
    CITRpc& operator=(const CITRpc&) = delete;
    ~CITRpc() override;

    // ---- Exports (list kFixedExports, any other value the variable ones) ---------------------
    CImageExport* GetExportAt(int list, int index) const;
    int GetExportCount(int list) const { return static_cast<int>(Exports(list).size()); }
    void AddExport(int list, std::unique_ptr<CImageExport> item);
    void RemoveAllExports(int list) { Exports(list).clear(); }
    int GetExportMode() const { return m_exportMode; }
    void SetExportMode(int mode) { m_exportMode = mode; }

    // ---- Groups -------------------------------------------------------------------------------
    CGroupset* GetGroupAt(int index) const;
    int GetGroupCount() const { return static_cast<int>(m_groups.size()); }
    CGroupset* FindGroup(std::string_view name) const;
    // Set a field of the group at the index; past the end a new group is appended for it.
    void SetGroupName(int index, std::string_view name) { GroupForIndex(index).Name = name; }
    void SetGroupScanTime(int index, int ms) { GroupForIndex(index).ScanTime = ms; }
    void SetGroupTrgMethod(int index, int flags) { GroupForIndex(index).TrgMethod = flags; }
    void ReleaseGroups() { m_groups.clear(); }

    // ---- HMIs -----------------------------------------------------------------------------------
    int IsHmiUsed(std::string_view hmiName) override;
    // Gives the exports of the old name the new one, in their keys too.
    void RenameHmi(std::string_view oldName, std::string_view newName);
    // A key or target name "<name>,<HMI>,..." with the HMI part replaced; a text without a comma
    // becomes the HMI name.
    static std::string RenameKeyHmi(std::string_view key, std::string_view hmiName);
    void RemoveExportsWithoutHmi();

    // ---- Settings ("[IMAGETRANSFER]" and "[RealImageInfo]") -----------------------------------
    void ReadSetting(TextCursor& cursor, std::string_view key, std::string_view value) override;
    // As ReadSetting, telling a raw block that runs past the end of the text (a damaged file).
    LinkageRead ReadSettingChecked(TextCursor& cursor, std::string_view key, std::string_view value);
    // A condition read before the first group had its name takes that name now, as it would
    // when the saved file is read again.
    void OnLoaded() override;
    int WriteSettings(std::FILE* file) override;

    // ---- Run ------------------------------------------------------------------------------------
    // Builds the read cells and the groups' HMI lists. 1, or 0 when the word buffer cannot be had.
    int PrepareRun();
    void RestartScanTimers();
    std::unique_ptr<tagXCell> ParseItemDescriptor(std::string_view descriptor, CHmi*& hmi);
    void CheckSchedule() override;
    int CanStartRead() override;
    int IsReadyToWrite() override;
    void ResetTrigger(std::string_view groupName) override;
    // Queues the exports of the due groups on their HMIs and starts the HMIs' transfers. 1.
    int TransferCycle(const uint16_t* words, size_t wordCount);
    // Asks every HMI's running transfer to stop.
    void StopImageTransfers();
    // Waits up to `ms` in all for the HMIs' transfers to end; true when none runs any more.
    bool WaitImageTransfersDone(uint32_t ms);

private:
    std::vector<std::unique_ptr<CImageExport>>& Exports(int list)
    {
        return list == kFixedExports ? m_fixedExports : m_variableExports;
    }
    const std::vector<std::unique_ptr<CImageExport>>& Exports(int list) const
    {
        return list == kFixedExports ? m_fixedExports : m_variableExports;
    }
    CGroupset& GroupForIndex(int index);
    // The signalled groups' flags as CanStartRead and IsReadyToWrite combine them.
    int CombineGroupFlags(bool needReady);
    // Queues one request for the export on the node: false when it cannot be made.
    bool QueueRequest(CHmi& hmi, const CImageExport& item, const std::string& folder);
    // The folder of a variable export's cell, or empty when the name read is no folder name.
    std::string VariableFolder(const CImageExport& item, const tagXCell& cell, const uint16_t* words,
                               size_t wordCount) const;

    std::vector<std::unique_ptr<CGroupset>> m_groups;
    std::vector<std::unique_ptr<CImageExport>> m_fixedExports;
    std::vector<std::unique_ptr<CImageExport>> m_variableExports;
    int m_exportMode = kFixedExports;
    platform::CriticalSection m_lock; // the groups' HMI flags and events
    // The reader's pending texts and working record.
    int m_pendingTargetIndex = 0;
    std::string m_pendingMemHmi;
    std::string m_pendingMemTable;
    std::string m_pendingCondHmi;
    std::string m_pendingCondTable;
    CImageExport m_working;
};

// Registers the "[IMAGETRANSFER]" section with the project reader and the kind's runner, tick
// and stop steps with run control. 1 when both are registered now.
int RegisterImageTransferLinkageKind();
int UnregisterImageTransferLinkageKind();
