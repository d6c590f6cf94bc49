/*
 * Edits an alarm linkage's statements in working copies and writes them back as sets plus log
 * conditions. Load copies the sets by HMI index and recovers the controller numbers; the row
 * methods then change the copy of the selected tab, and Validate and Apply walk the enabled
 * statements through EachEnabled. A statement whose stored controller is missing sits in m_gone,
 * which Load fills, Delete renumbers, ApplyAddress clears, and Validate and Apply consult.
 * SetLinkage has to be followed by Load. Apply does not check addresses itself, so Validate has to
 * run before it.
 */
#include "ui/pages/alarm_statement_model.h"

#include <algorithm>
#include <set>
#include <memory>

#include "core/hmi_address.h"
#include "core/text_table.h"
#include "hmi/hmi.h"
#include "linkages/alarm/ad_rpc.h"
#include "platform/ui_hooks.h"
#include "ui/pages/address_entry_model.h"
#include "ui/pages/recipe_condition_model.h"

namespace {

// Address-entry mode words: which kinds the dialog offers for a row.
constexpr uint32_t kModeNewInternal = 0xFC00002C;
constexpr uint32_t kModeNewPlc = 0xFB000023;
constexpr uint32_t kModeWord = AddressEntryModel::kWordReadMode;
constexpr uint32_t kModeBit = AddressEntryModel::kBitReadMode;
// What a row shows for a statement field left empty (a statement added but never edited).
constexpr const char* kShownFormat = "Unsigned";
constexpr const char* kShownOperator = "=";
constexpr const char* kShownValue = "0";

// Setting bit 0x20 folds ASCII upper case to lower, so "None", "NONE" and "none" match. The size
// test comes first and keeps the four index reads in range.
bool IsNone(std::string_view text)
{
    return text.size() == 4 && (text[0] | 0x20) == 'n' && (text[1] | 0x20) == 'o' && (text[2] | 0x20) == 'n' &&
           (text[3] | 0x20) == 'e';
}

std::string OperatorOptions()
{
    std::string options;
    for (std::string_view op : CCRpc::kOperators) {
        // The separator goes in once something is there, so "=" and "!=" would join to "=|!=" with
        // no '|' at either end.
        if (!options.empty())
            options += '|';
        options += op;
    }
    return options;
}

} // namespace

AlarmStatementModel::AlarmStatementModel(TextSource texts) : m_texts(std::move(texts)) {}

// An empty TextSource is allowed: the built-in texts answer then.
std::string AlarmStatementModel::Text(int id) const
{
    return m_texts ? m_texts(id) : std::string(BuiltInText(id));
}

// Copies already held stay as they are: until Load runs they belong to the previous linkage, while
// HmiOf already asks the new one.
void AlarmStatementModel::SetLinkage(CADRpc* linkage)
{
    m_linkage = linkage;
    m_tab = 0;
    m_language = 0;
}

// Rebuilds the copies from the linkage, so edits not yet applied are dropped. Controller numbers
// are then recovered in two passes: from the log conditions first, then from the read items of
// statements that no condition covers.
void AlarmStatementModel::Load()
{
    m_sets.clear();
    m_stamp.clear();
    m_gone.clear();
    m_tab = 0;
    m_language = 0;
    if (!m_linkage)
        return;
    // One copy per HMI, whatever the set list holds: copy i is always HMI i's.
    m_linkage->AlignAlarmsets();
    for (int i = 0; i < m_linkage->GetHmiCount(); ++i) {
        const CAlarmset* set = m_linkage->GetAlarmset(i);
        // A missing set becomes an empty one, because m_sets and m_stamp must keep the length of
        // the HMI list for one tab index to fit all three.
        m_sets.push_back(set ? *set : CAlarmset());
        m_stamp.push_back(m_linkage->GetHmi(i));
    }
    // The set keeps a controller's name, and the number a statement was stored with is the one its
    // condition (or, stored disabled, its read item) reads through.
    auto take = [&](int i, int j, std::string_view address, const std::string& descriptor) {
        const CHmi* hmi = HmiOf(i);
        ALARMSTATEMENT* s = hmi ? m_sets[static_cast<size_t>(i)].GetStatement(j) : nullptr;
        if (!s)
            return;
        // The lookup is asked for one of two types, so a double word (MemSize 2) goes in as 1,
        // like a word.
        const int type = s->MemSize != 0 ? 1 : 0;
        const int controller = hmi->FindAddressController(address, type);
        if (controller == 0) {
            // No controller of this name is taken in its place.
            m_gone[{i, j}] = {hmi->MissingControllerPart(address, type), descriptor};
            return;
        }
        // The number is taken over only if the controller found bears the name kept in the set;
        // otherwise ControllerNo stays as it was and StatementController decides later.
        if (const CONTROLLERENTRY* entry = hmi->FindController(controller - 1);
            entry && entry->ControllerName == s->Controller)
            s->ControllerNo = controller;
    };
    // Statements covered by a condition, by (tab, index). The read-item pass skips them, so a
    // differing read item cannot override the condition.
    std::set<std::pair<int, int>> conditioned;
    for (int c = 0; c < m_linkage->GetLogCondCount(); ++c) {
        const MEMCELL* cell = m_linkage->GetLogCond(c);
        for (int i = 0; cell && i < TabCount(); ++i) {
            const CHmi* hmi = HmiOf(i);
            // In "HMI1:W[D100|Unsigned]=0" open is 6 and bar is 11, so the address taken is
            // substr(7, 4), "D100". Without a '[' the search for '|' starts at npos and fails too.
            const size_t open = cell->Descriptor.find('[');
            const size_t bar = cell->Descriptor.find('|', open);
            if (!hmi || hmi->GetName() != cell->HmiName || open == std::string::npos || bar == std::string::npos)
                continue;
            conditioned.insert({i, cell->TargetIndex});
            take(i, cell->TargetIndex, std::string_view(cell->Descriptor).substr(open + 1, bar - open - 1),
                 cell->Descriptor);
        }
    }
    // A read item has no condition text to keep, so a gone controller found here is recorded with
    // an empty descriptor.
    for (int i = 0; i < TabCount(); ++i) {
        CAlarmset& set = m_sets[static_cast<size_t>(i)];
        for (int j = 0; j < set.GetStatementCount(); ++j)
            if (const ALARMSTATEMENT* s = set.GetStatement(j); !s->ReadItem.empty() && !conditioned.count({i, j}))
                take(i, j, s->ReadItem, {});
    }
}

// Compares HMI pointers position by position, so a replaced or reordered HMI makes the copies
// outdated even when the count is unchanged.
bool AlarmStatementModel::IsCurrent() const
{
    if (!m_linkage || static_cast<int>(m_stamp.size()) != m_linkage->GetHmiCount())
        return false;
    for (size_t i = 0; i < m_stamp.size(); ++i)
        if (m_stamp[i] != m_linkage->GetHmi(static_cast<int>(i)))
            return false;
    return true;
}

// The index is bounded by the copies, but the HMI comes from the linkage as it is now, so callers
// test the result for null even for a tab that has a copy.
const CHmi* AlarmStatementModel::HmiOf(int tab) const
{
    return m_linkage && tab >= 0 && tab < TabCount() ? m_linkage->GetHmi(tab) : nullptr;
}

const CHmi* AlarmStatementModel::TabHmi() const
{
    return HmiOf(m_tab);
}

std::string AlarmStatementModel::TabName(int tab) const
{
    const CHmi* hmi = HmiOf(tab);
    return hmi && !hmi->GetName().empty() ? hmi->GetName() : std::string("Unknown");
}

bool AlarmStatementModel::SelectTab(int tab)
{
    if (!HmiOf(tab))
        return false;
    m_tab = tab;
    // The language index belongs to the HMI shown, and another HMI may have fewer languages.
    m_language = 0;
    return true;
}

std::vector<std::string> AlarmStatementModel::Languages() const
{
    std::vector<std::string> names;
    // A language without a name still adds an entry, since the entry's position is the index used
    // for the subjects.
    if (const CHmi* hmi = TabHmi())
        for (int j = 0; j < hmi->GetLanguageCount(); ++j)
            names.push_back(hmi->GetLanguageName(j) ? *hmi->GetLanguageName(j) : std::string());
    if (names.empty())
        names.emplace_back(kDefaultLanguage);
    return names;
}

bool AlarmStatementModel::LanguagesEnabled() const
{
    const CHmi* hmi = TabHmi();
    return hmi && hmi->GetLanguageCount() > 0;
}

// An HMI without languages still offers the one entry "Default", so index 0 is accepted there and
// 1 is refused.
bool AlarmStatementModel::SelectLanguage(int language)
{
    if (language < 0 || !Current() || language >= static_cast<int>(Languages().size()))
        return false;
    m_language = language;
    return true;
}

CAlarmset* AlarmStatementModel::Current()
{
    return m_tab >= 0 && m_tab < TabCount() ? &m_sets[static_cast<size_t>(m_tab)] : nullptr;
}

const CAlarmset* AlarmStatementModel::Current() const
{
    return m_tab >= 0 && m_tab < TabCount() ? &m_sets[static_cast<size_t>(m_tab)] : nullptr;
}

const CAlarmset* AlarmStatementModel::WorkingCopy(int tab) const
{
    return tab >= 0 && tab < TabCount() ? &m_sets[static_cast<size_t>(tab)] : nullptr;
}

const ALARMSTATEMENT* AlarmStatementModel::Statement(int row) const
{
    const CAlarmset* set = Current();
    return set ? set->GetStatement(row) : nullptr;
}

int AlarmStatementModel::RowCount() const
{
    const CAlarmset* set = Current();
    return set ? set->GetStatementCount() : 0;
}

// The address is tested before MemSize: a row without an address is kNoKind whatever its MemSize,
// so ApplyAddress sees the first address as a change of kind and sets the defaults.
int AlarmStatementModel::RowKind(int row) const
{
    const ALARMSTATEMENT* s = Statement(row);
    if (!s || IsNone(s->Address) || s->Address.empty())
        return kNoKind;
    return KindOf(s->MemSize);
}

// The limits are those of a 16-bit word: four decimal digits for BCD, two's complement for Signed.
// Hex, Unsigned and an unknown format share 0 to 65535.
std::string AlarmStatementModel::ValueRange(std::string_view format)
{
    if (format == "BCD")
        return "0|9999|1|0";
    if (format == "Signed")
        return "-32768|32767|1|0";
    return "0|65535|1|0";
}

// Builds the display and leaves the statement untouched: the defaults shown for empty fields are
// not written back here. An unknown row gives a default AlarmRow.
AlarmRow AlarmStatementModel::Row(int row) const
{
    AlarmRow out;
    const ALARMSTATEMENT* s = Statement(row);
    if (!s)
        return out;
    out.active = s->Enable == 1;
    out.address = s->Address.empty() ? std::string(kNone) : s->Address;
    const size_t language = static_cast<size_t>(m_language);
    // A statement may hold fewer subjects than the HMI has languages; a missing one shows as
    // empty.
    out.subject = language < s->Subjects.size() ? s->Subjects[language] : std::string();
    out.format = s->Format.empty() ? std::string(kShownFormat) : s->Format;
    out.op = s->Operator.empty() ? std::string(kShownOperator) : s->Operator;
    out.value = s->Value.empty() ? std::string(kShownValue) : s->Value;
    out.mailTo = s->Notify.empty() ? std::string() : s->Notify[kNotifyTo];
    out.formatOptions = kWordFormats;
    out.operatorOptions = OperatorOptions();
    out.valueRange = ValueRange(out.format);
    const int kind = RowKind(row);
    // Without an address the word options set above stay in place, and the row value marks the
    // missing kind.
    if (kind == kNoKind) {
        out.rowValue = AlarmRow::AlarmRowKindNone();
        return out;
    }
    const CHmi* hmi = TabHmi();
    // Kind in the high half, controller in the low half: a word on controller 2 gives 0x00010002,
    // a bit on internal memory gives 0.
    out.rowValue = (static_cast<uint32_t>(kind) << 16) |
                   static_cast<uint32_t>(hmi ? StatementController(*hmi, *s) : 0);
    if (kind == kBit) {
        out.formatOptions = kBitFormats;
        out.operatorOptions = kBitOperators;
        out.valueRange = "0|1|1|0";
        // An edge has nothing to compare with, so operator and value are blanked and locked even
        // if the statement still holds some.
        if (out.format != "Level") {
            out.compareEditable = false;
            out.op.clear();
            out.value.clear();
        }
    }
    return out;
}

// The row's kind and controller are not among the cells; they change through ApplyAddress. The
// subject goes to the language shown and leaves the other languages alone.
void AlarmStatementModel::StoreRow(int row, bool active, std::string_view address, std::string_view subject,
                                   std::string_view format, std::string_view op, std::string_view value,
                                   std::string_view mailTo)
{
    CAlarmset* set = Current();
    if (!set || !set->GetStatement(row))
        return;
    set->SetEnable(row, active ? 1 : 0);
    set->SetAddress(row, address);
    set->SetSubject(row, m_language, subject);
    set->SetFormat(row, format);
    // An edge statement's comparison cells are locked and empty: it keeps none.
    set->SetOperator(row, op);
    set->SetValue(row, value);
    set->SetNotify(row, kNotifyTo, mailTo);
}

AlarmStatementModel::AddResult AlarmStatementModel::Add()
{
    CAlarmset* set = Current();
    const CHmi* hmi = TabHmi();
    if (!set || !hmi)
        return AddResult::kNoTab;
    // Both refusals come before the set is touched, so a refused Add leaves it and the modified
    // mark unchanged.
    if (set->GetStatementCount() >= CADRpc::kMaxStatements) {
        platform::Ui().ShowMessage(kTooManyText, "Warning", platform::kMbIconWarning);
        return AddResult::kTooMany;
    }
    if (hmi->GetLanguageCount() == 0) {
        platform::Ui().ShowMessage(kNoLanguageText, "Warning", platform::kMbIconWarning);
        return AddResult::kNoLanguage;
    }
    // One empty subject per language gives each language index its place; the check above makes
    // sure there is at least one.
    const std::vector<std::string> subjects(static_cast<size_t>(hmi->GetLanguageCount()));
    const std::vector<std::string> notify(kNotifyListCount);
    set->AddStatement(kNone, 1, "Unsigned", "=", "0", "", subjects, notify, 1);
    if (m_linkage)
        m_linkage->SetModified(1);
    return AddResult::kAdded;
}

bool AlarmStatementModel::Delete(int row)
{
    CAlarmset* set = Current();
    if (!set || !set->GetStatement(row))
        return false;
    if (platform::Ui().ShowMessage(Text(kDeleteQuestionText), "Delete", platform::kMbYesNo | platform::kMbIconQuestion) !=
        platform::kIdYes)
        return false;
    set->RemoveStatement(row);
    // The statements after it move up one: their kept conditions go with them.
    std::map<std::pair<int, int>, GoneController> gone;
    // Entries of other tabs and of earlier rows keep their key, the deleted row's entry is dropped
    // and later ones shift: deleting row 2 on tab 0 turns (0, 5) into (0, 4). Map keys are const,
    // hence the new map.
    for (auto& [key, kept] : m_gone)
        if (key.first != m_tab || key.second < row)
            gone.emplace(key, std::move(kept));
        else if (key.second > row)
            gone.emplace(std::make_pair(key.first, key.second - 1), std::move(kept));
    m_gone = std::move(gone);
    if (m_linkage)
        m_linkage->SetModified(1);
    return true;
}

// Numbers are one-based list positions, which leaves 0 for internal memory and for a name not
// found. With two controllers of one name the first wins, which is why StatementController comes
// here last.
int AlarmStatementModel::ControllerNumber(const CHmi& hmi, std::string_view controller)
{
    if (controller == kInternalMemory)
        return 0;
    for (int c = 0; c < hmi.GetControllerCount(); ++c)
        if (const CONTROLLERENTRY* entry = hmi.FindController(c); entry && entry->ControllerName == controller)
            return c + 1;
    return 0;
}

int AlarmStatementModel::StatementController(const CHmi& hmi, const ALARMSTATEMENT& s)
{
    // A changed controller list can put another controller at the stored position, so the number
    // counts only while the name matches: number 2 stored with the name B is passed over once the
    // second entry is called A.
    if (s.ControllerNo > 0)
        if (const CONTROLLERENTRY* entry = hmi.FindController(s.ControllerNo - 1);
            entry && entry->ControllerName == s.Controller)
            return s.ControllerNo;
    // A tag names its controller's port.
    if (const int tagged = TagController(hmi, s); tagged > 0)
        return tagged;
    return ControllerNumber(hmi, s.Controller);
}

// An address the lookup does not report as a tag gives 0 at once. The controller found must also
// bear the statement's name, so a tag moved to a differently named controller is not followed.
int AlarmStatementModel::TagController(const CHmi& hmi, const ALARMSTATEMENT& s)
{
    std::string tagAddress;
    if (hmi.LookupTag(s.Address, tagAddress) != 1)
        return 0;
    const int controller = hmi.FindAddressController(s.Address, s.MemSize != 0 ? 1 : 0);
    const CONTROLLERENTRY* entry = controller > 0 ? hmi.FindController(controller - 1) : nullptr;
    return entry && entry->ControllerName == s.Controller ? controller : 0;
}

// The first two tests mirror StatementController and must stay in step with it. After them the
// name is counted: borne twice it is ambiguous, while a name borne by none also returns true and
// leaves the verdict to the address check in Validate.
bool AlarmStatementModel::ControllerKnown(const CHmi& hmi, const ALARMSTATEMENT& s)
{
    if (s.ControllerNo > 0)
        if (const CONTROLLERENTRY* entry = hmi.FindController(s.ControllerNo - 1);
            entry && entry->ControllerName == s.Controller)
            return true;
    if (TagController(hmi, s) > 0)
        return true;
    int named = 0;
    for (int c = 0; c < hmi.GetControllerCount(); ++c)
        if (const CONTROLLERENTRY* entry = hmi.FindController(c); entry && entry->ControllerName == s.Controller)
            ++named;
    return named <= 1;
}

// A number without an entry gives an empty text, which stays distinct from internal memory.
std::string AlarmStatementModel::ControllerText(const CHmi& hmi, int number)
{
    if (number <= 0)
        return kInternalMemory;
    const CONTROLLERENTRY* entry = hmi.FindController(number - 1);
    return entry ? entry->ControllerName : std::string();
}

AlarmAddressQuestion AlarmStatementModel::AddressQuestion(int row) const
{
    AlarmAddressQuestion question;
    const ALARMSTATEMENT* s = Statement(row);
    const CHmi* hmi = TabHmi();
    if (!s || !hmi)
        return question;
    // A tag is given to the dialog as the tag, as every page gives it: opened on the tag's own
    // address text it would judge an address the row never holds.
    question.address = s->Address.empty() ? std::string(kNone) : s->Address;
    if (IsNone(s->Address) || s->Address.empty())
    {
        int kind = 0;
        ClassifyHmiAddress(question.address, kind);
        question.mode = kind == kHmiAddrPlc ? kModeNewPlc : kModeNewInternal;
    }
    else
        question.mode = s->MemSize == 1 ? kModeWord : kModeBit;
    question.controller = StatementController(*hmi, *s);
    return question;
}

// The HMI is set even when the result is false, so the request is usable only after true.
bool AlarmStatementModel::PrepareEdit(int row, AddressEntryRequest& request) const
{
    request.hmi = TabHmi();
    if (!request.hmi || !Statement(row))
        return false;
    const AlarmAddressQuestion question = AddressQuestion(row);
    request.mode = question.mode;
    request.address = question.address;
    request.controller = question.controller;
    return true;
}

void AlarmStatementModel::ApplyAddress(int row, std::string_view address, bool word, int controller)
{
    CAlarmset* set = Current();
    const CHmi* hmi = TabHmi();
    if (!set || !hmi || !set->GetStatement(row))
        return;
    // Read before MemSize and the address change, since RowKind derives the kind from both.
    const int oldKind = RowKind(row);
    const int newKind = word ? kWord : kBit;
    set->SetMemSize(row, word ? 1 : 0);
    set->SetController(row, ControllerText(*hmi, controller));
    set->GetStatement(row)->ControllerNo = std::max(controller, 0);
    // A picked controller settles the statement: Validate stops refusing it, and Apply builds a
    // new condition instead of using the kept one.
    m_gone.erase({m_tab, row});
    // A value and format of the old kind do not fit the new one. Within one kind they survive:
    // going from D100 to D200 as a word keeps a comparison with 5.
    if (newKind != oldKind) {
        set->SetValue(row, "0");
        if (word) {
            set->SetFormat(row, "Unsigned");
        } else {
            set->SetFormat(row, "Level");
            set->SetOperator(row, "=");
        }
    }
    set->SetAddress(row, address);
    if (m_linkage)
        m_linkage->SetModified(1);
}

// Returns false for a refused text alone; a row that does not exist or cannot be prepared returns
// true with nothing changed.
bool AlarmStatementModel::ApplyTypedAddress(int row, std::string_view text)
{
    CAlarmset* set = Current();
    const ALARMSTATEMENT* statement = set ? set->GetStatement(row) : nullptr;
    if (!statement)
        return true;
    // The dialog's kinds follow the typed text, as they would had the dialog been opened on it.
    const std::string own = statement->Address;
    set->SetAddress(row, text);
    AddressEntryRequest request;
    const bool prepared = PrepareEdit(row, request);
    // Put back before the checks, so a refused text leaves the row's address as it was.
    set->SetAddress(row, own);
    if (!prepared)
        return true;
    if (!request.TakeTypedReadable(text))
        return false;
    ApplyAddress(row, request.result, request.word, request.resultController);
    return true;
}

void AlarmStatementModel::ApplyFormat(int row, std::string_view format)
{
    CAlarmset* set = Current();
    if (!set || !set->GetStatement(row))
        return;
    set->SetFormat(row, format);
    // A level compares, so it starts again at "=" and "0"; an edge keeps neither operator nor
    // value, matching what Row shows.
    if (RowKind(row) == kBit) {
        if (format == "Level") {
            set->SetOperator(row, "=");
            set->SetValue(row, "0");
        } else {
            set->SetOperator(row, "");
            set->SetValue(row, "");
        }
    } else if (format == "BCD" || format == "Signed" || format == "Unsigned" || format == "Hex") {
        // The old value may lie outside the new range: 40000 fits Unsigned but not Signed, whose
        // maximum is 32767.
        set->SetValue(row, "0");
    }
    if (m_linkage)
        m_linkage->SetModified(1);
}

// The texts replace what was there, so an empty one clears its list or the message.
void AlarmStatementModel::ApplyMail(int row, const std::string& to, const std::string& cc, const std::string& bcc,
                                    const std::string& message)
{
    CAlarmset* set = Current();
    if (!set || !set->GetStatement(row))
        return;
    set->SetNotify(row, kNotifyTo, to);
    set->SetNotify(row, kNotifyCc, cc);
    set->SetNotify(row, kNotifyBcc, bcc);
    set->SetMessage(row, message);
    if (m_linkage)
        m_linkage->SetModified(1);
}

// Tabs without an HMI are passed over, and a false from the step ends both loops. Tabs and rows go
// up in order, which makes the fault Validate reports the first one.
bool AlarmStatementModel::EachEnabled(
    const std::function<bool(int, int, const CHmi&, const ALARMSTATEMENT&)>& step) const
{
    for (int i = 0; i < TabCount(); ++i) {
        const CHmi* hmi = HmiOf(i);
        if (!hmi)
            continue;
        const CAlarmset& set = m_sets[static_cast<size_t>(i)];
        for (int j = 0; j < set.GetStatementCount(); ++j) {
            const ALARMSTATEMENT& s = *set.GetStatement(j);
            if (s.Enable == 1 && !step(i, j, *hmi, s))
                return false;
        }
    }
    return true;
}

bool AlarmStatementModel::Validate(Fault* fault) const
{
    if (!m_linkage)
        return true;
    return EachEnabled([&](int i, int j, const CHmi& hmi, const ALARMSTATEMENT& s) {
        // Reported ahead of the address check, because the message names the missing controller
        // part that Load recorded.
        if (const auto gone = m_gone.find({i, j}); gone != m_gone.end()) {
            platform::Ui().ShowMessage(NoControllerText(hmi, std::to_string(j + 1), gone->second.part), "Error",
                                       platform::kMbIconError);
            // Tab and row are zero-based, unlike the item number in the message.
            if (fault)
                *fault = {i, j};
            return false;
        }
        std::string text = s.Address;
        int controller = StatementController(hmi, s);
        // Which of two controllers of one name a statement meant is not known from a set written
        // without its read item: asked again rather than read from the first.
        const bool known = ControllerKnown(hmi, s);
        if (!s.Address.empty() && !IsNone(s.Address) && known &&
            CheckRunAddress(hmi, nullptr, text, controller, s.MemSize))
            return true;
        // Ambiguity gets its own message; the other faults, a missing address included, get the
        // address fault text with the one-based row.
        const std::string message = !known && !s.Address.empty() && !IsNone(s.Address)
                                        ? "Item " + std::to_string(j + 1) + ": HMI " + hmi.GetName() +
                                              " has more than one controller " + s.Controller +
                                              ". Pick its controller again."
                                        : FormatText(Text(kAddressFaultText), {std::to_string(j + 1)});
        platform::Ui().ShowMessage(message, "Error", platform::kMbIconError);
        if (fault)
            *fault = {i, j};
        return false;
    });
}

// Load cuts the address back out between '[' and '|', so both marks must stay where they are. A
// double word is written as W too, and an edge, having no operator or value, ends at ']'.
std::string AlarmStatementModel::Descriptor(const CHmi& hmi, const ALARMSTATEMENT& s)
{
    if (IsNone(s.Address) || s.Address.empty())
        return {};
    const std::string address = ItemAddressPart(hmi, StatementController(hmi, s), s.Address);
    return hmi.GetName() + ":" + (s.MemSize != 0 ? "W" : "B") + "[" + address + "|" + s.Format + "]" + s.Operator +
           s.Value;
}

void AlarmStatementModel::Apply()
{
    if (!m_linkage)
        return;
    // Copies made for another HMI list would put statements on the wrong HMI.
    if (!IsCurrent())
        Load();
    // The conditions are rebuilt from nothing: the old ones go first, or enabled statements would
    // end up with two.
    m_linkage->RemoveAllLogCond();
    EachEnabled([&](int i, int j, const CHmi& hmi, const ALARMSTATEMENT& s) {
        // A condition whose controller is gone is kept as stored until its controller is picked.
        const auto gone = m_gone.find({i, j});
        // An entry recorded from a read item has no kept text, so its descriptor is built from the
        // statement.
        std::string descriptor = gone != m_gone.end() && !gone->second.descriptor.empty() ? gone->second.descriptor
                                                                                          : Descriptor(hmi, s);
        // No address means no condition; returning true moves on to the next statement.
        if (descriptor.empty())
            return true;
        auto cell = std::make_unique<MEMCELL>();
        cell->HmiName = hmi.GetName();
        cell->Descriptor = std::move(descriptor);
        // Together with the HMI name, this index is how Load finds the statement again.
        cell->TargetIndex = j;
        m_linkage->AddLogCond(std::move(cell));
        return true;
    });
    // Every statement, enabled or not, keeps the controller it reads through with the set; one whose
    // controller is gone keeps what it was stored with until picked again.
    for (int i = 0; i < TabCount(); ++i) {
        const CHmi* hmi = HmiOf(i);
        CAlarmset& set = m_sets[static_cast<size_t>(i)];
        for (int j = 0; hmi && j < set.GetStatementCount(); ++j) {
            ALARMSTATEMENT& s = *set.GetStatement(j);
            if (m_gone.count({i, j}))
                continue;
            // For a disabled statement, which gets no condition, this is what the next Load
            // recovers the controller number from. It must be set before the sets are copied
            // below.
            s.ReadItem = IsNone(s.Address) || s.Address.empty()
                             ? std::string()
                             : ItemAddressPart(*hmi, StatementController(*hmi, s), s.Address);
        }
    }
    m_linkage->RemoveAllAlarmsets();
    // The linkage gets copies of its own, so m_sets stays usable for further edits after a store.
    for (const CAlarmset& set : m_sets)
        m_linkage->AddAlarmset(std::make_unique<CAlarmset>(set));
}

// With the name b, an empty list gives "b", and both "a" and "a;" give "a;b". The list is not
// searched, so a name already in it is appended again.
std::string AppendReceiver(std::string_view list, std::string_view name)
{
    std::string out(list);
    if (!out.empty() && out.back() != ';')
        out += ';';
    out += name;
    return out;
}
