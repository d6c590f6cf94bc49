// The condition page without its window: when a workbook, database or image-transfer linkage
// takes its data, per sheet, table or group: one periodic row ("Const" with its period) and any
// number of trigger rows (an HMI bit with its edge or level and, when stored so, a comparison).
// The rows of every tab live here; the grid shows the current tab's and writes edits back.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/pages/address_entry_model.h"

class CCRpc;
class CHmi;

struct ConditionRow {
    bool complete = true;   // false: the HMI it names is not among the linkage's
    std::string name;       // the tab (sheet "Sheet<n>", table or group name)
    std::string mode = "Trigger";
    std::string hmi;
    std::string detail = "None";
    std::string dataType = "Bit";
    std::string format = "Rising edge";
    std::string compareOp;  // the stored comparison, carried through every edit
    std::string value;
    std::string controller;
    int controllerNo = 0;
    uint32_t itemData = 0xFFFF0000;
};

class ConditionPageModel {
public:
    enum Text : int {
        kDeleteQuestionText = 111,
        kOneConstText = 207,
        kWordTriggerText = 208,
        kTooManyText = 209,
        kManyWarningText = 241,
    };
    static constexpr const char* kConst = "Const";
    static constexpr const char* kTrigger = "Trigger";
    static constexpr const char* kNotApplicable = "n/a";
    static constexpr const char* kDefaultPeriod = "5s";
    // A schedule runs no faster than the scan-time dialog allows.
    static constexpr int kMinimumScanMs = 500;
    static constexpr int kWarnRowsPerHmi = 3;
    static constexpr int kMaxRowsPerHmi = 18;

    void SetLinkage(CCRpc* linkage) { m_linkage = linkage; }
    // The row's Controller cell (ControllerCellText): the dialog's name for its controller where
    // another of the HMI has the same model.
    std::string ControllerCell(const ConditionRow& row) const;
    CCRpc* Linkage() const { return m_linkage; }
    // Shows the many-triggers warning for an HMI; returns false once the user asked not to be
    // warned again. Without one, nothing is shown.
    void SetWarning(std::function<bool(const std::string& hmi)> warn) { m_warn = std::move(warn); }

    // Tabs and rows from the linkage; the first tab current.
    void Load();
    const std::vector<std::string>& Tabs() const { return m_tabs; }
    int CurrentTab() const { return m_current; }
    void SelectTab(int tab);
    std::string TabName(int tab = -1) const;
    std::vector<ConditionRow>& Rows() { return m_rows; }
    const std::vector<ConditionRow>& Rows() const { return m_rows; }
    // The index-th row of the current tab, or none.
    ConditionRow* RowOfTab(int index);
    int RowCountOfTab() const;
    // What the grid shows in the Format column of a row ("Level" for a bit row of no edge).
    static std::string FormatCell(const ConditionRow& row);

    // ---- Editing (indexes within the current tab) ------------------------------------------------
    void AddRow();
    bool DeleteRow(int index);
    void SetType(int index, std::string_view type);
    void SetHmi(int index, std::string_view hmi);
    void SetFormat(int index, std::string_view format);
    // A periodic row's period from the scan-time dialog.
    void SetPeriod(int index, long long ms);
    static long long PeriodMs(std::string_view detail);
    // The same when it is positive and fits an int, else 0 (the other kinds' Const rows).
    static int PositivePeriodMs(std::string_view detail);
    // The dialog's inputs for a trigger row's address; false when its HMI is unknown.
    bool PrepareEdit(int index, AddressEntryRequest& request) const;
    // A bit address from the dialog into the row; a word address is refused (message). False
    // when nothing changed.
    bool ApplyEdit(int index, const AddressEntryRequest& request);
    // What the user typed into a row's Detail cell: a period ("2s", "1m:30s") for a periodic row,
    // a bit address for a trigger row, checked as the dialogs' results are. False when refused
    // or unchanged; the row keeps what it had.
    bool ApplyTypedDetail(int index, const std::string& text);

    // ---- Checks and store ---------------------------------------------------------------------
    bool Validate() const;
    void SaveTriggers();
    void SaveScanTimes();
    // The stored descriptor of a trigger row.
    static std::string Descriptor(const ConditionRow& row, const CHmi& hmi);

private:
    struct Group {
        std::string name;
        int flags = 0;
        int scan = 0;
        void* record = nullptr;
    };
    std::vector<Group> Groups() const;
    void SetGroup(const Group& group, int flags, int scan) const;
    bool Known(const ConditionRow& row) const;

    CCRpc* m_linkage = nullptr;
    std::function<bool(const std::string&)> m_warn;
    mutable bool m_warnAgain = true;
    std::vector<std::string> m_tabs;
    int m_current = -1;
    std::vector<ConditionRow> m_rows;
};
