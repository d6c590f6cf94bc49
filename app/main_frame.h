// CMainFrame: the program's one top-level window: menu bar, tool bar, status bar, the project
// pane (left) and output pane (bottom), the view in the middle, the runtime message window and
// busy window, the notification-area icon with its menu, and the commands that open, save, close
// and run the project. Run, Pause and Stop are run control's; the frame only gives it its timers,
// questions and windows.
#pragma once
#include <QMainWindow>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/author_dialog.h"
#include "app/project_tree.h"
#include "app/qt_run_timers.h"
#include "run/run_control.h"

class CMessageDialog;
class COutputWnd;
class CProgressDialog;
class SessionEndAnswers;
class CTelviumView;
class QAction;
class QMenu;
class QSystemTrayIcon;

class CMainFrame : public QMainWindow, public ProjectTreeHost, public RunWindow {
    Q_OBJECT
public:
    // Command ids of the menus, kept so the commands can be told apart by number.
    enum Command {
        kFileNew = 57600, kFileOpen = 57601, kFileClose = 57602, kFileSave = 57603, kFileSaveAs = 57604,
        kFileRun = 32826, kFileMru1 = 57616, kAppExit = 57665, kViewToolBar = 59392, kViewStatusBar = 59393,
        kViewProjectBar = 32822, kWizardExcel = 163, kWizardOdbc = 164, kWizardRecipe = 32794,
        kWizardAlarm = 176, // "Detect Alarm": no menu offers it
        kToolOptions = 32807, kToolShortcut = 32809, kToolFirmware = 32817, kToolPagewright = 32823,
        kHelpAbout = 57664,
        kTrayRun = 32798, kTrayPause = 32773, kTrayStop = 32797, kTrayLoad = 32778, kTrayExcelVisible = 32774,
        kTraySetting = 32771, kTrayExit = 32772,
        kLookBlue = 215, kLookBlack = 216, kLookSilver = 217, kLookAqua = 218,
    };
    static constexpr int kDefaultLook = 214;
    // The panes' first sizes: the project pane's width, the output pane's height.
    static constexpr int kProjectPaneWidth = 200;
    static constexpr int kOutputPaneHeight = 120;
    // The recent-file list: four projects, newest first, in the settings' "Recent File List".
    static constexpr int kRecentFileCount = 4;
    static constexpr const char* kRecentFileSection = "Recent File List";
    // The version of the saved pane layout ("Workspace/State").
    static constexpr int kLayoutVersion = 1;
    // The settings' organisation and application names.
    static constexpr const char* kSettingsOrganisation = "Local AppWizard-Generated Applications";
    static constexpr const char* kSettingsApplication = "Telvium";

    explicit CMainFrame(CTelviumApp& app, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // ---- ProjectTreeHost --------------------------------------------------------------------------
    CTelviumApp& App() override { return m_app; }
    CTelviumView& View() override { return *m_view; }
    // Asks about unsaved changes, then empties the project. False when the user kept it (Cancel,
    // or a save that failed).
    bool CloseProject() override;
    // Also while a tick or a command is at work further up the stack (a modal box or a pump inside
    // it): nothing may replace the project or its linkages under it.
    bool IsRunBusy() override { return m_run->IsRunning() || m_run->IsPaused() || m_run->IsAtWork(); }
    bool SaveRowsBefore(const std::string& command, CCRpc& linkage) override
    {
        return m_run->SaveRowsBefore(command, &linkage);
    }
    void ProjectChanged() override;

    // ---- RunWindow ------------------------------------------------------------------------------
    void HideToTray() override;
    void RunStateChanged() override;
    void ShowBusyWindow(bool show) override;
    void ShowProgress(const std::string& text, bool show) override;
    bool IsProgressCancelled() override;
    void ShowRuntimeMessages(bool show) override;
    HmiPromptWindow* RuntimeMessageWindow() override;
    bool IsFrameVisible() override;
    void SetExcelVisibleMark(bool visible) override;

    // ---- Commands -------------------------------------------------------------------------------
    void OnFileNew();
    void OnFileOpen();
    // Wizard > Recipe Access: a new recipe linkage in the project, shown in the hub.
    void OnWizardRecipe();
    // Wizard > Logging - Excel / Logging - ODBC: a new logging linkage built page by page on a
    // scratch linkage; true when the wizard finished and the linkage was added and shown.
    bool OnWizardExcel();
    bool OnWizardOdbc();
    // Opens a project file; true when it is the open project afterwards. A failed read leaves the
    // open project, its path and title as they were.
    bool OpenProjectFile(const std::string& path);
    // Save: true when the project was written.
    bool OnFileSave();
    bool OnFileSaveAs();
    void OnFileClose() { CloseProject(); }
    // Opens entry `index` of the recent-file list; a file no longer there leaves the list with a
    // message.
    void OnOpenRecentFile(int index);
    const std::vector<std::string>& RecentFiles() const { return m_recentFiles; }
    void OnFileRun();
    void OnTrayRun();
    void OnPause();
    void OnStop();
    void OnTrayLoad();
    void OnTraySetting();
    void OnTrayExit();
    void OnExcelVisible();
    void OnViewProjectBar();
    void OnAppAbout();
    void OnUpdateFirmware();
    void OnWebPageTool();
    // Tool > Options and Tool > Make Runtime Shortcut (the latter only when the run rule holds).
    void OnOptions();
    void OnMakeShortcut();
    void OnApplicationLook(int look);
    // A new alarm linkage through the alarm wizard; shown in the tree and the view on OK.
    void OnWizardAlarm();
    // Runs the wizards and the new-project dialog (tests drive them themselves): true when the
    // dialog ended with OK or Finish.
    void SetWizardRunner(std::function<bool(QDialog&)> run) { m_runWizard = std::move(run); }
    // The notification icon's double click and right click.
    enum class TrayClick { kDoubleClick, kRightButton };
    void OnTrayNotify(TrayClick click);
    // The session ends (SIGTERM, SIGINT): stop a run with the kinds' end-of-session saves, then
    // close without questions.
    void OnQueryEndSession();
    // Re-evaluates the enabled state of every command.
    void UpdateCommandStates() override;
    // Shows the project as it is now in the view and the tree (after an open, a wizard, New).
    void OpenDocument();

    // ---- Parts for the tests and the start-up -------------------------------------------------
    CRunControl& Run() { return *m_run; }
    QtRunTimers& Timers() { return m_timers; }
    CProjectTreeWnd* GetProjectTree() const;
    COutputWnd* OutputPane() const { return m_output; }
    CProjectViewPane* ProjectPane() const { return m_projectPane; }
    CMessageDialog* MessageWindow() const { return m_messages; }
    CProgressDialog* BusyWindow() const { return m_busy; }
    QMenu* TrayMenu() const { return m_trayMenu; }
    QAction* Action(int id) const;
    bool IsDocumentOpen() const { return m_docOpen; }
    // A close of the window waits for the work or the box on the stack to end.
    bool IsCloseWaiting() const { return m_closeWaits || m_closeWaitsForBox; }
    int CurrentLook() const { return m_look; }
    int TrayFrameIndex() const { return m_trayFrame; }
    bool TrayAnimating() const { return m_trayTimer.isActive(); }
    // Replaces the file dialogs (tests): given "open" or "save", the chosen path or "" for Cancel.
    void SetFileChooser(std::function<std::string(bool save)> chooser) { m_chooser = std::move(chooser); }
    // One step of the tray animation, as its timer does.
    void AnimateTray();
    // Whether the desktop has a notification area (tests may say no).
    static bool TrayAvailable();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool RunDialog(QDialog& dialog);
    bool AddRecipeLinkage();
    bool RunLoggingWizard(std::unique_ptr<CCRpc> scratch);
    // Shows a linkage a wizard added: the document opened when none was, the tree rebuilt.
    void ShowAddedLinkage(const std::string& name);
    void CreateMenus();
    void CreateTrayMenu();
    QAction* AddCommand(QMenu* menu, int id, const QString& text, std::function<void()> handler,
                        const QKeySequence& keys = {});
    // A project is there to save: a document or linkages.
    bool HasProject() const { return m_docOpen || m_app.GetLinkageCount() > 0; }
    // Whether the project holds anything not saved, the shown page's edits included (they go into
    // their linkage first). Without a project nothing is.
    bool HasUnsavedChanges();
    // Yes / No / Cancel about unsaved changes before `command` lets the project go: false for
    // Cancel or a save that did not happen (a cancelled choice of path says so).
    bool SaveChangesFirst(const std::string& command);
    // Save without the run check (the close of the window saves before it stops a run);
    // `pathCancelled` is set when the user cancelled the choice of a path.
    bool SaveProjectFile(bool* pathCancelled = nullptr);
    // Empties the project without a question; true.
    bool EmptyProject();
    // The questions before the project goes (changes, rows in no file), then empties it;
    // `command` is what the user chose, named in the question about rows.
    bool CloseProjectFor(const std::string& command);
    // Saves to a path; reports a failure; true when written.
    bool SaveTo(const std::string& path, bool clearModified);
    // A new project whose first save failed: no path, so the title names no file.
    void ForgetUnwrittenPath();
    std::string ChooseFile(bool save);
    void SetMainTitle();
    // Which linkages a failure ended while the run goes on; empty when none.
    std::string EndedLinkagesText() const;
    // A project read from a file is shown, unless the tray's Load read it.
    void ShowOpenedProject();
    void UpdateTrayMenu();
    void EnsureTrayIcon();
    // Starts the tray animation's timer while the icon is on the screen and a run runs, stops it
    // (the icon resting) otherwise.
    void UpdateTrayAnimation();
    void StartTool(const std::string& name, const QStringList& arguments);
    void SaveWindowState();
    void LoadRecentFiles();
    void StoreRecentFiles();
    void ShowRecentFiles();
    void AddRecentFile(const std::string& path);

    CTelviumApp& m_app;
    QtRunTimers m_timers;
    QtRunQuestions m_defaultQuestions;
    std::unique_ptr<CRunControl> m_run;
    // Set at the session's end: from then on no box waits for an answer.
    std::unique_ptr<SessionEndAnswers> m_sessionEndAnswers;
    CTelviumView* m_view = nullptr;
    CProjectViewPane* m_projectPane = nullptr;
    COutputWnd* m_output = nullptr;
    CMessageDialog* m_messages = nullptr;
    CProgressDialog* m_busy = nullptr;
    QToolBar* m_toolBar = nullptr;
    std::map<int, QAction*> m_actions;
    QMenu* m_trayMenu = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    QTimer m_trayTimer;
    std::vector<QIcon> m_trayIcons;
    int m_trayIconShown = -1; // the frame the tray icon shows
    int m_trayFrame = -1;
    // Set while the tray's Load reads a project: the frame stays in the tray.
    bool m_loadingInTray = false;
    QString m_excelItemText = QStringLiteral("Excel Visible");
    std::function<std::string(bool)> m_chooser;
    std::function<bool(QDialog&)> m_runWizard;
    std::vector<std::string> m_recentFiles;
    QAction* m_recentPlaceholder = nullptr;
    bool m_docOpen = false;
    bool m_closing = false;
    // The tray's Exit asked about rows in no file already.
    bool m_rowsLeftAtExit = false;
    // A close waits for the tick or command at work.
    bool m_closeWaits = false;
    bool m_closeWaitsForBox = false;
    bool m_layoutRestored = false;
    bool m_layoutApplied = false;
    int m_look = kDefaultLook;
};
