// The database-exchange condition page without its window: per HMI (one tab each) the trigger
// rows whose bit starts a query or an update, and a "Const" row that makes the HMI's queries
// periodic. Loading reads the linkage and changes nothing in it; storing writes the trigger
// items and each HMI's request record (interval and modes).
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "ui/pages/address_entry_model.h"

class CDBExRpc;
class CHmi;

struct DbExConditionRow {
    std::string station;        // the HMI whose tab holds the row
    std::string kind = "Trigger"; // "Trigger" or "Const"
    std::string action = "Query"; // "Query" or "Update" (trigger rows)
    std::string detail = "None";  // trigger: the address; Const: the period ("5s")
    std::string format = "Rising edge";
    std::string dataType = "Bit";
    // The comparison of a stored item (operator and value), written back as it was.
    std::string value1, value2;
    std::string controller;
    int controllerNumber = 0;
};

class DbExConditionModel {
public:
    enum Text : int {
        kDeleteText = 111,
        kScanRangeText = 199,
        kWordTriggerText = 208,
        kTooManyText = 229,
    };
    static constexpr const char* kTrigger = "Trigger";
    static constexpr const char* kConst = "Const";
    static constexpr const char* kQuery = "Query";
    static constexpr const char* kUpdate = "Update";
    static constexpr const char* kNone = "None";
    static constexpr const char* kInternalMemory = "Internal Memory";
    static constexpr const char* kTypeOptions = "Trigger|Const";
    static constexpr const char* kActionOptions = "Query|Update";
    static constexpr const char* kEdgeOptions = "Rising edge|Falling edge";
    static constexpr const char* kDefaultPeriod = "5s";
    // The shortest period a Const row stores (as the scan-time dialog allows).
    static constexpr int kMinPeriodMs = 500;
    static constexpr const char* kBadAddressText = "[%s] The address of \"%s\" is incorrect";
    // The address-entry mode of a trigger's address: a bit, as the run reads it.
    static constexpr uint32_t kTriggerMode = AddressEntryModel::kBitReadMode;

    using TextSource = std::function<std::string(int id)>;
    explicit DbExConditionModel(TextSource texts = {});

    void SetLinkage(CDBExRpc* linkage) { m_linkage = linkage; }
    // The row's Controller cell (ControllerCellText): the dialog's name for its controller where
    // another of the HMI has the same model.
    std::string ControllerCell(const DbExConditionRow& row) const;
    CDBExRpc* Linkage() const { return m_linkage; }

    // Tabs (one per HMI of the linkage) and rows: the trigger items, and a Const row for each
    // HMI whose request record is periodic.
    void Load();
    bool Validate();
    // The trigger items.
    void StoreTriggers();
    // The request records: one per HMI, periodic with the Const row's period, trigger mode when
    // the tab has rows.
    void StoreScanTimes();

    const std::vector<std::string>& Tabs() const { return m_tabs; }
    int CurrentTab() const { return m_current; }
    void SelectTab(int tab);
    // The rows of the current tab, in order, as indexes into the row list.
    std::vector<int> ShownRows() const;
    DbExConditionRow& Row(int shown);
    int ShownCount() const { return static_cast<int>(ShownRows().size()); }
    const std::vector<DbExConditionRow>& AllRows() const { return m_rows; }

    // Toolbar commands on the current tab.
    void AddCondition();
    // After the question; false when there is no such row or the user said no.
    bool DeleteCondition(int shown);
    // A row's Type turned to "Trigger" or "Const".
    void SetKind(int shown, const std::string& kind);
    void SetAction(int shown, const std::string& action);
    void SetFormat(int shown, const std::string& format);
    // A trigger's address as entered: `word` addresses are refused with a message.
    bool SetTriggerAddress(int shown, const std::string& address, int controller, bool word);
    // The address dialog's answer for a trigger, picked on `controller`: SetTriggerAddress with
    // the kind the address takes on that controller.
    bool TakeDialogAddress(int shown, const std::string& address, int controller);
    // A Const row's period in milliseconds (at least kMinPeriodMs).
    bool SetPeriod(int shown, int milliseconds);

    static int PeriodOf(const std::string& detail);
    // "<HMI>:<B|W>[<format>|<address part>]<comparison>".
    static std::string TriggerDescriptor(const CHmi& hmi, const DbExConditionRow& row);
    // The controller a row's trigger is read through (0 the HMI's own memory).
    static int RowController(const DbExConditionRow& row);

private:
    std::string Text(int id) const;
    bool Refuse(const std::string& text, const char* caption) const;
    void Modified();

    TextSource m_texts;
    CDBExRpc* m_linkage = nullptr;
    std::vector<std::string> m_tabs;
    int m_current = 0;
    std::vector<DbExConditionRow> m_rows;
};
