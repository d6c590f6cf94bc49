// What the options dialog's six pages hold and do, without their widgets: each page's values
// taken from the application and the linkages when the dialog opens, the rules that enable and
// copy them, and the apply of OK in the pages' order. Applying marks the project modified when
// it changed a value the project file keeps, and touches nothing the pages do not let the user
// change (the database-exchange linkages' reconnect settings among them).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CCRpc;
class CTelviumApp;

class OptionModel {
public:
    static constexpr int kLanguageQuestionText = 237;
    static constexpr std::array<std::string_view, 3> kLanguages = {"English", "Traditional Chinese",
                                                                   "Simplified Chinese"};
    // Synchronisation cycle fields: day, hour, minute ranges.
    static constexpr int kMaxSyncDay = 31;
    static constexpr int kMaxSyncHour = 23;
    static constexpr int kMaxSyncMinute = 59;
    // Each reconnect field spins from 0 to this.
    static constexpr int kMaxRetryField = 60;

    explicit OptionModel(CTelviumApp& app);

    // ---- Local host -----------------------------------------------------------------------------
    std::string portText;
    // The edit's text read as a signed number; anything not below 65536 as an unsigned value
    // (above 65535, or negative) becomes 65535.
    static uint16_t PortFromText(std::string_view text);

    // ---- Synchronisation ------------------------------------------------------------------------
    bool syncEnabled = false;
    bool syncAtStart = false;
    bool syncCycle = false;
    int syncDay = 0;
    int syncHour = 0;
    int syncMinute = 0;
    std::string syncGroup; // the linkage (or "Telvium") and the HMI (or "PC") of the source
    std::string syncItem;
    // The source combo and both timing checks follow the enable check; the cycle fields need
    // the cycle check as well.
    bool SyncChoicesEnabled() const { return syncEnabled; }
    bool SyncCycleFieldsEnabled() const { return syncEnabled && syncCycle; }

    // ---- Disconnect -----------------------------------------------------------------------------
    struct DisconnectRow {
        CCRpc* linkage = nullptr;
        std::string name;
        bool editable = false; // false for a database-exchange linkage: shown greyed, never changed
        bool active = false;
        bool keepLogin = false;
        int hour = 0;
        int minute = 0;
        int second = 0;
    };
    std::vector<DisconnectRow> rows;
    // "Set the time for showing disconnect warning message ...": ticked when an editable row's
    // linkage keeps its log-in.
    bool warningTime = false;
    // Ticks or clears every editable row's check.
    void SetWarningTime(bool on);
    // "all settings are the same value under No.1": every editable row takes the first row's
    // check and times.
    void CopyFirstRow();
    // The same-value tick lives as long as the program, not in the project.
    static bool SameValueFlag();
    static void SetSameValueFlag(bool on);

    // ---- Language -------------------------------------------------------------------------------
    // The checked radio's text; empty when the current language is none of them.
    std::string language;

    // ---- Separators -----------------------------------------------------------------------------
    char csvSeparator = ',';  // ',', ';', ' ' or '\t'
    char decimalPoint = '.';  // '.' or ','

    // ---- OK -------------------------------------------------------------------------------------
    enum class Outcome {
        kApplied,         // every page applied; the dialog closes
        kLanguageDeclined, // the language question was not answered Yes: no page was applied
                           // and the dialog stays open
        kRestart,         // every page applied and a new language chosen: the main window is to
                          // close, and the program starts again with the project
    };
    Outcome Apply();

private:
    CTelviumApp& m_app;
};
