// The database-exchange address page without its window: the two common addresses ("Query
// Target", "Table Name"), each table's "Query Result" and "Update Result" addresses and its field
// addresses, edited as working copies of the linkage's address rows. Storing writes the rows back
// and builds one read item per HMI and addressed row, all or nothing.
#pragma once
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "linkages/database/db_ex_rpc.h"
#include "ui/pages/address_entry_model.h"

class CHmi;

// One grid row.
struct DbExAddressRow {
    std::string item;       // common and result rows: their name; field rows: the column
    std::string address = "None";
    std::string readCount = "1";
    std::string controller;
    int link = 0;           // the controller number of the address (0 HMI internal memory)
};

class DbExAddressModel {
public:
    enum Text : int {
        kFieldDuplicateText = 155,
        kBadAddressText = 161,
        kAddressEmptyText = 169,
        kBitSizeText = 186,
    };
    static constexpr const char* kNone = "None";
    static constexpr const char* kQueryTarget = "Query Target";
    static constexpr const char* kTableName = "Table Name";
    static constexpr const char* kQueryResult = "Query Result";
    static constexpr const char* kUpdateResult = "Update Result";
    static constexpr const char* kInternalMemory = "Internal Memory";
    // The address-entry mode of every cell: the run reads and writes words there.
    static constexpr uint32_t kAddressMode = AddressEntryModel::kWordReadMode;
    // Said where the rows could not run (not in the program's string table).
    static constexpr const char* kNoTableText = "The linkage has no table. Please add a table on the Setting page first.";
    static constexpr const char* kReadCountText = "The read count of \"%s\" must be a number from 1 to 255.";
    static constexpr const char* kNoColumnText = "The field \"%s\" is not a column of the table \"%s\".";

    enum class Grid { kCommon, kResult, kField };

    using TextSource = std::function<std::string(int id)>;
    explicit DbExAddressModel(TextSource texts = {});

    void SetLinkage(CDBExRpc* linkage) { m_linkage = linkage; }
    // The row's Controller cell (ControllerCellText): the dialog's name for its controller where
    // another of the HMI has the same model.
    std::string ControllerCell(const DbExAddressRow& row) const;
    CDBExRpc* Linkage() const { return m_linkage; }

    // Working rows from the linkage; the common grid, the tabs (one per table) and tab 0 shown.
    void Load();
    // The shown table's rows kept, then checks every row (each address as the run reads it, on
    // the first HMI as the dialog does, then on every other HMI through the controller on the same
    // port); false after one message.
    bool Validate();
    // Writes the rows and rebuilds the read items. Call after Validate.
    void Store();

    const std::vector<std::string>& Tabs() const { return m_tabs; }
    int CurrentTab() const { return m_current; }
    // Keeps the shown table's rows and shows another.
    void SelectTab(int tab);

    std::vector<DbExAddressRow>& Rows(Grid grid);
    // The columns of the shown table joined for the field cells ("a|b|c").
    std::string FieldOptions() const;

    // Field grid commands.
    void AddField();
    bool DeleteField(int row);
    void ExpandByTableField();
    // Every field row after the first takes the next word after the one before; rows past the
    // end of the memory keep their address.
    void AutoFillAddresses();
    // An address chosen for a cell: the text, the controller number (0 internal memory) and
    // whether the address is a word. A bit is refused with a message.
    bool SetAddress(Grid grid, int row, const std::string& address, int controller, bool word);

    // The working rows as they stand (the shown table's included after StoreTable).
    const std::vector<ADDRDATA>& WorkingRows() const { return m_rows; }
    // Keeps the shown table's grid rows in the working rows (always with `force`). 1 kept.
    int StoreTable(bool force);

    // The controller number of an address entered for an HMI (0 for its own memory and its
    // tags), and whether the address takes a data type (0 bit, 1 word).
    static int ControllerOf(const CHmi& hmi, const std::string& address);
    // The controller a shown row is read through (0 the HMI's own memory): what the address
    // dialog opens on.
    static int ShownController(const DbExAddressRow& row);
    static bool TakesType(const CHmi& hmi, const std::string& address, int controller, int type);
    // "<HMI>:<unit>[CHAR|<address part>]" of one row for an HMI.
    static std::string ItemDescriptor(const CHmi& hmi, const ADDRDATA& row);
    // The same with the address part `part` ("2#1@D100"): what every HMI of the exchange stores
    // for a row, the part the first HMI names its controller by.
    static std::string ItemDescriptorAt(const CHmi& hmi, const ADDRDATA& row, const std::string& part);

private:
    std::string Text(int id) const;
    bool Refuse(const std::string& text) const;
    void ShowTable();
    const CTableset* ShownTable() const;
    std::string ControllerText(int controller) const;
    // A loaded row takes the controller its stored read item names by port, whatever position
    // the HMI's list now gives it; one whose PLC is gone keeps that text to be refused; one whose
    // read item and own record name different controllers or addresses is remembered in m_split.
    void FollowStoredItem(const CHmi& hmi, ADDRDATA& row);

    TextSource m_texts;
    CDBExRpc* m_linkage = nullptr;
    std::vector<ADDRDATA> m_rows;
    std::vector<std::string> m_tabs;
    int m_current = -1;      // the tab selected
    int m_remembered = -1;   // the tab whose rows the table grids hold
    std::vector<DbExAddressRow> m_common, m_results, m_fields;
    // (table, item) of the rows whose two stored forms disagree, until picked again.
    std::set<std::pair<std::string, std::string>> m_split;
};
