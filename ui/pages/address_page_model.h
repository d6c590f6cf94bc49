// The address page without its window: the rows of what a workbook or database logging linkage
// reads (one sheet cell or table field per row, with its HMI, address, format, unit, read count
// and digits), their checks, and the store that turns them into the linkage's memory items.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "linkage/item_descriptor.h"
#include "ui/pages/address_entry_model.h"

class CCRpc;
class CHmi;

struct AddressRow {
    // Workbook rows: the sheet number (from 1) and the cell ("B2", or "B2 - D2" for a range).
    int sheet = 0;
    std::string cell;
    // Database rows: the table and its field. While the table's columns are not known (its data
    // source was not reached) the field stays empty and the row keeps the column it had.
    std::string table;
    std::string field;
    int targetIndex = 0;

    std::string hmi;
    std::string address = "None";
    std::string format = "Unsigned";
    std::string unit;
    std::string readCount = "1";
    std::string digits = "4";
    std::string decimals = "0";
    std::string controller;
    int controllerNo = 0;

    // What the cells offer.
    bool readCountEditable = true;
    bool formatEditable = true;
    bool digitsEditable = true;
    int digitMax = 5;
};

class AddressPageModel {
public:
    enum Text : int {
        kNoAddressText = 169,
        kEmptyFieldText = 149,
        kDuplicateFieldText = 155,
        kWordCountText = 160,
        kBadAddressText = 161,
        kFloatingText = 162,
        kDigitsText = 196,
        kDeleteQuestionText = 218,
    };
    static constexpr const char* kFormats = "BCD|Signed|Unsigned|Hex|Floating|Char";
    // A read asks for at most this many words (the count travels in one byte).
    static constexpr int kMaxReadCount = 255;
    // The Read Count spin: 1 to kMaxReadCount, step 1, no decimals.
    static constexpr const char* kReadCountRange = "1|255|1|0";
    // The address-entry modes of Word and Bit rows: a run reads every row.
    static constexpr uint32_t kWordRowMode = AddressEntryModel::kWordReadMode;
    static constexpr uint32_t kBitRowMode = AddressEntryModel::kBitReadMode;
    static constexpr int kRefuseControlBlock = AddressEntryModel::kRefuseControlBlock;

    void SetLinkage(CCRpc* linkage) { m_linkage = linkage; }
    // The row's Controller cell (ControllerCellText): the dialog's name for its controller where
    // another of the HMI has the same model.
    std::string ControllerCell(const AddressRow& row) const;
    CCRpc* Linkage() const { return m_linkage; }
    bool IsWorkbook() const;
    bool IsDatabase() const;

    // The rows of the linkage: a workbook's from its enabled sheets' cells, each with the item
    // stored for that sheet and cell; a database's one per item.
    void Load();
    std::vector<AddressRow>& Rows() { return m_rows; }
    const std::vector<AddressRow>& Rows() const { return m_rows; }

    // ---- Editing ----------------------------------------------------------------------------
    // A database row on the first table and its first field, the first HMI, no address.
    void AddRow();
    // Removes the rows (after asking); false when nothing was removed.
    bool DeleteRows(std::vector<int> rows);
    void EmptyRows(const std::vector<int>& rows);
    // The table of a database row changed: its fields are the new table's, the first chosen.
    void SetTable(int row, std::string_view table);
    // Format, read count, Integer or Fraction changed: the digit choices follow.
    void SetFormat(int row, std::string_view format);
    void SetReadCount(int row, std::string_view count);
    static void UpdateDigitLists(AddressRow& row);
    // After the address-entry dialog: unit, count, format and digits follow the kind.
    static void ApplyAddressKind(AddressRow& row, bool word, int addressClass);
    // The dialog's inputs for a row's address (its HMI, mode word, address, controller); false
    // for a row whose HMI the linkage lacks.
    bool PrepareEdit(int row, AddressEntryRequest& request) const;
    // The dialog's result into the row; marks the linkage modified.
    void ApplyEdit(int row, const AddressEntryRequest& request);
    // An address typed into the row's cell: its kind, unit and controller follow the text as the
    // dialog would read it, and it is checked as the dialog checks: false, the row unchanged and
    // the dialog's error shown, when refused.
    bool ApplyTypedAddress(int row, const std::string& text);

    // The field choices of a table ("A|B|C"), and the table list.
    std::string FieldChoices(std::string_view table) const;
    std::string TableChoices() const;
    std::string HmiChoices() const;

    // ---- Checks and store -------------------------------------------------------------------
    // The first fault shown; false. Rows whose HMI is gone are named in one warning and pass.
    // A linkage that is neither a workbook nor a database linkage has no rows and passes.
    bool Validate(int* faultRow = nullptr) const;
    // Replaces the linkage's memory items by the rows that have an address and a known HMI.
    void Store();
    // The stored descriptor of a row ("HMI:W[UNSIGNED%4.0|$100]").
    std::string Descriptor(const AddressRow& row, const CHmi& hmi) const;
    // ---- The workbook exchange ----------------------------------------------------------------
    // The text a workbook row puts into its cell ("Press:W2[Signed%3.2|D100]", format as shown);
    // empty for a row without an address.
    std::string BuildDescriptor(int row) const;
    // Cell texts read back into the rows, text k into row k; "None" and texts that name no HMI
    // of the linkage leave their row as it is.
    void ParseDescriptors(const std::vector<std::string>& texts);
    // The cell of each workbook row (a range's row: its first cell), in row order.
    struct ExchangeCell {
        int sheet = 0;
        int column = 0;
        int row = 0;
    };
    std::vector<ExchangeCell> ExchangeCells() const;

    // Workbook rows paired with stored items: an item belongs to the row of its sheet and cell.
    static bool SameCell(const MEMCELL& item, int sheet, int column, int row);

private:
    void LoadWorkbook();
    void LoadDatabase();
    void ShowItem(AddressRow& row, const MEMCELL* item) const;
    std::string KeyOf(const AddressRow& row, int index) const;

    CCRpc* m_linkage = nullptr;
    std::vector<AddressRow> m_rows;
};

// The controller part put before an address of a controller ("1#", "0:1#"; none for HMI
// memory or a tag).
std::string ControllerAddress(const CHmi& hmi, int controller, const std::string& address);
