// CADRpc: the "[ALARMDETECTION]" section of the project file, and the kind's registration with
// the project reader and run control.
#include <algorithm>
#include <cstdio>

#include "core/settings_text.h"
#include "core/text_helpers.h"
#include "linkages/alarm/ad_rpc.h"

namespace {

// The fewest bytes the writer needs for what a set announces, so that a count can be checked
// against what remains of the text. Every statement is followed by its three notify blocks and
// its message block, each at least an empty text under "AlarmNotifyLen00000-00000=2": 27
// characters, CR LF, the zero unit, CR LF. The language count of a set without statements is
// that of the set's HMI, whose [HMIScheme] section with a block per language
// ("wLanguageNameLen0=2", CR LF, the zero unit, CR LF, at least 23 bytes) follows the sets; a
// set with statements counts the subjects its statements hold, and shows them in its own blocks.
constexpr long long kShortestStatement = (27 + 2 + 2 + 2) * (kNotifyListCount + 1);
constexpr long long kShortestLanguage = 19 + 2 + 2;

// The list index of a "Len" key: the number in its last five characters.
int ListIndex(std::string_view key)
{
    return TextToInt(key.size() >= 5 ? key.substr(key.size() - 5) : key);
}

// The keys numbered by statement and by language.
std::string PairKey(const char* format, int first, int second)
{
    char key[64];
    std::snprintf(key, sizeof key, format, first, second);
    return key;
}

} // namespace

void CADRpc::ReadSetting(TextCursor& cursor, std::string_view key, std::string_view value)
{
    ReadSettingChecked(cursor, key, value);
}

LinkageRead CADRpc::ReadSettingChecked(TextCursor& cursor, std::string_view key, std::string_view value)
{
    CCRpc::ReadSetting(cursor, key, value);
    CAlarmset* set = m_readSet;

    if (key == "MailServerName") {
        m_mailServerName = value;
    } else if (key == "MailServerPort") {
        m_mailServerPort = TextToInt(value);
    } else if (key == "MailUserName") {
        m_mailUserName = value;
    } else if (key == "MailUserPassword") {
        m_mailUserPassword = value;
    } else if (key == "AlarmsetLangCount") {
        // The languages of every set so far are still to come in their HMIs' sections: a count
        // the text cannot hold is no count the writer made, and would only size empty lists.
        // A set before this one whose statements each brought their subjects has shown its
        // languages in its own blocks: they need no language blocks further on.
        if (set && m_readSetStatements > 0 && m_readSetSubjects >= 1LL * m_readSetStatements * m_readLanguageCount)
            m_readLanguagesClaimed -= m_readLanguageCount;
        m_readSetStatements = 0;
        m_readSetSubjects = 0;
        const long long languages = TextToInt(value);
        m_readLanguagesClaimed += std::max(languages, 0LL);
        if (languages < 0 || m_readLanguagesClaimed * kShortestLanguage > static_cast<long long>(cursor.Remaining()))
            return LinkageRead::kDamaged;
        m_readLanguageCount = static_cast<int>(languages);
        m_readSet = AddAlarmset(std::make_unique<CAlarmset>());
    } else if (key == "AlarmsetHMIName") {
        // Some files name the set's HMI; a set belongs to the HMI of its place all the same.
    } else if (key == "AlarmItemCount") {
        if (!set)
            return LinkageRead::kOk;
        const long long count = TextToInt(value);
        if (count < 0 || count > kMaxStatements)
            return LinkageRead::kDamaged;
        // Without languages no statement is made at all; otherwise the statements' own blocks
        // must be there.
        if (m_readLanguageCount > 0 && count * kShortestStatement > static_cast<long long>(cursor.Remaining()))
            return LinkageRead::kDamaged;
        const std::vector<std::string> subjects(static_cast<size_t>(m_readLanguageCount));
        const std::vector<std::string> notify(kNotifyListCount);
        for (long long i = 0; i < count; ++i)
            m_readSetStatements += set->AddStatement("None", 1, "Unsigned", "=", "0", "", subjects, notify, 1);
    } else if (StartsWith(key, "AlarmEnable")) {
        if (set)
            set->SetEnable(KeyIndex(key, "AlarmEnable"), TextToInt(value));
    } else if (StartsWith(key, "AlarmAddress")) {
        if (set)
            set->SetAddress(KeyIndex(key, "AlarmAddress"), value);
    } else if (StartsWith(key, "AlarmMemSize")) {
        if (set)
            set->SetMemSize(KeyIndex(key, "AlarmMemSize"), static_cast<uint8_t>(TextToInt(value)));
    } else if (StartsWith(key, "AlarmFormat")) {
        if (set)
            set->SetFormat(KeyIndex(key, "AlarmFormat"), value);
    } else if (StartsWith(key, "AlarmOperator")) {
        if (set)
            set->SetOperator(KeyIndex(key, "AlarmOperator"), value);
    } else if (StartsWith(key, "AlarmValue")) {
        if (set)
            set->SetValue(KeyIndex(key, "AlarmValue"), value);
    } else if (StartsWith(key, "AlarmReadItem")) {
        if (set)
            if (ALARMSTATEMENT* s = set->GetStatement(KeyIndex(key, "AlarmReadItem")))
                s->ReadItem = std::string(value);
    } else if (StartsWith(key, "AlarmController")) {
        if (set)
            set->SetController(KeyIndex(key, "AlarmController"), value);
    } else if (StartsWith(key, "AlarmSubjectLen") || StartsWith(key, "AlarmNotifyLen") ||
               StartsWith(key, "AlarmMessageLen")) {
        // The block is taken also when no statement or list entry is there for it, so that its
        // bytes are never read as lines; a block the text does not hold is damage.
        std::string text;
        if (!ReadWideBlock(cursor, value, text))
            return LinkageRead::kDamaged;
        if (!set)
            return LinkageRead::kOk;
        if (StartsWith(key, "AlarmSubjectLen")) {
            set->SetSubject(KeyIndex(key, "AlarmSubjectLen"), ListIndex(key), text);
            ++m_readSetSubjects;
        }
        else if (StartsWith(key, "AlarmNotifyLen"))
            set->SetNotify(KeyIndex(key, "AlarmNotifyLen"), ListIndex(key), text);
        else
            set->SetMessage(KeyIndex(key, "AlarmMessageLen"), text);
    } else if (StartsWith(key, "LogCondHMI")) {
        m_pendingCondHmi = value;
    } else if (StartsWith(key, "LogCondIndex")) {
        m_pendingCondIndex = TextToInt(value);
    } else if (StartsWith(key, "LogCond")) {
        auto cell = std::make_unique<MEMCELL>();
        cell->HmiName = m_pendingCondHmi;
        cell->Descriptor = value;
        cell->TargetIndex = m_pendingCondIndex;
        AddLogCond(std::move(cell));
    }
    return LinkageRead::kOk;
}

int CADRpc::WriteSettings(std::FILE* file)
{
    int ok = WriteFileLine(file, SectionLine(kSectionName));
    ok &= CCRpc::WriteSettings(file);
    ok &= WriteKeyLine(file, "MailServerName", m_mailServerName);
    ok &= WriteKeyLine(file, "MailServerPort", m_mailServerPort);
    ok &= WriteKeyLine(file, "MailUserName", m_mailUserName);
    ok &= WriteKeyLine(file, "MailUserPassword", m_mailUserPassword);
    for (int i = 0; i < GetAlarmsetCount(); ++i) {
        const CAlarmset* set = GetAlarmset(i);
        const CHmi* hmi = GetHmi(i);
        if (!set || !hmi)
            continue;
        // The reader gives every statement of a set as many subjects as the set's count says:
        // the count is what the statements hold (the HMI's languages where they agree, as they
        // do for statements made on the page), and each statement writes that many, so that the
        // set reads back as it is, also for an HMI with fewer languages or none.
        int languages = hmi->GetLanguageCount();
        if (set->GetStatementCount() > 0) {
            languages = 0;
            for (int j = 0; j < set->GetStatementCount(); ++j)
                languages = std::max(languages, set->GetSubjectCount(j));
        }
        ok &= WriteKeyLine(file, "AlarmsetLangCount", languages);
        ok &= WriteKeyLine(file, "AlarmItemCount", set->GetStatementCount());
        for (int j = 0; j < set->GetStatementCount(); ++j) {
            const ALARMSTATEMENT& s = *set->GetStatement(j);
            ok &= WriteKeyLine(file, IndexedKey("AlarmEnable", j), s.Enable);
            ok &= WriteKeyLine(file, IndexedKey("AlarmAddress", j), s.Address);
            ok &= WriteKeyLine(file, IndexedKey("AlarmMemSize", j), s.MemSize);
            ok &= WriteKeyLine(file, IndexedKey("AlarmFormat", j), s.Format);
            ok &= WriteKeyLine(file, IndexedKey("AlarmOperator", j), s.Operator);
            ok &= WriteKeyLine(file, IndexedKey("AlarmValue", j), s.Value);
            ok &= WriteKeyLine(file, IndexedKey("AlarmController", j), s.Controller);
            if (!s.ReadItem.empty())
                ok &= WriteKeyLine(file, IndexedKey("AlarmReadItem", j), s.ReadItem);
            for (int k = 0; k < languages; ++k)
                ok &= WriteWideBlock(file, PairKey("AlarmSubjectLen%05d-%05d", j, k),
                                     k < static_cast<int>(s.Subjects.size()) ? std::string_view(s.Subjects[static_cast<size_t>(k)])
                                                                             : std::string_view());
            for (size_t k = 0; k < s.Notify.size(); ++k)
                ok &= WriteWideBlock(file, PairKey("AlarmNotifyLen%05d-%05d", j, static_cast<int>(k)), s.Notify[k]);
            ok &= WriteWideBlock(file, PairKey("AlarmMessageLen%05d-%05d", j, 0), s.Message);
        }
    }
    int k = 0;
    CellPosition position = GetLogCondHeadPosition();
    while (position) {
        const MEMCELL* cell = GetNextLogCond(position);
        if (!cell)
            continue;
        ok &= WriteKeyLine(file, IndexedKey("LogCondHMI", k), cell->HmiName);
        ok &= WriteKeyLine(file, IndexedKey("LogCondIndex", k), cell->TargetIndex);
        ok &= WriteKeyLine(file, IndexedKey("LogCond", k), cell->Descriptor);
        ++k;
    }
    // The writer goes on past a failed line; the result says whether every line was written.
    const int schemes = WriteHmiSchemes(file);
    return GetHmiCount() > 0 ? (ok & schemes) : ok;
}

int RegisterAlarmLinkageKind()
{
    const int kind = RegisterLinkageKind(
        {std::string(CADRpc::kSectionName), [](int /*place*/) { return std::unique_ptr<CCRpc>(std::make_unique<CADRpc>()); },
         [](CCRpc& linkage, TextCursor& cursor, std::string_view key, std::string_view value) {
             return static_cast<CADRpc&>(linkage).ReadSettingChecked(cursor, key, value);
         }});
    LinkageRunEntry entry;
    // The alarm kind only prepares its read cells: its preparation's result does not stop the
    // run, no HMI firmware is asked for and no timer started, and Stop has nothing of its own.
    entry.run = [](CCRpc& linkage, LinkageRunContext& context) {
        static_cast<CADRpc&>(linkage).PrepareRun();
        context.StartRunCount(linkage);
        context.SetRunning();
        return 1;
    };
    const int run = RegisterLinkageRun(kLinkageAlarm, std::move(entry));
    return kind == 1 && run == 1 ? 1 : 0;
}
