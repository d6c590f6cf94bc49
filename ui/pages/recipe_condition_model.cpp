/*
 * Turns a recipe linkage's import and export items into editable rows, each run by a trigger bit
 * or by a period, and writes them back. Load builds the rows, the setters change them, Validate
 * reports the first bad trigger, and Store rebuilds the conditions and schedules; Store shows no
 * messages, so Validate has to come first. The free functions above the model work out which
 * controller an item's address belongs to. Throughout, controller 0 means internal memory and real
 * controllers count from 1.
 */
#include "ui/pages/recipe_condition_model.h"

#include <algorithm>
#include <memory>

#include "core/duration_text.h"
#include "core/hmi_address.h"
#include "core/text_helpers.h"
#include "core/text_table.h"
#include "hmi/hmi.h"
#include "linkage/item_descriptor.h"
#include "linkages/transfer/recipe_rpc.h"
#include "platform/ui_hooks.h"
#include "ui/pages/address_entry_model.h"
#include "ui/pages/condition_page_model.h"

namespace {

// Texts the built-in table may lack.
std::string Fallback(int id)
{
    // Text() asks here only after its source gave an empty string; other ids stay empty.
    switch (id) {
    case RecipeConditionModel::kEmptyAddressText:
        return "The address is empty. At least, you must be registered one address.";
    case RecipeConditionModel::kWordTriggerText:
        return "The %s is word trigger address, the Telvium now is unsupport !";
    default: return {};
    }
}

constexpr const char* kIncorrectAddressText = "The address of \"%s\" is incorrect";

bool SameNoCase(std::string_view a, std::string_view b)
{
    return EqualsAsciiNoCase(a, b);
}

const MEMCELL* FindCondition(const CCRpc& linkage, const std::string& name)
{
    // Without this test an unnamed item would match a condition whose TableName is empty too.
    if (name.empty())
        return nullptr;
    // A condition belongs to an item through its TableName, and the first match wins.
    for (int i = 0; i < linkage.GetLogCondCount(); ++i)
        if (const MEMCELL* cell = linkage.GetLogCond(i); cell && cell->TableName == name)
            return cell;
    return nullptr;
}

} // namespace

// ---- Descriptors ------------------------------------------------------------------------------

int ItemController(const CHmi& hmi, std::string_view address, int type)
{
    // Must outlive text, which may be a view into it once a tag has been looked up.
    std::string resolved;
    const std::string_view text = hmi.LookupTag(address, resolved) ? std::string_view(resolved) : address;
    int kind = kHmiAddrPlc;
    ClassifyHmiAddress(text, kind);
    // An address that is not a PLC address lives in internal memory, whatever controllers the HMI
    // has.
    if (kind != kHmiAddrPlc)
        return 0;
    return hmi.GetControllerCount() > 0 ? hmi.FindAddressController(address, type) : 0;
}

int RowItemController(const CHmi& hmi, std::string_view address, int known)
{
    // Zero is a real answer, internal memory, so only a negative number leads to a lookup: known 0
    // returns 0, known -1 asks ItemController.
    return known >= 0 ? known : ItemController(hmi, address);
}

int TypedRowController(const CHmi* hmi, std::string_view text, int own)
{
    // The row's own controller is kept only for a shared tag, where the text alone does not settle
    // it. Otherwise -1 tells RowItemController to look the address up.
    return hmi && own > 0 && SharedTag(*hmi, text) ? own : -1;
}

const MEMCELL* StoredItem(const CCRpc& linkage, const CHmi& hmi, std::string_view target)
{
    // Both the target and the HMI name must match, since items of different HMIs can carry the
    // same target.
    for (int i = 0; i < linkage.GetLogMemCount(); ++i)
        if (const MEMCELL* cell = linkage.GetLogMem(i); cell && cell->TableName == target && cell->HmiName == hmi.GetName())
            return cell;
    return nullptr;
}

std::string StoredItemGonePart(const CCRpc& linkage, const CHmi& hmi, std::string_view target)
{
    const MEMCELL* cell = StoredItem(linkage, hmi, target);
    // An empty result means either no stored item or no missing controller; callers that must tell
    // these apart check StoredItem first.
    if (!cell)
        return {};
    CHmi::ItemParts parts;
    hmi.ParseDataType(cell->Descriptor, parts, false);
    return hmi.MissingControllerPart(parts.address, 1);
}

int StoredItemController(const CCRpc& linkage, const CHmi& hmi, std::string_view target)
{
    const MEMCELL* cell = StoredItem(linkage, hmi, target);
    // Four outcomes: -1 for no stored item, kGoneController when its controller is missing, 0 for
    // internal memory, else the controller's number. The -1 can go straight into RowItemController
    // as "not known".
    if (!cell)
        return -1;
    if (!StoredItemGonePart(linkage, hmi, target).empty())
        return kGoneController;
    CHmi::ItemParts parts;
    const int controller = hmi.ParseDataType(cell->Descriptor, parts, false);
    // The parsed number counts only for a PLC address; an internal one gives 0 whatever the parse
    // returned.
    return ItemController(hmi, parts.address) == 0 ? 0 : controller;
}

std::string ItemControllerName(const CHmi& hmi, int controller)
{
    if (controller == 0)
        return RecipeConditionModel::kInternalMemory;
    std::string name;
    // Numbers count from 1 but the HMI's list from 0, so controller 2 is entry 1.
    hmi.GetControllerInfo(controller - 1, CHmi::kInfoControllerName, name);
    return name;
}

ItemAddressSize CheckItemWordAddress(const CHmi& hmi, std::string& address, int& controller)
{
    // These items are read by a run: the run's own rule.
    std::string word = address;
    // The check may rewrite both arguments, so it works on copies and the caller's values change
    // only when the word test passes.
    int wordController = controller;
    if (CheckRunAddress(hmi, nullptr, word, wordController, 1)) {
        address = word;
        controller = wordController;
        return ItemAddressSize::kWord;
    }
    // The bit test starts again from the caller's values and only sorts the failure: a bit address
    // is reported, but its checked form is not handed back.
    std::string bit = address;
    int bitController = controller;
    return CheckRunAddress(hmi, nullptr, bit, bitController, 0) ? ItemAddressSize::kBit : ItemAddressSize::kNeither;
}

int CheckedItemAddress(const CHmi& hmi, std::string& address, int known)
{
    // What was checked is what is stored: "1#1@D100" is 1@D100 of the controller on port 1, never
    // a second controller part behind the one the descriptor puts in front.
    int controller = RowItemController(hmi, address, known);
    // The verdict is dropped on purpose: an address that fails the word test keeps its text and
    // the controller found above.
    CheckItemWordAddress(hmi, address, controller);
    return controller;
}

std::string ItemMemoryDescriptor(const CHmi& hmi, int controller, std::string_view address, int words,
                                 std::string_view format)
{
    // The shape is name:size[format|address], with the controller part put in by ItemAddressPart.
    return hmi.GetName() + ":" + ItemSizeText(false, words) + "[" + std::string(format) + "|" +
           ItemAddressPart(hmi, controller, address) + "]";
}

void AddItemMemory(CCRpc& linkage, const CHmi& hmi, int controller, std::string_view address, int words,
                   std::string_view format, std::string_view target, int targetIndex)
{
    auto cell = std::make_unique<MEMCELL>();
    cell->HmiName = hmi.GetName();
    cell->Descriptor = ItemMemoryDescriptor(hmi, controller, address, words, format);
    cell->TableName = target;
    cell->TargetIndex = targetIndex;
    // The linkage takes ownership; cell is null after the move.
    linkage.AddLogMem(std::move(cell));
}

// ---- The page ---------------------------------------------------------------------------------

RecipeConditionModel::RecipeConditionModel(TextSource texts) : m_texts(std::move(texts)) {}

std::string RecipeConditionModel::Text(int id) const
{
    // A source that is set replaces the built-in table, and an empty answer from either goes on to
    // Fallback.
    std::string text = m_texts ? m_texts(id) : std::string(BuiltInText(id));
    return text.empty() ? Fallback(id) : text;
}

int RecipeConditionModel::PeriodOf(std::string_view text)
{
    // Store reads 0 as "no period in this text".
    return ConditionPageModel::PositivePeriodMs(text);
}

RecipeConditionRow RecipeConditionModel::RowOf(const std::string& name, int trgMethod, int scanTime, bool import) const
{
    RecipeConditionRow row;
    row.name = name;
    row.import = import;
    // A trigger row needs the trigger bit, a condition under the item's name and that condition's
    // HMI. If one is lacking, the item falls through to the periodic form below. The caller must
    // have checked m_linkage.
    if (trgMethod & kRecipeTrigger) {
        const MEMCELL* cell = FindCondition(*m_linkage, name);
        const CHmi* hmi = cell ? m_linkage->FindHmi(cell->HmiName) : nullptr;
        CHmi::ItemParts parts;
        if (hmi) {
            const int controller = hmi->ParseDataType(cell->Descriptor, parts, true);
            row.trigger = true;
            row.hmi = hmi->GetName();
            row.detail = parts.address;
            // The engine reads the edge in any case; the drop list has one spelling.
            row.format = SameNoCase(parts.format, kFalling) ? kFalling : kRising;
            // The controller the stored item names, not the first one that takes the text.
            row.controllerNumber = ItemController(*hmi, parts.address, 0) == 0 ? 0 : controller;
            row.controller = ItemControllerName(*hmi, row.controllerNumber);
            return row;
        }
    }
    // A triggered item whose condition is gone runs on its period: shown as one, never as an empty
    // period the store would take for 0 ms.
    row.hmi = row.format = row.controller = kNotApplicable;
    // The floor is applied before the cast, so a negative scan time cannot turn into a huge
    // unsigned one.
    row.detail = FormatDuration(static_cast<uint32_t>(std::max(scanTime, kMinScanMs)));
    return row;
}

void RecipeConditionModel::Load()
{
    m_rows.clear();
    if (!m_linkage)
        return;
    // Only items with Usage 1 get a row, imports before exports, so a row's index is not an item's
    // index.
    for (int i = 0; i < m_linkage->GetImportCount(); ++i)
        if (const CRecipeImportItem* item = m_linkage->GetImportItem(i); item && item->Usage == 1)
            m_rows.push_back(RowOf(item->Name, item->TrgMethod, item->ScanTime, true));
    for (int i = 0; i < m_linkage->GetExportCount(); ++i)
        if (const CRecipeExportItem* item = m_linkage->GetExportItem(i); item && item->Usage == 1)
            m_rows.push_back(RowOf(item->Name, item->TrgMethod, item->ScanTime, false));
}

void RecipeConditionModel::SetType(int index, bool trigger)
{
    if (index < 0 || index >= static_cast<int>(m_rows.size()))
        return;
    // The row is reset even when it already has this type, so an address or period entered before
    // is lost.
    RecipeConditionRow& row = m_rows[static_cast<size_t>(index)];
    row.trigger = trigger;
    if (trigger) {
        const CHmi* first = m_linkage && m_linkage->GetHmiCount() > 0 ? m_linkage->GetHmi(0) : nullptr;
        row.hmi = first ? first->GetName() : std::string();
        // Validate refuses this marker and Store skips it, so a new trigger row needs an address
        // before it counts.
        row.detail = kNone;
        row.format = kRising;
        row.controller.clear();
        row.controllerNumber = 0;
    } else {
        row.hmi = row.format = row.controller = kNotApplicable;
        row.detail = "5s";
    }
}

bool RecipeConditionModel::ResolveBit(const CHmi& hmi, const std::string& address, std::string& normal,
                                      int& controller, bool& word) const
{
    word = false;
    // controller goes in and out: a positive number is kept, while 0 or less is looked up from the
    // address.
    const int given = controller;
    controller = given > 0 ? given : ItemController(hmi, address, 0);
    normal = address;
    // A trigger is a bit the run reads: the run's own rule.
    if (CheckRunAddress(hmi, nullptr, normal, controller, 0))
        return true;
    // The word test starts from the original text, not from what the bit test left. word can be
    // true only when the method returns false, which lets callers choose the right message.
    std::string asWord = address;
    int wordController = given > 0 ? given : ItemController(hmi, address, 1);
    word = CheckRunAddress(hmi, nullptr, asWord, wordController, 1);
    return false;
}

bool RecipeConditionModel::SetTriggerAddress(int index, const std::string& address, int controller)
{
    if (!m_linkage || index < 0 || index >= static_cast<int>(m_rows.size()))
        return false;
    RecipeConditionRow& row = m_rows[static_cast<size_t>(index)];
    const CHmi* hmi = m_linkage->FindHmi(row.hmi);
    if (!hmi)
        return false;
    std::string normal;
    bool word = false;
    // Only a word address is refused here. One that is neither bit nor word still goes into the
    // row, and Validate reports it.
    if (!ResolveBit(*hmi, address, normal, controller, word) && word) {
        platform::Ui().ShowMessage(FormatText(Text(kWordTriggerText), {address}), "Telvium", platform::kMbIconError);
        return false;
    }
    row.detail = word ? address : normal;
    row.controllerNumber = controller;
    row.controller = ItemControllerName(*hmi, controller);
    m_linkage->SetModified(1);
    return true;
}

void RecipeConditionModel::TakeTypedTrigger(int index, const std::string& text)
{
    if (!m_linkage || index < 0 || index >= static_cast<int>(m_rows.size()))
        return;
    RecipeConditionRow& row = m_rows[static_cast<size_t>(index)];
    // Unchanged text returns early; otherwise just leaving the cell would drop the controller the
    // user picked.
    if (!row.trigger || text == row.detail)
        return;
    // Saved before the reset below, because TypedRowController may hand it back.
    const int own = row.controllerNumber;
    row.detail = text;
    row.controllerNumber = 0;
    row.controller.clear();
    const CHmi* hmi = m_linkage->FindHmi(row.hmi);
    // In these cases the text stays as typed with no controller, and judging it is left to
    // Validate.
    if (!hmi || text.empty() || SameNoCase(text, kNone) || !hmi->MissingControllerPart(text, 0).empty())
        return;
    std::string normal;
    bool word = false;
    // With own 2, a shared tag gives 2; other text gives -1, raised to 0, which makes ResolveBit
    // look the controller up.
    int controller = std::max(TypedRowController(hmi, text, own), 0);
    // Only the controller is used. The row keeps the user's spelling, and the result is ignored
    // because typing shows no message.
    ResolveBit(*hmi, text, normal, controller, word);
    row.controllerNumber = controller;
    row.controller = ItemControllerName(*hmi, controller);
}

bool RecipeConditionModel::Validate(int* faultRow) const
{
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const RecipeConditionRow& row = m_rows[i];
        // Stops at the first bad row. faultRow is written only then, so on success it keeps the
        // caller's value.
        auto refuse = [&](const std::string& text, const char* caption) {
            platform::Ui().ShowMessage(text, caption, platform::kMbIconError);
            if (faultRow)
                *faultRow = static_cast<int>(i);
            return false;
        };
        if (!row.trigger)
            continue;
        const CHmi* hmi = m_linkage ? m_linkage->FindHmi(row.hmi) : nullptr;
        // Store skips a row without its HMI too, so it does not block the page.
        if (!hmi)
            continue;
        if (SameNoCase(row.detail, kNone))
            return refuse(Text(kEmptyAddressText), "Error");
        // Asked before the address test, so a missing controller gets its own message instead of
        // "incorrect".
        if (const std::string missing = MissingControllerText(*hmi, row.name, row.detail, 0); !missing.empty())
            return refuse(missing, "Error");
        std::string normal;
        int controller = row.controllerNumber;
        bool word = false;
        // An empty address never reaches ResolveBit, so word stays false and the "incorrect" text
        // is shown.
        if (row.detail.empty() || !ResolveBit(*hmi, row.detail, normal, controller, word))
            return refuse(word ? FormatText(Text(kWordTriggerText), {row.detail})
                               : FormatText(kIncorrectAddressText, {row.detail}),
                          word ? "Telvium" : "Error");
    }
    return true;
}

void RecipeConditionModel::Store()
{
    if (!m_linkage)
        return;
    // The conditions are rebuilt from the rows alone, so Load must have run on this linkage; with
    // no rows, none would be put back.
    m_linkage->RemoveAllLogCond();
    for (const RecipeConditionRow& row : m_rows) {
        if (row.trigger) {
            const CHmi* hmi = m_linkage->FindHmi(row.hmi);
            // Such a row gets no condition, and its schedule is left as it was.
            if (!hmi || SameNoCase(row.detail, kNone) || row.detail.empty())
                continue;
            m_linkage->SetItemSchedule(row.name, kRecipeTrigger, 5000);
            // Kept on the controller it was loaded or picked on.
            std::string normal;
            int controller = row.controllerNumber;
            bool word = false;
            // The row may hold the text as typed, so its normal form is worked out again here; a
            // stored 0 has the controller looked up.
            ResolveBit(*hmi, row.detail, normal, controller, word);
            auto cell = std::make_unique<MEMCELL>();
            cell->HmiName = hmi->GetName();
            cell->Descriptor = ConditionItemDescriptor(hmi->GetName(), 'B', row.format,
                                                       ItemAddressPart(*hmi, controller, normal), "");
            cell->TableName = row.name;
            m_linkage->AddLogCond(std::move(cell));
            continue;
        }
        // A text that names no period keeps the item's own; none runs faster than the floor.
        int period = PeriodOf(row.detail);
        if (period == 0) {
            // The period test in both loop heads ends the search at the first item of that name
            // with a non-zero time. Unreadable text on an item with ScanTime 2000 therefore keeps
            // 2000.
            for (int i = 0; i < m_linkage->GetImportCount() && period == 0; ++i)
                if (const auto* item = m_linkage->GetImportItem(i); item && item->Name == row.name)
                    period = item->ScanTime;
            for (int i = 0; i < m_linkage->GetExportCount() && period == 0; ++i)
                if (const auto* item = m_linkage->GetExportItem(i); item && item->Name == row.name)
                    period = item->ScanTime;
        }
        // If no item gave a period either, the 0 is raised to kMinScanMs.
        m_linkage->SetItemSchedule(row.name, kRecipePeriodic, std::max(period, kMinScanMs));
    }
}

std::string RecipeConditionModel::ControllerCell(const RecipeConditionRow& row) const
{
    return ControllerCellText(m_linkage, row.hmi, row.controllerNumber, row.detail, 0, row.controller);
}
