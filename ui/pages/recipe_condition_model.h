// The recipe condition page without its window: one row per used import and export item of a
// recipe linkage, each run on a period ("Const", a scan time) or on an HMI bit ("Trigger", with
// its edge). The store turns the trigger rows into the linkage's condition items and sets the
// schedule of the items of each row's name. Also the item descriptors the recipe and image pages
// write for an address of an HMI.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/pages/address_entry_model.h"

class CCRpc;
class CHmi;
class CRARpc;

// "<HMI>:<size>[<format>|<address part>]": a memory item that reads `words` words ("W" for one).
std::string ItemMemoryDescriptor(const CHmi& hmi, int controller, std::string_view address, int words,
                                 std::string_view format);
// Appends a memory item of that descriptor to the linkage, naming `target` at `targetIndex`.
void AddItemMemory(CCRpc& linkage, const CHmi& hmi, int controller, std::string_view address, int words,
                   std::string_view format, std::string_view target, int targetIndex);
// The controller number of a descriptor's address as a bit (`type` 0) or a word (1), or 0 for the
// HMI's own memory. Only for a text whose controller nothing else tells: two controllers of one
// driver both take it, and this gives the first.
int ItemController(const CHmi& hmi, std::string_view address, int type = 1);
// The controller a page's row reads its address through: `known` when the row knows it (>= 0),
// else the word's controller by the text.
int RowItemController(const CHmi& hmi, std::string_view address, int known);
// The controller a row keeps when its address is typed over: a name two ports' tags share stays
// the tag of the row's controller `own`; any other text finds its own (-1).
int TypedRowController(const CHmi* hmi, std::string_view text, int own);
// The controller of the memory item the linkage holds for `target` on the HMI (0 the HMI's own
// memory), or -1 when it holds none: what a page's row was stored with.
// kGoneController when its controller part names a controller the HMI does not have.
int StoredItemController(const CCRpc& linkage, const CHmi& hmi, std::string_view target);
inline constexpr int kGoneController = -2;
// The memory item the linkage holds for `target` on the HMI, or nullptr.
const MEMCELL* StoredItem(const CCRpc& linkage, const CHmi& hmi, std::string_view target);
// The controller part of that item's address that names no controller of the HMI ("" when none).
std::string StoredItemGonePart(const CCRpc& linkage, const CHmi& hmi, std::string_view target);
// The name a row shows for a controller number ("Internal Memory" for 0).
std::string ItemControllerName(const CHmi& hmi, int controller);
// What an item's address names on the HMI: a word (the address then as the HMI writes it), a bit,
// or neither (the address left as it was).
enum class ItemAddressSize { kWord, kBit, kNeither };
// For a word, `controller` becomes the one the run reads it through (a controller part of the
// text names it).
ItemAddressSize CheckItemWordAddress(const CHmi& hmi, std::string& address, int& controller);
// The address and controller a row's memory item is stored with: as the word check takes the
// row's text on its controller (`known`, or the text's own); the text as it is when that fails.
int CheckedItemAddress(const CHmi& hmi, std::string& address, int known);

struct RecipeConditionRow {
    std::string name;
    bool import = false;        // shown with the import colour
    bool trigger = false;       // "Trigger", else "Const"
    std::string hmi;            // the trigger's HMI, "n/a" on a Const row
    std::string detail;         // the trigger's bit address or "None"; the Const row's period
    std::string format;         // "Rising edge" / "Falling edge"; "n/a" on a Const row
    std::string controller;     // the address's controller, "Internal Memory", empty or "n/a"
    int controllerNumber = 0;   // the controller the trigger is read through (0 the HMI's own memory)
};

class RecipeConditionModel {
public:
    enum Text : int { kEmptyAddressText = 169, kWordTriggerText = 208 };
    static constexpr const char* kConst = "Const";
    static constexpr const char* kTrigger = "Trigger";
    static constexpr const char* kRising = "Rising edge";
    static constexpr const char* kFalling = "Falling edge";
    static constexpr const char* kNone = "None";
    static constexpr const char* kNotApplicable = "n/a";
    static constexpr const char* kInternalMemory = "Internal Memory";
    // The shortest period a Const row stores; what the scan-time dialog allows.
    static constexpr int kMinScanMs = 500;
    enum Column : int { kColName = 0, kColType, kColHmi, kColDetail, kColFormat, kColController, kColumns };

    using TextSource = std::function<std::string(int id)>;
    explicit RecipeConditionModel(TextSource texts = {});

    void SetLinkage(CRARpc* linkage) { m_linkage = linkage; }
    // The row's Controller cell (ControllerCellText): the dialog's name for its controller where
    // another of the HMI has the same model.
    std::string ControllerCell(const RecipeConditionRow& row) const;
    CRARpc* Linkage() const { return m_linkage; }

    // The used import items, then the used export items, in list order.
    void Load();
    std::vector<RecipeConditionRow>& Rows() { return m_rows; }
    const std::vector<RecipeConditionRow>& Rows() const { return m_rows; }
    // A row switched to "Trigger" or "Const" starts afresh: no address, or a 5 s period.
    void SetType(int row, bool trigger);
    // A trigger address chosen for a row on a controller (0 the HMI's own memory): its controller
    // shown. False with message 208 for a word address (the row unchanged).
    bool SetTriggerAddress(int row, const std::string& address, int controller);
    // A trigger typed into a row's Detail cell: kept as typed (Next checks it), its controller the
    // first whose driver reads it, shown; none for a text naming a controller the HMI lacks.
    void TakeTypedTrigger(int row, const std::string& text);

    // Every trigger row of an HMI of the linkage needs a bit address that HMI accepts; every
    // Const row a period. The first fault is shown; its row given.
    bool Validate(int* faultRow = nullptr) const;
    // The condition items made anew from the trigger rows; the items of each row's name on its
    // schedule. A trigger row without HMI or address keeps its items' schedule.
    void Store();

    // The period of a Const row's text in ms; 0 when the text names none.
    static int PeriodOf(std::string_view text);

private:
    std::string Text(int id) const;
    RecipeConditionRow RowOf(const std::string& name, int trgMethod, int scanTime, bool import) const;
    // The bit address of a row on its controller (0 without one: the first that takes it), with
    // the controller the run reads it through; false when it is not one.
    bool ResolveBit(const CHmi& hmi, const std::string& address, std::string& normal, int& controller,
                    bool& word) const;

    TextSource m_texts;
    CRARpc* m_linkage = nullptr;
    std::vector<RecipeConditionRow> m_rows;
};
