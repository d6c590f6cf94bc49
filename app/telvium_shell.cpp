#include "app/telvium_shell.h"

#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <system_error>
#include <utility>

#include "app/end_session_signals.h"
#include "app/main_frame.h"
#include "app/register_kinds.h"
#include "app/splash_wnd.h"
#include "core/controller_list.h"
#include "core/rpc_log.h"
#include "core/text_helpers.h"
#include "core/text_table.h"
#include "platform/folders.h"
#include "platform/text_encoding.h"
#include "platform/ui_hooks.h"
#include "run/run_control.h"
#include "ui/pages/main_tab_page.h"
#include "ui/pages/sheet_window_host.h"

namespace {

namespace fs = std::filesystem;

// Copies a file only where the target is missing; failures are not errors at start-up.
void CopyIfMissing(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    if (!fs::exists(to, error) && fs::is_regular_file(from, error))
        fs::copy_file(from, to, fs::copy_options::skip_existing, error);
}

std::string ReadWholeFile(const fs::path& path, bool& ok)
{
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Lower(std::string text)
{
    return AsciiLower(text);
}

// Whether a box can be seen and answered: the offscreen and minimal platforms have no screen.
bool HasScreen()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// Wakes the autorun each time the modal window it waits for hides, and when it goes; queued, so
// the code that asked goes on with the answer first. A child of the window, so it goes with it.
class AutorunWake : public QObject {
public:
    AutorunWake(QWidget& window, QObject& context, std::function<void()> wake)
        : QObject(&window), m_context(&context), m_wake(std::move(wake))
    {
        window.installEventFilter(this);
    }
    ~AutorunWake() override { Wake(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::Hide)
            Wake();
        return false;
    }

private:
    void Wake()
    {
        if (m_context)
            QMetaObject::invokeMethod(m_context, m_wake, Qt::QueuedConnection);
    }

    QPointer<QObject> m_context;
    std::function<void()> m_wake;
};

} // namespace

CTelviumShell::CTelviumShell() = default;

CTelviumShell::~CTelviumShell()
{
    // The frame stops a run before the application object it uses goes.
    m_signals.reset();
    m_frame.reset();
    // The reads of data sources the pages gave up may still be going; they end within the
    // same deadline as a run's stop, or the process ends under them.
    CMainTabPage::EndReadsLeftGoing(WaitDeadline(CRunControl::kStopTimeoutMs));
}

std::vector<fs::path> CTelviumShell::InstanceLockFiles()
{
    std::vector<fs::path> files;
    for (const fs::path& folder : platform::LockFolders())
        files.push_back(folder / "telvium.lock");
    return files;
}

std::string CTelviumShell::LanguageFromSettings(const std::string& text)
{
    const size_t key = text.find("Language=");
    if (key == std::string::npos)
        return {};
    const size_t start = key + 9;
    const size_t end = text.find("\r\n", start);
    if (end == std::string::npos)
        return {};
    return platform::AnsiToUtf8(std::string_view(text).substr(start, end - start));
}

bool CTelviumShell::IsAutorunCommandLine(const std::vector<std::string>& arguments)
{
    return arguments.size() == 2 && Lower(arguments[1]) == "/autorun";
}

void CTelviumShell::PrepareUserFolder()
{
    const fs::path user = platform::UserFolder();
    if (platform::AppDataFolder().empty())
        return;
    std::error_code error;
    fs::create_directories(user, error);
    const fs::path program = platform::ProgramFolder();
    CopyIfMissing(program / kSettingsFile, user / kSettingsFile);
    fs::create_directories(user / "Recipe", error);
    CopyIfMissing(program / "Recipe" / "CSVTemplate.xls", user / "Recipe" / "CSVTemplate.xls");
    CopyIfMissing(program / "Recipe" / "RecipeTemplate.xls", user / "Recipe" / "RecipeTemplate.xls");
}

void CTelviumShell::ChooseLanguage()
{
    bool ok = false;
    std::string text;
    if (!platform::AppDataFolder().empty())
        text = ReadWholeFile(platform::UserFolder() / kSettingsFile, ok);
    m_app.SetLanguage(ok ? LanguageFromSettings(text) : std::string(CTelviumApp::kEnglish));
}

bool CTelviumShell::InitInstance(const std::vector<std::string>& arguments)
{
    const fs::path program = platform::ProgramFolder();
    if (m_singleInstanceCheck) {
        // One copy per user: another user's copy, or a program of the same name, is no reason
        // to refuse. The lock goes with the process, so a crashed copy never blocks a start.
        // Something other than a file at the lock's name would let every copy start.
        // A lock folder that is not used (a link, another user's) would let a copy started
        // without a run-time folder take no lock at all.
        std::string refusal;
        // One that cannot be made says why.
        int cannotMake = 0;
        if (const fs::path unusable = platform::UnusableLockFolder(&cannotMake); !unusable.empty())
            refusal = cannotMake != 0 ? FormatText(kLockFolderNotMadeText,
                                                   {unusable.string(), std::system_category().message(cannotMake)})
                                      : FormatText(kLockFolderText, {unusable.string()});
        const std::vector<fs::path> locks = refusal.empty() ? InstanceLockFiles() : std::vector<fs::path>();
        for (size_t i = 0; i < locks.size() && i < std::size(m_instanceLocks) && refusal.empty(); ++i) {
            const platform::LockOutcome outcome = m_instanceLocks[i].Acquire(locks[i]);
            if (outcome == platform::LockOutcome::kHeldElsewhere)
                refusal = FormatText(kAnotherCopyText, {"Telvium"});
            else if (outcome == platform::LockOutcome::kNotAFile)
                refusal = FormatText(kLockNotAFileText, {locks[i].string()});
        }
        if (!refusal.empty()) {
            for (platform::InstanceLock& lock : m_instanceLocks)
                lock.Release();
            std::fprintf(stderr, "%s\n", refusal.c_str());
            // Without a screen nobody could close the box, and the program would wait for ever.
            if (HasScreen())
                platform::Ui().ShowMessage(refusal, "Telvium", platform::kMbIconInformation);
            return false;
        }
    }
    m_app.SetDefaultOptions();
    PrepareUserFolder();
    CSplashWnd::SetEnabled(true);
    const fs::path list = program / "Controller" / std::string(kControllerListFile);
    std::error_code error;
    if (!fs::exists(list, error) || LoadControllerList(list) != 1) {
        platform::Ui().ShowMessage(kNoControllerListText, "Telvium", platform::kMbIconError);
        return false;
    }
    m_controllerListLoaded = true;
    // The bridge gives each workbook it opens a window of ours from now on.
    if (!m_sheetWindows)
        m_sheetWindows = std::make_unique<CSheetWindowHost>();
    ChooseLanguage();
    RegisterLinkageKinds();
    // A PC that runs for months would fill its disk with the logs of every read.
    m_logKeeper.Start();

    m_frame = std::make_unique<CMainFrame>(m_app);
    m_signals = std::make_unique<EndSessionSignals>();
    QObject::connect(m_signals.get(), &EndSessionSignals::endSessionRequested, m_frame.get(),
                     [this] { m_frame->OnQueryEndSession(); });
    m_frame->showMaximized();
    if (IsAutorunCommandLine(arguments)) {
        std::error_code absoluteError;
        m_autorunProject = fs::absolute(arguments[0], absoluteError).string();
        // The panels may still be starting when the PC comes up: the run waits a little.
        QTimer::singleShot(m_autorunDelayMs, m_frame.get(), [this] { RunAutorun(); });
    }
    return true;
}

void CTelviumShell::RunAutorun()
{
    if (!m_frame || m_autorunProject.empty())
        return;
    // The session ended while the autorun waited, or the user closed the window meanwhile: it is
    // closing, nothing is opened.
    if (m_frame->Run().IsSessionEnding() || m_frame->IsCloseWaiting()) {
        WriteRpcLog("Autorun: " + std::exchange(m_autorunProject, std::string()) + " is not opened, the program ends");
        return;
    }
    // A question the user has open (a page's prompt, a file dialog) would have its page closed
    // under it by the open: the autorun waits until it is answered, then goes on at once.
    if (QWidget* prompt = QApplication::activeModalWidget()) {
        if (!std::exchange(m_autorunWaitTold, true))
            WriteRpcLog("Autorun: " + m_autorunProject + " waits until the open dialog is answered");
        auto* dialog = qobject_cast<QDialog*>(prompt);
        if (!dialog) {
            QTimer::singleShot(kAutorunRetryMs, m_frame.get(), [this] { RunAutorun(); });
            return;
        }
        // Its hiding wakes the autorun: an answer, and a hide without one (the busy window of a
        // wait under a dialog), after which the dialog below is waited for. A dialog deleted
        // unanswered wakes it too.
        if (m_autorunWaitsFor != dialog) {
            m_autorunWaitsFor = dialog;
            new AutorunWake(*dialog, *m_frame, [this] { RunAutorun(); });
        }
        return;
    }
    // A wait of the window (a page's read of its data source) is on the stack: the project is
    // not replaced under its caller; the autorun goes on once it has returned.
    if (m_frame->Run().IsAtWork()) {
        m_frame->Run().WhenIdle([this] { RunAutorun(); });
        return;
    }
    // Once only: a dialog's answer and a retry may both come back here.
    const std::string project = std::exchange(m_autorunProject, std::string());
    // The frame is not shown again when the project opens; Run sends it to the tray.
    m_app.SetAutorun(1);
    if (!m_frame->OpenProjectFile(project)) {
        m_app.SetAutorun(0);
        WriteRpcLog("Autorun: " + project + " was not opened; nothing is run");
        return;
    }
    m_frame->OnFileRun();
}

std::vector<std::string> CTelviumShell::RestartCommand() const
{
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    std::vector<std::string> command{(platform::ProgramFolder() / kRelauncher).string(), std::to_string(getpid()),
                                     self.string()};
    if (!m_app.GetRestartProject().empty())
        command.push_back(m_app.GetRestartProject());
    return command;
}

int CTelviumShell::ExitInstance(int code)
{
    WriteRpcLog("ExitInstance");
    // The frame goes first: it stops a run that is still going.
    m_signals.reset();
    m_frame.reset();
    // The reads of data sources the pages gave up may still be going; they end within the
    // same deadline as a run's stop, or the process ends under them.
    CMainTabPage::EndReadsLeftGoing(WaitDeadline(CRunControl::kStopTimeoutMs));
    m_logKeeper.Stop();
    if (m_controllerListLoaded)
        FreeControllerList();
    m_controllerListLoaded = false;
    if (!platform::AppDataFolder().empty()) {
        std::ofstream out(platform::UserFolder() / kSettingsFile, std::ios::binary | std::ios::trunc);
        if (out)
            out << "[Environment]\r\nLanguage=" << platform::Utf8ToAnsi(m_app.GetLanguageName()) << "\r\n[End]";
    }
    // The address book stays as it is on disk for the next start: clearing it here would save
    // an empty book. The application object lets go of it when it goes.
    m_app.TakePendingLinkage().reset();
    m_app.CloseProjectLinkages();
    if (m_app.GetRestartFlag() == 1) {
        const std::vector<std::string> command = RestartCommand();
        QStringList arguments;
        for (size_t i = 1; i < command.size(); ++i)
            arguments << QString::fromStdString(command[i]);
        // Its result is not looked at: the program ends normally either way.
        QProcess::startDetached(QString::fromStdString(command[0]), arguments);
    }
    return code;
}
