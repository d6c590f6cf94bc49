// CTelviumShell: the program's life around the application object: start-up (one copy only, the
// per-user folder, the controller list, the language, the frame, the /Autorun command line),
// the keeping of the daily logs, the end of the session on SIGTERM / SIGINT, and exit (the per-user settings file, the restart
// after a language change).
#pragma once
#include <QPointer>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "run/telvium_app.h"
#include "platform/instance_lock.h"
#include "platform/daily_log_keeper.h"

class CMainFrame;
class QDialog;
class CSheetWindowHost;
class EndSessionSignals;

class CTelviumShell {
public:
    static constexpr const char* kAnotherCopyText = "The %s Application is runnung !";
    static constexpr const char* kLockNotAFileText =
        "The lock file %s is not a regular file; remove it and start Telvium again.";
    static constexpr const char* kLockFolderText =
        "The lock folder %s is a link or not a folder of this user's own; remove it and start Telvium again.";
    static constexpr const char* kLockFolderNotMadeText =
        "The lock folder %s cannot be made (%s); let this user write its folder and start Telvium again.";
    static constexpr const char* kNoControllerListText = "Controller List file is not found";
    static constexpr const char* kSettingsFile = "Telvium.ini";
    static constexpr const char* kRelauncher = "Relauncher";

    CTelviumShell();
    ~CTelviumShell();
    CTelviumShell(const CTelviumShell&) = delete;
    CTelviumShell& operator=(const CTelviumShell&) = delete;

    // The start-up; false ends the program (the reason was shown). `arguments` without the
    // program's own name.
    bool InitInstance(const std::vector<std::string>& arguments);
    // Writes the settings file, releases the project and the controller list, restarts after a
    // language change. Gives `code` back.
    int ExitInstance(int code);

    // The files whose locks mark this user's running copy, one in each folder of LockFolders().
    static std::vector<std::filesystem::path> InstanceLockFiles();
    // The language name of a settings file's text: after the first "Language=", up to CR LF.
    static std::string LanguageFromSettings(const std::string& text);
    // The command that restarts the program: the relauncher, this process id, the program and
    // the project to reopen (when one is given).
    std::vector<std::string> RestartCommand() const;
    // True for "<project> /Autorun" (any case).
    static bool IsAutorunCommandLine(const std::vector<std::string>& arguments);

    CTelviumApp& App() { return m_app; }
    CMainFrame* Frame() { return m_frame.get(); }
    // The wait before an autorun opens and runs its project (ms); the tests make it 0.
    void SetAutorunDelay(int ms) { m_autorunDelayMs = ms; }
    // Whether the single-instance check runs (tests start several shells in one process).
    void SetSingleInstanceCheck(bool on) { m_singleInstanceCheck = on; }
    // The autorun's open and Run (also what the delayed start-up step calls); while a modal
    // window is open it waits for it to be answered.
    void RunAutorun();
    platform::DailyLogKeeper& LogKeeper() { return m_logKeeper; }

private:
    void PrepareUserFolder();
    void ChooseLanguage();

    // The windows of the spreadsheet bridge's workbooks; they outlive the linkages that hold
    // the workbooks.
    std::unique_ptr<CSheetWindowHost> m_sheetWindows;
    CTelviumApp m_app;
    std::unique_ptr<CMainFrame> m_frame;
    std::unique_ptr<EndSessionSignals> m_signals;
    std::string m_autorunProject;
    int m_autorunDelayMs = 10000;
    // How often an autorun that waits for a modal window other than a dialog looks again (ms).
    static constexpr int kAutorunRetryMs = 500;
    bool m_autorunWaitTold = false;
    QPointer<QDialog> m_autorunWaitsFor; // the last dialog watched for the autorun's wake
    bool m_singleInstanceCheck = true;
    platform::InstanceLock m_instanceLocks[2]; // one in each folder of LockFolders()
    bool m_controllerListLoaded = false;
    // Compresses and removes old daily logs, at start and on each new day.
    platform::DailyLogKeeper m_logKeeper;
};
