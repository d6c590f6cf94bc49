#include "app/main_frame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QPointer>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

#include "app/about_dlg.h"
#include "app/make_shortcut_dialog.h"
#include "app/message_dialog.h"
#include "app/option_dialog.h"
#include "app/output_wnd.h"
#include "app/pictures.h"
#include "app/progress_dialog.h"
#include "app/qt_ui_hooks.h"
#include "app/splash_wnd.h"
#include "app/telvium_view.h"
#include "ui/pages/alarm_wizard_dialog.h"
#include "ui/pages/logging_wizard_dialog.h"
#include "app/new_project_dialog.h"
#include "linkages/database/db_rpc.h"
#include "linkages/excel/xl_rpc.h"
#include "hmi/hmi.h"
#include "core/rpc_log.h"
#include "linkage/linkage_registry.h"
#include "linkages/transfer/recipe_rpc.h"
#include "linkages/alarm/ad_rpc.h"
#include "platform/folders.h"
#include "platform/thread.h"
#include "platform/ui_hooks.h"

namespace {

constexpr int kSaveQuestionText = 141;
constexpr int kCreateFailText = 189;
constexpr int kReloadQuestionText = 103;
constexpr int kSettingModeText = 107;
constexpr int kResumeText = 102;
constexpr int kPauseText = 171;
constexpr int kTrayFrameMs = 250;
const char* const kFileFilter = "QZM-Telvium Data eXchange(*.tdx);;All Files(*.*)";

QPalette LookPalette(int look)
{
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette palette = fusion ? fusion->standardPalette() : QPalette();
    auto set = [&palette](QColor window, QColor base, QColor text, QColor button, QColor highlight) {
        palette.setColor(QPalette::Window, window);
        palette.setColor(QPalette::Base, base);
        palette.setColor(QPalette::AlternateBase, window);
        palette.setColor(QPalette::WindowText, text);
        palette.setColor(QPalette::Text, text);
        palette.setColor(QPalette::ButtonText, text);
        palette.setColor(QPalette::Button, button);
        palette.setColor(QPalette::Highlight, highlight);
        palette.setColor(QPalette::HighlightedText, Qt::white);
    };
    switch (look) {
    case CMainFrame::kLookBlue: set(QColor(0xD5, 0xE4, 0xF2), Qt::white, Qt::black, QColor(0xC2, 0xD9, 0xF0), QColor(0x2F, 0x6E, 0xBA)); break;
    case CMainFrame::kLookBlack: set(QColor(0x53, 0x53, 0x53), QColor(0x3A, 0x3A, 0x3A), QColor(0xF0, 0xF0, 0xF0), QColor(0x60, 0x60, 0x60), QColor(0xE0, 0x8A, 0x00)); break;
    case CMainFrame::kLookSilver: set(QColor(0xE6, 0xE8, 0xEC), Qt::white, Qt::black, QColor(0xDC, 0xDF, 0xE4), QColor(0x70, 0x80, 0x90)); break;
    case CMainFrame::kLookAqua: set(QColor(0xD8, 0xEE, 0xEE), Qt::white, Qt::black, QColor(0xC4, 0xE4, 0xE6), QColor(0x20, 0x90, 0x98)); break;
    default: break;
    }
    return palette;
}

bool IsActive(const CCRpc* linkage)
{
    return linkage && linkage->GetActiveFlag() != 0;
}

} // namespace

CMainFrame::CMainFrame(CTelviumApp& app, QWidget* parent)
    : QMainWindow(parent), m_app(app), m_defaultQuestions(app, this)
{
    setObjectName(QStringLiteral("MainFrame"));
    setWindowTitle(QStringLiteral("Telvium"));
    platform::SetWindowThread(platform::CurrentThreadId());
    m_run = std::make_unique<CRunControl>(m_app, m_timers, &m_defaultQuestions, this);

    QSettings settings(kSettingsOrganisation, kSettingsApplication);
    OnApplicationLook(settings.value(QStringLiteral("ApplicationLook"), kDefaultLook).toInt());

    // The page area stays in the frame without a document: a hidden central widget would let
    // the panes take the whole window.
    auto* pageArea = new QWidget(this);
    pageArea->setObjectName(QStringLiteral("PageArea"));
    auto* pageLayout = new QVBoxLayout(pageArea);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    m_view = new CTelviumView(pageArea);
    m_view->hide();
    pageLayout->addWidget(m_view);
    setCentralWidget(pageArea);
    CreateMenus();
    statusBar()->showMessage(QStringLiteral("Ready"));

    // The project pane runs down the whole left side; the output pane lies under the pages.
    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
    m_projectPane = new CProjectViewPane(*this, this);
    addDockWidget(Qt::LeftDockWidgetArea, m_projectPane);
    m_output = new COutputWnd(this);
    addDockWidget(Qt::BottomDockWidgetArea, m_output);

    CreateTrayMenu();
    // Without a notification area the tray menu is never seen: Pause and Stop join the File
    // menu, so a run can always be ended from the window on the task bar.
    if (!TrayAvailable()) {
        QMenu* file = menuBar()->actions().value(0) ? menuBar()->actions().value(0)->menu() : nullptr;
        if (file) {
            file->insertAction(Action(kAppExit), Action(kTrayPause));
            file->insertAction(Action(kAppExit), Action(kTrayStop));
            file->insertSeparator(Action(kAppExit));
        }
    }
    m_busy = new CProgressDialog(this);
    m_busy->hide();
    m_messages = new CMessageDialog(this);
    m_messages->hide();
    connect(&m_trayTimer, &QTimer::timeout, this, [this] {
        AnimateTray();
        // The icon may have been hidden since.
        UpdateTrayAnimation();
    });

    restoreGeometry(settings.value(QStringLiteral("Workspace/Geometry")).toByteArray());
    // A layout saved by a build whose page area could vanish is not taken over.
    m_layoutRestored = restoreState(settings.value(QStringLiteral("Workspace/State")).toByteArray(), kLayoutVersion);
    UpdateCommandStates();
    CSplashWnd::ShowSplash(this);
}

CMainFrame::~CMainFrame()
{
    // No run may outlive the windows its HMIs report to, and no HMI keeps pointing at them.
    m_run.reset();
    for (int i = 0; i < m_app.GetLinkageCount(); ++i)
        if (CCRpc* linkage = m_app.GetLinkage(i))
            for (int h = 0; h < linkage->GetHmiCount(); ++h)
                linkage->GetHmi(h)->SetPromptWindow(nullptr);
    delete m_tray;
    platform::SetWindowThread(0);
}

QAction* CMainFrame::AddCommand(QMenu* menu, int id, const QString& text, std::function<void()> handler,
                                const QKeySequence& keys)
{
    auto* action = new QAction(text, this);
    action->setData(id);
    if (!keys.isEmpty())
        action->setShortcut(keys);
    if (handler)
        connect(action, &QAction::triggered, this, [handler] { handler(); });
    if (menu)
        menu->addAction(action);
    m_actions[id] = action;
    return action;
}

QAction* CMainFrame::Action(int id) const
{
    const auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

void CMainFrame::CreateMenus()
{
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    AddCommand(file, kFileNew, QStringLiteral("&New"), [this] { OnFileNew(); }, QKeySequence::New);
    AddCommand(file, kFileOpen, QStringLiteral("&Open..."), [this] { OnFileOpen(); }, QKeySequence::Open);
    AddCommand(file, kFileClose, QStringLiteral("&Close"), [this] { OnFileClose(); });
    AddCommand(file, kFileSave, QStringLiteral("&Save"), [this] { OnFileSave(); }, QKeySequence::Save);
    AddCommand(file, kFileSaveAs, QStringLiteral("Save &As..."), [this] { OnFileSaveAs(); });
    file->addSeparator();
    AddCommand(file, kFileRun, QStringLiteral("Run"), [this] { OnFileRun(); });
    file->addSeparator();
    // The recent-file list: an entry per remembered project, or the disabled "Recent File"
    // while there is none.
    m_recentPlaceholder = file->addAction(QStringLiteral("Recent File"));
    m_recentPlaceholder->setEnabled(false);
    for (int i = 0; i < kRecentFileCount; ++i)
        AddCommand(file, kFileMru1 + i, QString(), [this, i] { OnOpenRecentFile(i); });
    file->addSeparator();
    AddCommand(file, kAppExit, QStringLiteral("E&xit"), [this] { close(); });
    LoadRecentFiles();

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    m_toolBar = addToolBar(QStringLiteral("Standard"));
    m_toolBar->setObjectName(QStringLiteral("StandardToolBar"));
    m_toolBar->setIconSize(QSize(16, 16));
    QAction* toolBar = m_toolBar->toggleViewAction();
    toolBar->setText(QStringLiteral("&Toolbar"));
    view->addAction(toolBar);
    m_actions[kViewToolBar] = toolBar;
    QAction* statusBarAction = AddCommand(view, kViewStatusBar, QStringLiteral("&Status Bar"), nullptr);
    statusBarAction->setCheckable(true);
    statusBarAction->setChecked(true);
    connect(statusBarAction, &QAction::toggled, this, [this](bool on) { statusBar()->setVisible(on); });
    QAction* projectBar = AddCommand(view, kViewProjectBar, QStringLiteral("Project Bar"), [this] { OnViewProjectBar(); });
    projectBar->setCheckable(true);
    QMenu* looks = view->addMenu(QStringLiteral("&Application Look"));
    const std::pair<int, const char*> lookNames[] = {{kLookBlue, "Office 2007 (&Blue Style)"},
                                                     {kLookBlack, "Office 2007 (B&lack Style)"},
                                                     {kLookSilver, "Office 2007 (&Silver Style)"},
                                                     {kLookAqua, "Office 2007 (&Aqua Style)"}};
    for (const auto& [id, text] : lookNames) {
        QAction* look = AddCommand(looks, id, QString::fromUtf8(text), [this, id = id] { OnApplicationLook(id); });
        look->setCheckable(true);
    }
    connect(view, &QMenu::aboutToShow, this, [this] { UpdateCommandStates(); });

    // Each wizard builds a new linkage of its kind; offered while no run goes on.
    QMenu* wizard = menuBar()->addMenu(QStringLiteral("&Wizard"));
    AddCommand(wizard, kWizardExcel, QStringLiteral("Logging - Excel"), [this] { OnWizardExcel(); });
    AddCommand(wizard, kWizardOdbc, QStringLiteral("Logging - ODBC"), [this] { OnWizardOdbc(); });
    AddCommand(wizard, kWizardRecipe, QStringLiteral("Recipe Access"), [this] { OnWizardRecipe(); });

    QMenu* tool = menuBar()->addMenu(QStringLiteral("&Tool"));
    AddCommand(tool, kToolOptions, QStringLiteral("Options"), [this] { OnOptions(); });
    AddCommand(tool, kToolShortcut, QStringLiteral("Make Runtime Shortcut"), [this] { OnMakeShortcut(); });
    AddCommand(tool, kToolFirmware, QStringLiteral("Update Firmware"), [this] { OnUpdateFirmware(); });
    // Never offered in a menu; the command stays for callers.
    AddCommand(nullptr, kToolPagewright, QStringLiteral("Pagewright"), [this] { OnWebPageTool(); });

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    AddCommand(help, kHelpAbout, QStringLiteral("&About Telvium..."), [this] { OnAppAbout(); });

    for (QMenu* menu : {file, wizard, tool})
        connect(menu, &QMenu::aboutToShow, this, [this] { UpdateCommandStates(); });

    Action(kFileNew)->setIcon(pictures::CommandIcon(pictures::Command::kNew));
    Action(kFileOpen)->setIcon(pictures::CommandIcon(pictures::Command::kOpen));
    Action(kFileSave)->setIcon(pictures::CommandIcon(pictures::Command::kSave));
    Action(kFileRun)->setIcon(pictures::CommandIcon(pictures::Command::kRun));
    Action(kHelpAbout)->setIcon(pictures::CommandIcon(pictures::Command::kAbout));
    for (int id : {kFileNew, kFileOpen, kFileSave, kFileRun, kHelpAbout})
        m_toolBar->addAction(Action(id));
}

void CMainFrame::CreateTrayMenu()
{
    m_trayMenu = new QMenu(QStringLiteral("System"), this);
    AddCommand(m_trayMenu, kTrayRun, QStringLiteral("Run"), [this] { OnTrayRun(); });
    AddCommand(m_trayMenu, kTrayPause, m_app.LoadText(kPauseText).c_str(), [this] { OnPause(); });
    AddCommand(m_trayMenu, kTrayStop, QStringLiteral("Stop"), [this] { OnStop(); });
    AddCommand(m_trayMenu, kTrayLoad, QStringLiteral("Load"), [this] { OnTrayLoad(); });
    QAction* excel = AddCommand(m_trayMenu, kTrayExcelVisible, m_excelItemText, [this] { OnExcelVisible(); });
    excel->setCheckable(true);
    AddCommand(m_trayMenu, kTraySetting, QStringLiteral("Setting ..."), [this] { OnTraySetting(); });
    m_trayMenu->addSeparator();
    AddCommand(m_trayMenu, kTrayExit, QStringLiteral("E&xit"), [this] { OnTrayExit(); });
    connect(m_trayMenu, &QMenu::aboutToShow, this, [this] { UpdateTrayMenu(); });
    UpdateTrayMenu();
}

void CMainFrame::UpdateCommandStates()
{
    const bool busy = IsRunBusy();
    const bool idle = !busy;
    Action(kFileNew)->setEnabled(idle);
    Action(kFileOpen)->setEnabled(idle);
    Action(kFileClose)->setEnabled(idle && m_docOpen);
    Action(kFileSave)->setEnabled(idle && m_docOpen);
    Action(kFileSaveAs)->setEnabled(idle && m_docOpen);
    Action(kFileRun)->setEnabled(idle && m_docOpen && m_app.GetLinkageCount() > 0);
    Action(kAppExit)->setEnabled(idle);
    for (int i = 0; i < kRecentFileCount; ++i)
        Action(kFileMru1 + i)->setEnabled(idle);
    // A running project's nodes are in use by its threads: the settings wait for Stop.
    m_view->setEnabled(idle);
    for (int id : {kWizardExcel, kWizardOdbc, kWizardRecipe})
        Action(id)->setEnabled(idle);
    Action(kToolOptions)->setEnabled(true);
    Action(kToolShortcut)->setEnabled(m_app.GetLinkageCount() > 0);
    Action(kViewProjectBar)->setChecked(m_projectPane && m_projectPane->isVisible());
    for (int id : {kLookBlue, kLookBlack, kLookSilver, kLookAqua})
        Action(id)->setChecked(m_look == id);
    UpdateTrayMenu();
    if (CProjectTreeWnd* tree = GetProjectTree())
        tree->UpdateCommands();
}

void CMainFrame::UpdateTrayMenu()
{
    if (!m_trayMenu)
        return;
    Action(kTrayRun)->setEnabled(m_run->CanTrayRun());
    Action(kTrayStop)->setEnabled(m_run->CanStop());
    QAction* pause = Action(kTrayPause);
    pause->setEnabled(m_run->CanPause());
    pause->setText(QString::fromStdString(m_app.LoadText(m_run->IsPaused() ? kResumeText : kPauseText)));
    Action(kTrayLoad)->setEnabled(m_run->CanLoadOrExit());
    Action(kTrayExit)->setEnabled(m_run->CanLoadOrExit());
    Action(kTraySetting)->setEnabled(m_run->CanOpenSetting());
    CCRpc* excel = m_app.GetFirstActiveExcelLinkage();
    QAction* excelAction = Action(kTrayExcelVisible);
    // Offered only while the project has an active workbook linkage.
    excelAction->setVisible(excel != nullptr);
    excelAction->setEnabled(excel != nullptr);
    const LinkageRunEntry* entry = excel ? FindLinkageRun(kLinkageExcel) : nullptr;
    excelAction->setChecked(entry && entry->isShownAtRun && entry->isShownAtRun(*excel) == 1);
}

CProjectTreeWnd* CMainFrame::GetProjectTree() const
{
    return m_projectPane ? m_projectPane->GetProjectTree() : nullptr;
}

// ---- Project commands ---------------------------------------------------------------------------

std::string CMainFrame::ChooseFile(bool save)
{
    if (m_chooser)
        return m_chooser(save);
    const QString filter = QString::fromUtf8(kFileFilter);
    QString path = save ? QFileDialog::getSaveFileName(this, QString(), QString(), filter)
                        : QFileDialog::getOpenFileName(this, QString(), QString(), filter);
    if (save && !path.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".tdx");
    return path.toStdString();
}

void CMainFrame::SetMainTitle()
{
    const std::string& path = m_app.GetProjectPath();
    QString title = path.empty() ? QStringLiteral("Telvium")
                                 : QStringLiteral("%1 - %2").arg(QStringLiteral("Telvium"), QString::fromStdString(path));
    // A linkage that ended mid-run is said where the window is seen, also minimised.
    if (const std::string ended = EndedLinkagesText(); !ended.empty())
        title += QStringLiteral(" - ") + QString::fromStdString(ended);
    setWindowTitle(title);
}

std::string CMainFrame::EndedLinkagesText() const
{
    const std::vector<std::string> names = m_run ? m_run->EndedLinkageNames() : std::vector<std::string>{};
    if (names.empty())
        return {};
    std::string text = names.size() == 1 ? "Linkage " : "Linkages ";
    for (size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "[" : ", [") + names[i] + "]";
    return text + (names.size() == 1 ? " has ended; the run goes on" : " have ended; the run goes on");
}

void CMainFrame::ShowOpenedProject()
{
    if (!m_loadingInTray)
        showMaximized();
}

void CMainFrame::OpenDocument()
{
    m_docOpen = true;
    m_view->show();
    GetProjectTree()->UpdateProjectTree();
    m_view->ShowLinkage(m_app.GetLinkage(0));
    if (CCRpc* first = m_app.GetLinkage(0))
        GetProjectTree()->SelectLinkage(first->GetLinkageName());
    SetMainTitle();
    UpdateCommandStates();
}

void CMainFrame::ProjectChanged()
{
    SetMainTitle();
    UpdateCommandStates();
}

bool CMainFrame::SaveTo(const std::string& path, bool clearModified)
{
    const std::filesystem::path target(path);
    std::error_code error;
    if (target.has_parent_path() && !std::filesystem::exists(target.parent_path(), error) &&
        !std::filesystem::create_directory(target.parent_path(), error)) {
        platform::Ui().ShowMessage(error.message(), "Telvium", platform::kMbIconError);
        return false;
    }
    if (m_app.Project().SaveProject(target, clearModified) != 1) {
        platform::Ui().ShowMessage(m_app.LoadText(kCreateFailText), "Error", platform::kMbIconError);
        return false;
    }
    m_app.SetProjectPath(path);
    m_app.SetProjectNameFromPath(path);
    SetMainTitle();
    AddRecentFile(path);
    return true;
}

bool CMainFrame::OnFileSaveAs()
{
    if (!m_docOpen || IsRunBusy() || !m_view->ValidateLinkage())
        return false;
    m_view->CommitLinkage();
    const std::string path = ChooseFile(true);
    if (path.empty())
        return false;
    // Save As leaves the modified flags: the project at its old path still differs.
    return SaveTo(path, false);
}

bool CMainFrame::OnFileSave()
{
    if (!m_docOpen || IsRunBusy())
        return false;
    return SaveProjectFile();
}

bool CMainFrame::SaveProjectFile(bool* pathCancelled)
{
    if (!HasProject() || !m_view->ValidateLinkage())
        return false;
    m_view->CommitLinkage();
    if (m_app.GetProjectPath().empty()) {
        const std::string path = ChooseFile(true);
        // Cancelled: the changes are still unsaved, so the flags stay.
        if (path.empty()) {
            if (pathCancelled)
                *pathCancelled = true;
            return false;
        }
        return SaveTo(path, true);
    }
    return SaveTo(m_app.GetProjectPath(), true);
}

bool CMainFrame::HasUnsavedChanges()
{
    // An option changed with no project open belongs to no file: there is nothing to save.
    if (!HasProject())
        return false;
    // A running project's pages hold no edits (they are disabled) and its linkages are in use.
    if (!IsRunBusy())
        m_view->KeepShownEdits();
    return m_app.Project().IsModified();
}

bool CMainFrame::SaveChangesFirst(const std::string& command)
{
    if (!HasUnsavedChanges())
        return true;
    const int answer = platform::Ui().ShowMessage(m_app.LoadText(kSaveQuestionText), "Question",
                                                  platform::kMbYesNoCancel | platform::kMbIconQuestion);
    if (answer == platform::kIdCancel)
        return false;
    if (answer != platform::kIdYes)
        return true;
    // A save that did not happen keeps the project open: nothing unsaved is thrown away. The
    // window's close asks while a run still goes, so this save does not wait for a stop. A page
    // that refused, or a file that could not be written, has said why.
    bool pathCancelled = false;
    if (SaveProjectFile(&pathCancelled))
        return true;
    if (pathCancelled)
        platform::Ui().ShowMessage("The project was not saved, so " + command + " was cancelled. The project stays open.",
                                   "Warning", platform::kMbIconWarning);
    return false;
}

bool CMainFrame::CloseProject()
{
    return CloseProjectFor("Close");
}

bool CMainFrame::CloseProjectFor(const std::string& command)
{
    // The rows first: a No to them leaves the project as it was, its changes not yet asked about.
    return m_run->SaveRowsBefore(command) && SaveChangesFirst(command) && EmptyProject();
}

bool CMainFrame::EmptyProject()
{
    if (!m_docOpen && m_app.GetLinkageCount() == 0)
        return true;
    m_app.SetProjectPath("");
    m_view->ShowLinkage(nullptr);
    m_app.CloseProjectLinkages();
    m_app.Project().SetModifiedFlag(0);
    m_view->hide();
    GetProjectTree()->UpdateProjectTree();
    m_docOpen = false;
    m_app.SetDefaultOptions();
    SetMainTitle();
    UpdateCommandStates();
    return true;
}

void CMainFrame::OnFileNew()
{
    if (IsRunBusy())
        return;
    CNewProjectDialog dialog(m_app, this);
    if (!RunDialog(dialog))
        return;
    const bool newProject = !dialog.AddToCurrent();
    const std::string path = dialog.GetProjectFilePath();
    if (newProject) {
        if (!CloseProjectFor("New"))
            return;
        m_app.SetProjectPath(path);
        m_app.SetProjectNameFromPath(path);
    }
    bool finished = false;
    switch (dialog.GetKind()) {
    case 0: finished = OnWizardExcel(); break;
    case 1: finished = OnWizardOdbc(); break;
    case 2: finished = AddRecipeLinkage(); break;
    default: break;
    }
    if (!finished && newProject)
        ForgetUnwrittenPath(); // nothing was made
    if (!finished || !newProject)
        return;
    std::error_code error;
    std::filesystem::create_directories(dialog.GetFolder(), error);
    if (error || !std::filesystem::is_directory(dialog.GetFolder())) {
        platform::Ui().ShowMessage(m_app.LoadText(kCreateFailText), "Error", platform::kMbIconError);
        ForgetUnwrittenPath();
        return;
    }
    if (!SaveTo(path, true))
        ForgetUnwrittenPath();
}

void CMainFrame::ForgetUnwrittenPath()
{
    // The title names only a file that holds the project; the next Save asks where.
    m_app.SetProjectPath("");
    SetMainTitle();
}

bool CMainFrame::RunDialog(QDialog& dialog)
{
    return m_runWizard ? m_runWizard(dialog) : dialog.exec() == QDialog::Accepted;
}

void CMainFrame::ShowAddedLinkage(const std::string& name)
{
    m_app.Project().SetModifiedFlag(1);
    if (!m_docOpen) {
        OpenDocument();
    } else {
        GetProjectTree()->UpdateProjectTree();
        ProjectChanged();
    }
    // The tree leaves the linkage shown (its pages checked and stored) and shows the new one.
    GetProjectTree()->SelectLinkage(name);
}

bool CMainFrame::OnWizardExcel()
{
    // As a project file would make it: its workbook at the place it will take, its defaults set.
    auto scratch = std::make_unique<CXLRpc>();
    scratch->SetHandle(m_app.GetLinkageCount());
    scratch->ResetSettings();
    return RunLoggingWizard(std::move(scratch));
}

bool CMainFrame::OnWizardOdbc()
{
    return RunLoggingWizard(std::make_unique<CDBRpc>());
}

bool CMainFrame::RunLoggingWizard(std::unique_ptr<CCRpc> scratch)
{
    if (IsRunBusy())
        return false;
    m_app.SetPendingLinkage(std::move(scratch));
    CCRpc* pending = m_app.GetPendingLinkage();
    CCRpc* added = nullptr;
    {
        CLoggingWizardDialog dialog(*m_view, m_app.Project(), *pending, this);
        added = RunDialog(dialog) ? dialog.Added() : nullptr;
    }
    m_app.SetPendingLinkage(nullptr);
    if (!added)
        return false;
    ShowAddedLinkage(added->GetLinkageName());
    return true;
}

void CMainFrame::OnWizardRecipe()
{
    AddRecipeLinkage();
}

bool CMainFrame::AddRecipeLinkage()
{
    if (IsRunBusy())
        return false;
    // A recipe linkage has no wizard pages: it is added with its defaults and edited in the hub.
    auto recipe = std::make_unique<CRARpc>();
    recipe->SetLinkageName("Recipe" + std::to_string(m_app.GetLinkageCount() + 1));
    if (!m_app.GetFirstActiveLinkage())
        recipe->SetActiveFlag(1);
    const std::string name = recipe->GetLinkageName();
    m_app.AddLinkage(std::move(recipe));
    m_app.Project().SetModifiedFlag(1);
    if (!m_docOpen) {
        m_docOpen = true;
        m_view->show();
    }
    GetProjectTree()->UpdateProjectTree();
    GetProjectTree()->SelectLinkage(name);
    UpdateCommandStates();
    return true;
}

void CMainFrame::OnFileOpen()
{
    if (IsRunBusy())
        return;
    const std::string path = ChooseFile(false);
    if (!path.empty())
        OpenProjectFile(path);
}

bool CMainFrame::OpenProjectFile(const std::string& path)
{
    if (m_docOpen && path == m_app.GetProjectPath())
        return true;
    // The rows before the changes, as for Close.
    const std::string command = m_loadingInTray ? "Load" : "Open";
    if (IsRunBusy() || !m_run->SaveRowsBefore(command) || !SaveChangesFirst(command))
        return false;
    m_view->ShowLinkage(nullptr);
    if (m_app.Project().OpenProject(path) != 1) {
        // The engine kept the old project whole; show it as it was.
        if (m_docOpen)
            m_view->ShowLinkage(GetProjectTree()->LastShown());
        return false;
    }
    OpenDocument();
    AddRecentFile(path);
    if (m_app.GetAutorun() != 1 && !isVisible())
        ShowOpenedProject();
    return true;
}

// ---- Recent files -------------------------------------------------------------------------------

void CMainFrame::LoadRecentFiles()
{
    QSettings settings(kSettingsOrganisation, kSettingsApplication);
    settings.beginGroup(QString::fromLatin1(kRecentFileSection));
    m_recentFiles.clear();
    for (int i = 0; i < kRecentFileCount; ++i) {
        const std::string path = settings.value(QStringLiteral("File%1").arg(i + 1)).toString().toStdString();
        if (!path.empty() && std::find(m_recentFiles.begin(), m_recentFiles.end(), path) == m_recentFiles.end())
            m_recentFiles.push_back(path);
    }
    ShowRecentFiles();
}

void CMainFrame::StoreRecentFiles()
{
    QSettings settings(kSettingsOrganisation, kSettingsApplication);
    settings.beginGroup(QString::fromLatin1(kRecentFileSection));
    for (int i = 0; i < kRecentFileCount; ++i) {
        const QString key = QStringLiteral("File%1").arg(i + 1);
        if (i < static_cast<int>(m_recentFiles.size()))
            settings.setValue(key, QString::fromStdString(m_recentFiles[i]));
        else
            settings.remove(key);
    }
}

void CMainFrame::ShowRecentFiles()
{
    for (int i = 0; i < kRecentFileCount; ++i) {
        QAction* entry = Action(kFileMru1 + i);
        const bool used = i < static_cast<int>(m_recentFiles.size());
        entry->setVisible(used);
        // "&" in a path would become an access key.
        entry->setText(used ? QStringLiteral("&%1 %2").arg(i + 1).arg(
                                  QString::fromStdString(m_recentFiles[i]).replace(QLatin1Char('&'), QStringLiteral("&&")))
                            : QString());
    }
    m_recentPlaceholder->setVisible(m_recentFiles.empty());
}

void CMainFrame::AddRecentFile(const std::string& path)
{
    std::error_code error;
    std::string full = std::filesystem::absolute(path, error).lexically_normal().string();
    if (error)
        full = path;
    m_recentFiles.erase(std::remove(m_recentFiles.begin(), m_recentFiles.end(), full), m_recentFiles.end());
    m_recentFiles.insert(m_recentFiles.begin(), full);
    if (m_recentFiles.size() > static_cast<size_t>(kRecentFileCount))
        m_recentFiles.resize(kRecentFileCount);
    StoreRecentFiles();
    ShowRecentFiles();
}

void CMainFrame::OnOpenRecentFile(int index)
{
    if (IsRunBusy() || index < 0 || index >= static_cast<int>(m_recentFiles.size()))
        return;
    const std::string path = m_recentFiles[index];
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        // A project moved or deleted since: say so before it leaves the list.
        m_recentFiles.erase(m_recentFiles.begin() + index);
        StoreRecentFiles();
        ShowRecentFiles();
        platform::Ui().ShowMessage(path + "\nThe project file is not found. It is removed from the recent file list.",
                                   "Error", platform::kMbIconError);
        return;
    }
    OpenProjectFile(path);
}

// ---- Run ----------------------------------------------------------------------------------------

void CMainFrame::OnFileRun()
{
    if (!m_docOpen || IsRunBusy() || m_app.CheckRunRule() != 1)
        return;
    // Before the pages' checks, which may refuse the output folder the user is to free.
    if (!m_run->SaveRowsBefore("Run"))
        return;
    if (!m_view->ValidateLinkage())
        return;
    m_view->CommitLinkage();
    m_run->RunLinkages();
    UpdateCommandStates();
}

void CMainFrame::OnTrayRun()
{
    m_run->OnTrayRun();
    UpdateCommandStates();
}

void CMainFrame::OnPause()
{
    m_run->OnPause();
    UpdateCommandStates();
}

void CMainFrame::OnStop()
{
    m_run->OnStop();
    UpdateCommandStates();
}

void CMainFrame::HideToTray()
{
    m_run->SetShownFromTray(0);
    m_run->SetMinimizedToTray(1);
    EnsureTrayIcon();
    // Without a notification area the frame goes to the task bar, so Stop stays reachable.
    if (TrayAvailable())
        hide();
    else
        showMinimized();
    UpdateCommandStates();
}

void CMainFrame::ShowBusyWindow(bool show)
{
    m_busy->setVisible(show);
    if (show)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void CMainFrame::ShowProgress(const std::string& text, bool show)
{
    if (show) {
        m_busy->StartWork(QString::fromStdString(text));
        // Under a modal dialog (a wizard reading its data source) the busy window must be the
        // one that takes the clicks, or its Cancel could not be reached.
        QWidget* modal = QApplication::activeModalWidget();
        m_busy->setWindowModality(modal && modal != m_busy ? Qt::ApplicationModal : Qt::NonModal);
    } else {
        m_busy->EndWork();
    }
    m_busy->setVisible(show);
}

bool CMainFrame::IsProgressCancelled()
{
    return m_busy->IsCancelled();
}

void CMainFrame::ShowRuntimeMessages(bool show)
{
    if (!show)
        m_messages->hide();
}

HmiPromptWindow* CMainFrame::RuntimeMessageWindow()
{
    return m_messages;
}

bool CMainFrame::IsFrameVisible()
{
    return isVisible() && !isMinimized();
}

void CMainFrame::SetExcelVisibleMark(bool visible)
{
    Action(kTrayExcelVisible)->setChecked(visible);
}

// ---- Tray ---------------------------------------------------------------------------------------

bool CMainFrame::TrayAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void CMainFrame::EnsureTrayIcon()
{
    if (m_trayFrame < 0)
        m_trayFrame = 0;
    if (TrayAvailable() && !m_tray) {
        m_tray = new QSystemTrayIcon(pictures::TrayFrame(0));
        m_trayIconShown = 0;
        m_tray->setToolTip(QStringLiteral("Telvium"));
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::DoubleClick)
                OnTrayNotify(TrayClick::kDoubleClick);
            else if (reason == QSystemTrayIcon::Context || reason == QSystemTrayIcon::Trigger)
                OnTrayNotify(TrayClick::kRightButton);
        });
        m_tray->show();
    }
    UpdateTrayAnimation();
}

void CMainFrame::RunStateChanged()
{
    UpdateTrayAnimation();
    const std::string ended = EndedLinkagesText();
    statusBar()->showMessage(ended.empty() ? QStringLiteral("Ready") : QString::fromStdString(ended));
    SetMainTitle();
    // The tool bar shows the commands the new state allows (a run that stopped itself inside a
    // tick: once the tick has returned).
    m_run->WhenIdle([this] { UpdateCommandStates(); });
}

void CMainFrame::UpdateTrayAnimation()
{
    // The timer wakes this thread four times a second for as long as it runs: only for frames
    // someone can see, and never at rest (offscreen, without a notification area, paused).
    const bool walk = m_tray && m_tray->isVisible() && m_run && m_run->IsRunning() && !m_run->IsPaused();
    if (walk == m_trayTimer.isActive())
        return;
    if (walk) {
        m_trayTimer.start(kTrayFrameMs);
        return;
    }
    m_trayTimer.stop();
    AnimateTray(); // the resting frame, set once
}

void CMainFrame::AnimateTray()
{
    // Frame 0 rests while nothing runs (and while paused); a run walks through all six.
    int frame = m_run->IsRunning() && !m_run->IsPaused() ? m_trayFrame : 0;
    if (frame < 0)
        frame = 0;
    // The frames are painted once: a run's animation lasts months, four steps a second. A
    // resting icon is not set again.
    if (m_trayIcons.empty())
        for (int i = 0; i < pictures::kTrayFrameCount; ++i)
            m_trayIcons.push_back(pictures::TrayFrame(i));
    if (m_tray && frame != m_trayIconShown) {
        m_tray->setIcon(m_trayIcons[static_cast<size_t>(frame)]);
        m_trayIconShown = frame;
    }
    m_trayFrame = (frame + 1) % pictures::kTrayFrameCount;
}

void CMainFrame::OnTrayNotify(TrayClick click)
{
    if (m_trayFrame < 0)
        return;
    const bool shown = m_run->GetShownFromTray() != 0 || IsFrameVisible();
    if (click == TrayClick::kDoubleClick) {
        if (shown) {
            platform::Ui().ShowMessage(m_app.LoadText(kSettingModeText), "Warning",
                                       platform::kMbIconWarning | platform::kMbTopmost);
            return;
        }
        if (!m_run->IsPaused() && !m_run->IsRunning())
            OnTraySetting();
        return;
    }
    if (m_busy->isVisible())
        return;
    if (shown) {
        platform::Ui().ShowMessage(m_app.LoadText(kSettingModeText), "Warning",
                                   platform::kMbIconWarning | platform::kMbTopmost);
        return;
    }
    UpdateTrayMenu();
    m_trayMenu->popup(QCursor::pos());
}

void CMainFrame::OnTraySetting()
{
    if (!m_run->CanOpenSetting() && (m_run->IsRunning() || m_run->IsPaused()))
        return;
    if (m_app.GetLinkageCount() > 0) {
        if (!m_docOpen)
            OpenDocument();
        if (m_app.IsAnyExcelVisible())
            m_app.AbortExcelWorkbooks();
    }
    m_run->SetShownFromTray(1);
    showMaximized();
    m_run->SetMinimizedToTray(0);
    UpdateCommandStates();
}

void CMainFrame::OnTrayLoad()
{
    if (!m_run->CanLoadOrExit())
        return;
    if (m_run->GetShownFromTray() != 0 || IsFrameVisible()) {
        OnFileOpen();
        return;
    }
    if (m_app.GetLinkageCount() > 0 &&
        platform::Ui().ShowMessage(m_app.LoadText(kReloadQuestionText), "Question",
                                   platform::kMbYesNo | platform::kMbIconQuestion | platform::kMbTopmost) !=
            platform::kIdYes)
        return;
    const std::string path = ChooseFile(false);
    if (path.empty())
        return;
    // The frame stays in the tray; the project is read for the next Run, and a workbook that
    // its first active linkage logs into is opened in its window.
    m_loadingInTray = true;
    const bool opened = OpenProjectFile(path);
    m_loadingInTray = false;
    if (!opened)
        return;
    if (CCRpc* first = m_app.GetFirstActiveLinkage(); first && first->GetKind() == kLinkageExcel)
        m_run->LoadApplication(*first);
    UpdateTrayMenu();
}

void CMainFrame::OnTrayExit()
{
    if (!m_run->CanLoadOrExit())
        return;
    // Asked before the workbooks go, whose rows the save takes.
    if (!m_run->SaveRowsBeforeExit())
        return;
    if (m_app.IsAnyExcelVisible())
        m_app.AbortExcelWorkbooks();
    m_rowsLeftAtExit = true;
    close();
    m_rowsLeftAtExit = false;
}

void CMainFrame::OnExcelVisible()
{
    CCRpc* excel = m_app.GetFirstActiveExcelLinkage();
    const LinkageRunEntry* entry = FindLinkageRun(kLinkageExcel);
    if (!excel || !entry || !entry->isShownAtRun || !entry->setShownAtRun)
        return;
    // The linkage's run-time setting flips; the workbook's window follows it.
    const int shown = entry->isShownAtRun(*excel) == 1 ? 0 : 1;
    entry->setShownAtRun(*excel, shown);
    SetExcelVisibleMark(shown == 1);
}

// ---- Other commands -----------------------------------------------------------------------------

void CMainFrame::OnViewProjectBar()
{
    m_projectPane->setVisible(!m_projectPane->isVisible());
    UpdateCommandStates();
}

void CMainFrame::OnAppAbout()
{
    CAboutDlg about(this);
    about.exec();
}

void CMainFrame::StartTool(const std::string& name, const QStringList& arguments)
{
    const std::filesystem::path folder = platform::ProgramFolder();
    const std::filesystem::path tool = folder / name;
    std::error_code error;
    const QString program = QString::fromStdString(tool.string());
    if (!std::filesystem::is_regular_file(tool, error) ||
        !QProcess::startDetached(program, arguments, QString::fromStdString(folder.string())))
        platform::Ui().ShowMessage(name + " is not installed in " + folder.string(), "Telvium",
                                   platform::kMbIconInformation);
}

void CMainFrame::OnUpdateFirmware()
{
    StartTool("Reflasher", {});
}

void CMainFrame::OnOptions()
{
    COptionDialog dialog(m_app, this);
    dialog.exec();
    ProjectChanged();
    // A new language: the window closes (asking about unsaved changes first) and the program
    // starts again with the project.
    if (dialog.RestartRequested())
        QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
}

void CMainFrame::OnMakeShortcut()
{
    if (m_app.CheckRunRule() != 1)
        return;
    CMakeShortcutDialog dialog(m_app, this);
    dialog.exec();
    ProjectChanged();
}

void CMainFrame::OnWizardAlarm()
{
    if (IsRunBusy())
        return;
    m_app.SetPendingLinkage(std::make_unique<CADRpc>());
    auto* scratch = static_cast<CADRpc*>(m_app.GetPendingLinkage());
    CAlarmWizardDialog dialog(*m_view, m_app.Project(), this);
    dialog.SetLinkage(scratch);
    CADRpc* added = RunDialog(dialog) ? dialog.Added() : nullptr;
    m_app.SetPendingLinkage(nullptr);
    if (added)
        ShowAddedLinkage(added->GetLinkageName());
}

void CMainFrame::OnWebPageTool()
{
    const QString language = QString::fromStdString(m_app.GetLanguageName());
    QString parameter = QStringLiteral("English");
    if (language.compare(QStringLiteral("Traditional Chinese"), Qt::CaseInsensitive) == 0)
        parameter = QStringLiteral("TradChinese");
    else if (language.compare(QStringLiteral("Simplified Chinese"), Qt::CaseInsensitive) == 0)
        parameter = QStringLiteral("SimpChinese");
    StartTool("Pagewright", {parameter});
}

void CMainFrame::OnApplicationLook(int look)
{
    m_look = look;
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        application->setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        application->setPalette(LookPalette(look));
    }
    QSettings(kSettingsOrganisation, kSettingsApplication).setValue(QStringLiteral("ApplicationLook"), look);
    if (!m_actions.empty())
        UpdateCommandStates();
}

// ---- Closing ------------------------------------------------------------------------------------

void CMainFrame::SaveWindowState()
{
    QSettings settings(kSettingsOrganisation, kSettingsApplication);
    settings.setValue(QStringLiteral("Workspace/Geometry"), saveGeometry());
    settings.setValue(QStringLiteral("Workspace/State"), saveState(kLayoutVersion));
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // The close came through the message loop of a tick or a command still at work (the end of
    // the session, or the window's close while a transfer pumps): the project it works on stays
    // until it has returned, and the window closes right after.
    if (m_run->IsAtWork()) {
        event->ignore();
        if (!m_closeWaits) {
            m_closeWaits = true;
            m_run->WhenIdle([this] {
                m_closeWaits = false;
                close();
            });
        }
        return;
    }
    // A close that came through a message box's own loop (from the desktop or a script): the
    // pages and the project the box's caller goes on with stay until it was answered.
    if (platform::OpenMessageBoxes() > 0) {
        event->ignore();
        if (!m_closeWaitsForBox) {
            m_closeWaitsForBox = true;
            platform::WhenMessageBoxesAnswered([frame = QPointer<CMainFrame>(this)] {
                // Queued on the window's thread, so the box's caller goes on first.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [frame] {
                        if (!frame)
                            return;
                        frame->m_closeWaitsForBox = false;
                        frame->close();
                    },
                    Qt::QueuedConnection);
            });
        }
        return;
    }
    // With no run left, rows a save could not take are asked about first, as Close asks: the
    // user may wait to free their folder.
    const bool asksForRows = !m_closing && !m_rowsLeftAtExit;
    if (asksForRows && !IsRunBusy() && !m_run->SaveRowsBeforeExit()) {
        event->ignore();
        return;
    }
    // The question about unsaved changes: Cancel, or a save that failed, leaves the program as
    // it was, a run still running.
    if (!m_closing && !SaveChangesFirst("Exit")) {
        event->ignore();
        return;
    }
    // Then a running project stops, its threads joined, before anything it uses goes. What the
    // stop has to tell is shown now: no event loop runs after the close.
    if (IsRunBusy()) {
        OnStop();
        m_timers.RunPosted();
    }
    // Rows the stop's save could not take are saved once more; the user may wait to free their
    // folder.
    if (asksForRows && !m_run->SaveRowsBeforeExit()) {
        event->ignore();
        return;
    }
    if (!m_closing)
        EmptyProject();
    for (int i = 0; i < m_app.GetLinkageCount(); ++i)
        if (CCRpc* linkage = m_app.GetLinkage(i); IsActive(linkage))
            linkage->StopKeepAlives();
    m_run->KillLinkageTimers();
    m_trayTimer.stop();
    delete m_tray;
    m_tray = nullptr;
    m_app.AbortExcelWorkbooks();
    m_busy->hide();
    m_messages->hide();
    SaveWindowState();
    event->accept();
    // The frame may be hidden in the tray, where closing it is not the last window closing.
    QCoreApplication::quit();
}

void CMainFrame::OnQueryEndSession()
{
    WriteRpcLog("OnQueryEndSession");
    // No wait on a data source starts from now on, so a box answered below cannot lead into one.
    m_run->SessionEnding();
    // A box or a wait that is up would hold the end for ever: each ends as its Cancel would.
    if (!m_sessionEndAnswers)
        m_sessionEndAnswers = std::make_unique<SessionEndAnswers>();
    if (m_busy->isVisible() && m_busy->CancelButton()->isVisible())
        m_busy->CancelButton()->click();
    if (IsRunBusy())
        m_run->EndSession();
    // Nobody is there to answer a question when the session ends.
    m_closing = true;
    close();
}

void CMainFrame::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The panes take their first sizes once the frame has its own; a saved layout keeps its.
    if (!m_layoutRestored && !m_layoutApplied) {
        m_layoutApplied = true;
        resizeDocks({m_projectPane}, {kProjectPaneWidth}, Qt::Horizontal);
        resizeDocks({m_output}, {kOutputPaneHeight}, Qt::Vertical);
    }
}

void CMainFrame::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // The user's minimise sends the frame to the notification area, as Run does.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && TrayAvailable() && m_run &&
        m_run->GetMinimizedToTray() == 0)
        QTimer::singleShot(0, this, [this] { HideToTray(); });
}
