// The alarm statement page without its window: working copies of an alarm linkage's sets (one
// per HMI tab), the rows of the tab shown in the language chosen, what an address or a format
// choice does to a row, the checks, and the store that writes the sets back with one log
// condition per active statement.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "linkages/alarm/alarm_set.h"

class CADRpc;
class CHmi;
struct AddressEntryRequest;

// What the grid shows of one statement.
struct AlarmRow {
    bool active = true;
    std::string address;
    std::string subject;
    std::string format;
    std::string op;
    std::string value;
    std::string mailTo;
    // The drop lists' options and the value's spin range ("min|max|step|decimals").
    std::string formatOptions;
    std::string operatorOptions;
    std::string valueRange;
    // False for a bit statement on an edge: no comparison.
    bool compareEditable = true;
    // (kind << 16) | controller number; 0xFFFF0000 while the row has no address.
    uint32_t rowValue = AlarmRowKindNone();

    static constexpr uint32_t AlarmRowKindNone() { return 0xFFFF0000u; }
};

// The address-entry dialog's inputs for a row, and its answer.
struct AlarmAddressQuestion {
    uint32_t mode = 0;
    std::string address;
    int controller = 0;
};

class AlarmStatementModel {
public:
    enum Text : int { kDeleteQuestionText = 111, kAddressFaultText = 161 };
    static constexpr const char* kTooManyText = "The alarm detection only support 50 statments !";
    // A language-less HMI has no subject to hold, so its statements could not be stored.
    static constexpr const char* kNoLanguageText =
        "The HMI has no language, so it cannot hold alarm statements. Add languages to its project first.";
    static constexpr const char* kWordFormats = "BCD|Signed|Unsigned|Hex";
    static constexpr const char* kBitFormats = "Level|Rising edge|Falling edge";
    static constexpr const char* kBitOperators = "!=|=";
    static constexpr const char* kInternalMemory = "Internal Memory";
    static constexpr const char* kNone = "None";
    static constexpr const char* kDefaultLanguage = "Default";
    enum Kind : int { kBit = 0, kWord = 1, kDoubleWord = 2, kNoKind = 0xFFFF };
    enum class AddResult { kAdded, kTooMany, kNoLanguage, kNoTab };

    using TextSource = std::function<std::string(int id)>;
    explicit AlarmStatementModel(TextSource texts = {});

    void SetLinkage(CADRpc* linkage);
    CADRpc* Linkage() const { return m_linkage; }
    // Working copies of the linkage's sets, one per HMI; tab 0 and language 0.
    void Load();
    // Whether the copies were made for the linkage's HMI list as it is now.
    bool IsCurrent() const;

    // ---- Tabs and languages -------------------------------------------------------------------
    int TabCount() const { return static_cast<int>(m_sets.size()); }
    std::string TabName(int tab) const;
    int CurrentTab() const { return m_tab; }
    // False for a tab without HMI (nothing changes).
    bool SelectTab(int tab);
    // The combo's entries: the HMI's language names, or "Default" (disabled) without languages.
    std::vector<std::string> Languages() const;
    bool LanguagesEnabled() const;
    int CurrentLanguage() const { return m_language; }
    bool SelectLanguage(int language);

    // ---- Rows of the current tab --------------------------------------------------------------
    int RowCount() const;
    AlarmRow Row(int row) const;
    // The grid's editable cells into the statement (what StoreGrid takes back).
    void StoreRow(int row, bool active, std::string_view address, std::string_view subject, std::string_view format,
                  std::string_view op, std::string_view value, std::string_view mailTo);
    AddResult Add();
    // After the question; false when nothing was deleted.
    bool Delete(int row);

    // The address-entry dialog for a row: the mode, initial address and controller.
    AlarmAddressQuestion AddressQuestion(int row) const;
    // The same as the dialog's request; false without such a row or an HMI.
    bool PrepareEdit(int row, AddressEntryRequest& request) const;
    // The dialog's answer: the address, whether it is a word, its controller number.
    void ApplyAddress(int row, std::string_view address, bool word, int controller);
    // An address typed into a row's cell, read as the dialog would read it and checked as the run
    // reads: false, the row's address kept and the dialog's message shown, when refused.
    bool ApplyTypedAddress(int row, std::string_view text);
    void ApplyFormat(int row, std::string_view format);
    // The mail dialog's texts.
    void ApplyMail(int row, const std::string& to, const std::string& cc, const std::string& bcc,
                   const std::string& message);
    const ALARMSTATEMENT* Statement(int row) const;
    const CAlarmset* WorkingCopy(int tab) const;
    const CHmi* TabHmi() const;

    // ---- Check and store ----------------------------------------------------------------------
    // Every active statement of every tab; the first fault shown (161) with its tab and row.
    struct Fault {
        int tab = -1;
        int row = -1;
    };
    bool Validate(Fault* fault = nullptr) const;
    // The sets and the log conditions into the linkage; marks it modified.
    void Apply();

    // The descriptor of an active statement on an HMI ("HMI1:W[D100|Unsigned]=0"); empty for an
    // address "None".
    static std::string Descriptor(const CHmi& hmi, const ALARMSTATEMENT& statement);
    // Controller number of a statement's controller text on an HMI (0 internal or unknown).
    static int ControllerNumber(const CHmi& hmi, std::string_view controller);
    // The controller a statement reads through: the number it was picked or stored with while
    // that controller still bears its name, else the first controller of the name.
    static int StatementController(const CHmi& hmi, const ALARMSTATEMENT& s);
    // The controller whose port a tag statement's tag names, when it bears the statement's
    // controller name; 0 otherwise.
    static int TagController(const CHmi& hmi, const ALARMSTATEMENT& s);
    // False when the statement's controller name is borne by more than one controller and the
    // number it was picked with is not known.
    static bool ControllerKnown(const CHmi& hmi, const ALARMSTATEMENT& s);
    static std::string ControllerText(const CHmi& hmi, int number);
    static std::string ValueRange(std::string_view format);
    static int KindOf(uint8_t memSize) { return memSize == 0 ? kBit : memSize == 2 ? kDoubleWord : kWord; }

private:
    std::string Text(int id) const;
    CAlarmset* Current();
    const CAlarmset* Current() const;
    const CHmi* HmiOf(int tab) const;
    // `step(tab, index, hmi, statement)` on each enabled statement of a tab with an HMI, until a
    // step returns false; false then.
    bool EachEnabled(const std::function<bool(int, int, const CHmi&, const ALARMSTATEMENT&)>& step) const;
    int RowKind(int row) const;

    TextSource m_texts;
    CADRpc* m_linkage = nullptr;
    std::vector<CAlarmset> m_sets;
    std::vector<const CHmi*> m_stamp;
    // Statements whose stored condition names a controller the HMI no longer has, by (tab,
    // statement): the controller part, and the condition as stored, kept until picked again.
    struct GoneController {
        std::string part;
        std::string descriptor;
    };
    std::map<std::pair<int, int>, GoneController> m_gone;
    int m_tab = 0;
    int m_language = 0;
};

// A receiver list with one more name: ";" goes between when the list is not empty and does not
// end with one already (the same for To, CC and BCC).
std::string AppendReceiver(std::string_view list, std::string_view name);
