// CADRpc: the alarm-detection linkage. It keeps the mail settings, one alarm set of statements
// per HMI (set i belongs to HMI i) and the log conditions the statement page makes of the active
// statements; it is saved as the "[ALARMDETECTION]" section, and at Run its log conditions
// become read cells on its HMIs. Nothing evaluates the statements or sends mail during a run.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/ptr_list.h"
#include "linkage/ccrpc.h"
#include "linkage/linkage_registry.h"
#include "linkages/alarm/alarm_set.h"

class CADRpc : public CCRpc {
public:
    using RecordList = PtrList<ALARMRECORD>;
    using RecordPosition = RecordList::Position;

    static constexpr std::string_view kSectionName = "ALARMDETECTION";
    static constexpr std::string_view kDefaultLinkageName = "Alarm";
    static constexpr int kDefaultMailPort = 25;
    // The statement page makes at most this many statements per HMI; a section that announces
    // more is damaged.
    static constexpr int kMaxStatements = 50;

    CADRpc();
    // The settings, HMIs, alarm sets and items of the source, each an independent copy; no word
    // buffer and no alarm records. Every HMI has a set of its own (see AlignAlarmsets).
    CADRpc(const CADRpc& other);
    CADRpc& operator=(const CADRpc&) = delete;
    ~CADRpc() override;

    // ---- Mail settings ------------------------------------------------------------------------
    const std::string& GetMailServerName() const { return m_mailServerName; }
    void SetMailServerName(std::string_view name) { m_mailServerName = name; }
    int GetMailServerPort() const { return m_mailServerPort; }
    void SetMailServerPort(int port) { m_mailServerPort = port; }
    const std::string& GetMailUserName() const { return m_mailUserName; }
    void SetMailUserName(std::string_view name) { m_mailUserName = name; }
    const std::string& GetMailUserPassword() const { return m_mailUserPassword; }
    void SetMailUserPassword(std::string_view password) { m_mailUserPassword = password; }

    // ---- Alarm sets (set i belongs to HMI i) --------------------------------------------------
    int GetAlarmsetCount() const { return static_cast<int>(m_alarmsets.size()); }
    // nullptr outside the list.
    CAlarmset* GetAlarmset(int index) const;
    // The linkage owns the set from now on. Gives the set.
    CAlarmset* AddAlarmset(std::unique_ptr<CAlarmset> set);
    // Nothing outside the list.
    void RemoveAlarmsetAt(int index);
    void RemoveAllAlarmsets() { m_alarmsets.clear(); }
    // One set per HMI: an empty set for each HMI without one, and no set past the last HMI (such
    // a set belongs to no HMI, is never saved, and would otherwise pass to the next HMI added).
    void AlignAlarmsets();

    // ---- Alarm records --------------------------------------------------------------------------
    int GetAlarmRecordCount() const { return m_records.GetCount(); }
    ALARMRECORD* AddAlarmRecord(std::unique_ptr<ALARMRECORD> record) { return m_records.AddTail(std::move(record)); }
    RecordPosition FindAlarmRecordIndex(int index) const { return m_records.FindIndex(index); }
    ALARMRECORD* GetNextAlarmRecord(RecordPosition& position) const { return m_records.GetNext(position); }
    void RemoveAllAlarmRecords() { m_records.RemoveAll(); }

    // ---- Settings ("[ALARMDETECTION]" section) ------------------------------------------------
    void ReadSetting(TextCursor& cursor, std::string_view key, std::string_view value) override;
    // As ReadSetting, telling a raw block or a statement count that the rest of the text cannot
    // hold (a damaged file).
    LinkageRead ReadSettingChecked(TextCursor& cursor, std::string_view key, std::string_view value);
    // The sets are aligned with the HMIs once the whole project was read.
    void OnLoaded() override { AlignAlarmsets(); }
    int WriteSettings(std::FILE* file) override;

    // ---- Run ------------------------------------------------------------------------------------
    // Frees the HMIs' read cells and blocks, the word buffer and the alarm records.
    void ReleaseMemory() override;
    // Turns the log conditions into read cells on their HMIs and allocates the word buffer.
    // 1 when ready; 0 when no condition gave a cell or a buffer could not be had.
    int PrepareRun();
    // The read cell of one alarm log condition ("HMI1:W[D100|Unsigned]=0"), or nullptr; `hmi`
    // gets the HMI it names.
    std::unique_ptr<tagXCell> ParseAlarmAddress(std::string_view descriptor, CHmi*& hmi) const;

private:
    std::string m_mailServerName;
    int m_mailServerPort = kDefaultMailPort;
    std::string m_mailUserName;
    std::string m_mailUserPassword;
    std::vector<std::unique_ptr<CAlarmset>> m_alarmsets;
    RecordList m_records;

    // What the reader keeps from one line of a section to the next.
    CAlarmset* m_readSet = nullptr;
    int m_readLanguageCount = 0;
    long long m_readLanguagesClaimed = 0; // by all sets of the section so far
    int m_readSetStatements = 0;          // of the current set
    long long m_readSetSubjects = 0;      // subject blocks read for the current set
    std::string m_pendingCondHmi;
    int m_pendingCondIndex = 0;
};

// Registers the "[ALARMDETECTION]" section with the project reader and the kind's runner with
// run control (the runner prepares the read cells; no firmware check, no timer). 1 when both
// were registered now.
int RegisterAlarmLinkageKind();
