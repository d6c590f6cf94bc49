/*
 * Moves option values between the application and plain fields that a dialog can edit. The
 * constructor loads them; nothing goes back until Apply, which asks about a new language first,
 * then writes the options, the rows, the restart request and the separators. An altered linkage is
 * marked modified by itself, while the project is marked when the options differ from a copy taken
 * before the first write.
 */
#include "run/option_model.h"

#include <cstdlib>

#include "run/telvium_app.h"
#include "core/value_format.h"
#include "platform/ui_hooks.h"

namespace {

bool g_sameValue = false;

// Covers the option fields Apply sets; one written there but not compared here would not mark the
// project modified.
bool SameOptions(const ProjectOptions& a, const ProjectOptions& b)
{
    return a.LocalHostPortNum == b.LocalHostPortNum && a.NeedSynchro == b.NeedSynchro &&
           a.SyncFromRpc == b.SyncFromRpc && a.SyncFromHMI == b.SyncFromHMI && a.SyncTiming == b.SyncTiming &&
           a.SyncDay == b.SyncDay && a.SyncHour == b.SyncHour && a.SyncMinute == b.SyncMinute &&
           a.CSVSeparator == b.CSVSeparator && a.DecimalPointSeparator == b.DecimalPointSeparator;
}

} // namespace

bool OptionModel::SameValueFlag()
{
    return g_sameValue;
}

void OptionModel::SetSameValueFlag(bool on)
{
    g_sameValue = on;
}

OptionModel::OptionModel(CTelviumApp& app) : m_app(app)
{
    const ProjectOptions& options = app.Options();
    portText = std::to_string(options.LocalHostPortNum);

    syncEnabled = options.NeedSynchro == 1;
    // SyncTiming is a bit set: 1 ticks the start check and 2 the cycle check, so 3 loads both.
    syncAtStart = (options.SyncTiming & 1) != 0;
    syncCycle = (options.SyncTiming & 2) != 0;
    syncDay = options.SyncDay;
    syncHour = options.SyncHour;
    syncMinute = options.SyncMinute;
    syncGroup = options.SyncFromRpc;
    syncItem = options.SyncFromHMI;

    for (int i = 0; i < app.GetLinkageCount(); ++i) {
        CCRpc* linkage = app.GetLinkage(i);
        if (!linkage)
            continue;
        DisconnectRow row;
        row.linkage = linkage;
        row.name = linkage->GetLinkageName();
        row.editable = linkage->GetKind() != kLinkageDatabaseEx;
        row.active = linkage->GetActiveFlag() != 0;
        row.keepLogin = row.editable && linkage->GetKeepLogin() == 1;
        row.hour = linkage->GetRetryHour();
        row.minute = linkage->GetRetryMinute();
        row.second = linkage->GetRetrySecond();
        warningTime = warningTime || row.keepLogin;
        rows.push_back(std::move(row));
    }

    // A name outside the list leaves language empty, which Apply treats as the first entry.
    for (std::string_view name : kLanguages)
        if (name == app.GetLanguageName())
            language = name;

    switch (options.CSVSeparator) {
    case '\t':
    case ' ':
    case ';': csvSeparator = options.CSVSeparator; break;
    default: csvSeparator = ','; break;
    }
    decimalPoint = options.DecimalPointSeparator == ',' ? ',' : '.';
}

// strtol stops at the first character that is no digit, so "80x" gives 80 and an empty text 0;
// "70000" and "-1" both give 65535. It needs a terminated string, hence the copy.
uint16_t OptionModel::PortFromText(std::string_view text)
{
    const std::string digits(text);
    const long value = std::strtol(digits.c_str(), nullptr, 10);
    return value < 0 || value > 65535 ? 65535 : static_cast<uint16_t>(value);
}

void OptionModel::SetWarningTime(bool on)
{
    warningTime = on;
    for (DisconnectRow& row : rows)
        if (row.editable)
            row.keepLogin = on;
}

void OptionModel::CopyFirstRow()
{
    if (rows.empty())
        return;
    // The first row is the source even when it is not editable; the constructor loads such a row
    // unticked, so copying it clears the other rows' ticks.
    const DisconnectRow first = rows.front();
    for (DisconnectRow& row : rows) {
        if (!row.editable)
            continue;
        row.keepLogin = first.keepLogin;
        row.hour = first.hour;
        row.minute = first.minute;
        row.second = first.second;
    }
}

OptionModel::Outcome OptionModel::Apply()
{
    // The language question comes before anything is applied: No leaves every page's value
    // where it was, so the dialog's Cancel still changes nothing.
    const std::string chosen = language.empty() ? std::string(kLanguages[0]) : language;
    const bool newLanguage = chosen != m_app.GetLanguageName();
    if (newLanguage && platform::Ui().ShowMessage(m_app.LoadText(kLanguageQuestionText), "Telvium",
                                                  platform::kMbYesNo | platform::kMbIconQuestion) != platform::kIdYes)
        return Outcome::kLanguageDeclined;

    // A copy by value, while options below refers to the live settings; taken later, it would hide
    // a change.
    const ProjectOptions before = m_app.Options();
    ProjectOptions& options = m_app.Options();
    Outcome outcome = Outcome::kApplied;

    options.LocalHostPortNum = PortFromText(portText);

    // Both checks give 3, the cycle alone 2. With neither, NeedSynchro becomes 0 even if
    // syncEnabled is set; with syncEnabled off, the timing is still stored.
    const int timing = (syncAtStart ? 1 : 0) | (syncCycle ? 2 : 0);
    options.NeedSynchro = syncEnabled && timing != 0 ? 1 : 0;
    options.SyncTiming = timing;
    m_app.SetSyncTime(syncDay, syncHour, syncMinute);
    options.SyncFromRpc = syncGroup;
    options.SyncFromHMI = syncItem;

    // Done before the loop, so that the copied values reach the linkages as well.
    if (g_sameValue)
        CopyFirstRow();
    for (const DisconnectRow& row : rows) {
        CCRpc* linkage = row.linkage;
        if (!row.editable || !linkage)
            continue;
        const int keep = row.keepLogin ? 1 : 0;
        if (linkage->GetKeepLogin() == keep && linkage->GetRetryHour() == row.hour &&
            linkage->GetRetryMinute() == row.minute && linkage->GetRetrySecond() == row.second)
            continue;
        linkage->SetKeepLogin(keep);
        linkage->SetRetryHour(row.hour);
        linkage->SetRetryMinute(row.minute);
        linkage->SetRetrySecond(row.second);
        linkage->SetModified(1);
    }

    if (newLanguage) {
        m_app.SetRestartFlag(1);
        m_app.SetRestartProject(m_app.GetProjectPath());
        m_app.SetLanguage(chosen);
        outcome = Outcome::kRestart;
    }

    options.CSVSeparator = csvSeparator;
    options.DecimalPointSeparator = decimalPoint;
    // Values formatted from now on take the new decimal point, as after opening the project.
    SetDecimalPointSeparator(decimalPoint);

    // Must follow the last write to options. Linkage settings and the language take no part in
    // this comparison.
    if (!SameOptions(before, options))
        m_app.Project().SetModifiedFlag(1);
    return outcome;
}
