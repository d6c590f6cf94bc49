// CAlarmset: the alarm statements of one HMI of an alarm linkage (a watched item, a comparison
// and the mail that goes with it), and ALARMRECORD, one alarm message of the message list.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// Notify lists of a statement, in list order.
enum AlarmNotify : int {
    kNotifyTo = 0,
    kNotifyCc = 1,
    kNotifyBcc = 2,
    kNotifyListCount = 3,
};

struct ALARMSTATEMENT {
    uint8_t MemSize = 1;                // 0 bit, 2 double word, anything else a word
    std::string Address{"None"};
    std::string Format{"Unsigned"};     // word: BCD, Signed, Unsigned, Hex; bit: Level, Rising edge, Falling edge
    std::string Operator{"="};
    std::string Value{"0"};
    std::string Controller;             // "Internal Memory" or the controller's ControllerName
    // The controller's number, where known: two controllers of one model share the name. Not
    // written with the set; 0 leaves it to the name.
    int ControllerNo = 0;
    // The address with the controller part the statement reads through ("2#1@D100"), written with
    // the set: a statement stored disabled has no condition, and this keeps which of two
    // controllers of one name was picked. Empty: not known.
    std::string ReadItem;
    int32_t Enable = 1;                 // only 1 is active
    std::vector<std::string> Subjects;  // one per language of the set's HMI
    std::vector<std::string> Notify;    // To, Cc, Bcc: ';'-separated address-book names
    std::string Message;
};

class CAlarmset {
public:
    CAlarmset() = default;
    // A field-by-field copy of every statement; the copy shares nothing with the source.
    CAlarmset(const CAlarmset&) = default;
    CAlarmset& operator=(const CAlarmset&) = default;
    ~CAlarmset() { RemoveAllStatements(); }

    // Appends a statement with an empty message. 1, or 0 (nothing added) when the subject list
    // or the notify list is empty.
    int AddStatement(std::string_view address, uint8_t memSize, std::string_view format, std::string_view op,
                     std::string_view value, std::string_view controller, const std::vector<std::string>& subjects,
                     const std::vector<std::string>& notify, int32_t enable);
    // 1, or 0 when there is no statement i.
    int RemoveStatement(int i);
    void RemoveAllStatements() { m_statements.clear(); }
    int GetStatementCount() const { return static_cast<int>(m_statements.size()); }
    // nullptr for an index outside the set.
    ALARMSTATEMENT* GetStatement(int i);
    const ALARMSTATEMENT* GetStatement(int i) const;

    // Field accessors. Getters of a missing statement give the memory size 1, the enable flag 0
    // and no text (nullptr); setters of a missing statement do nothing.
    uint8_t GetMemSize(int i) const;
    void SetMemSize(int i, uint8_t size);
    const std::string* GetAddress(int i) const { return TextField(i, &ALARMSTATEMENT::Address); }
    void SetAddress(int i, std::string_view text) { SetTextField(i, &ALARMSTATEMENT::Address, text); }
    const std::string* GetFormat(int i) const { return TextField(i, &ALARMSTATEMENT::Format); }
    void SetFormat(int i, std::string_view text) { SetTextField(i, &ALARMSTATEMENT::Format, text); }
    const std::string* GetOperator(int i) const { return TextField(i, &ALARMSTATEMENT::Operator); }
    void SetOperator(int i, std::string_view text) { SetTextField(i, &ALARMSTATEMENT::Operator, text); }
    const std::string* GetValue(int i) const { return TextField(i, &ALARMSTATEMENT::Value); }
    void SetValue(int i, std::string_view text) { SetTextField(i, &ALARMSTATEMENT::Value, text); }
    const std::string* GetController(int i) const { return TextField(i, &ALARMSTATEMENT::Controller); }
    void SetController(int i, std::string_view text) { SetTextField(i, &ALARMSTATEMENT::Controller, text); }
    int32_t GetEnable(int i) const;
    void SetEnable(int i, int32_t enable);
    const std::string* GetMessage(int i) const { return TextField(i, &ALARMSTATEMENT::Message); }
    void SetMessage(int i, std::string_view text) { SetTextField(i, &ALARMSTATEMENT::Message, text); }

    // The lists keep the length they were made with: an entry past the end is neither given nor
    // set (the setters give 0 then, 1 when they replaced an entry).
    const std::string* GetSubject(int i, int j) const;
    int SetSubject(int i, int j, std::string_view text);
    int GetSubjectCount(int i) const;
    const std::string* GetNotify(int i, int k) const;
    int SetNotify(int i, int k, std::string_view text);
    int GetNotifyCount(int i) const;

private:
    const std::string* TextField(int i, std::string ALARMSTATEMENT::*field) const;
    void SetTextField(int i, std::string ALARMSTATEMENT::*field, std::string_view text);

    std::vector<ALARMSTATEMENT> m_statements;
};

// One alarm message as the message list shows it.
struct ALARMRECORD {
    int Number = 0;
    std::string Text;
    std::time_t Time = 0;
    int32_t State = 0; // 1 raised
    std::vector<std::string> Texts; // one per HMI language

    // nullptr past the end of the list.
    const std::string* GetText(int j) const
    {
        return j >= 0 && j < static_cast<int>(Texts.size()) ? &Texts[static_cast<size_t>(j)] : nullptr;
    }
};
