// The sheet windows the user is asked to edit come up in front, mapped and with the keyboard
// focus, under a real window manager (openbox on Xvfb): the template laid out through "Edit
// Template ...", the range chosen through "Get Selection ...", the addresses typed through "Run
// Excel", a recipe edited through "Modify Recipe" with the maximised window out of the way, and the workbook
// shown again after a run when the window is brought back from the tray. What the window manager
// stacks is read from the X server, not from the program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "linkages/excel/xl_automation.h"
#include "linkages/transfer/recipe_rpc.h"
#include "tests/app/frame/prompt_waits.h"
#include "tests/app/frame/recipe_prompt_support.h"
#include "tests/app/frame/xl_frame_fixture.h"
#include "tests/support/window_manager_session.h"
#include "tests/ui/controls/qt_test_app.h"
#include "ui/controls/prompt_dialog.h"
#include "ui/pages/address_tab_page.h"
#include "ui/pages/prompt_selection_dialog.h"
#include "ui/pages/recipe_setting_tab_page.h"
#include "ui/pages/sheet_window.h"
#include "ui/pages/sheet_window_host.h"
#include "ui/pages/xl_setting_tab_page.h"

// The X platform's session-bus library keeps a buffer for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}

namespace frametest {
namespace {

testsupport::WindowManagerSession* g_session = nullptr;
std::string g_skipReason;

// The desktop starts before the application, which then runs on it; without one the tests are
// skipped with the reason.
class DesktopAppEnvironment : public testsupport::QtAppEnvironment {
public:
    void SetUp() override
    {
        m_session = std::make_unique<testsupport::WindowManagerSession>();
        if (m_session->Start(g_skipReason)) {
            qputenv("DISPLAY", QByteArray::fromStdString(m_session->DisplayName()));
            platform_ = "xcb";
            g_session = m_session.get();
        } else {
            m_session.reset();
        }
        QtAppEnvironment::SetUp();
    }
    void TearDown() override
    {
        QtAppEnvironment::TearDown();
        g_session = nullptr;
        m_session.reset();
    }

private:
    std::unique_ptr<testsupport::WindowManagerSession> m_session;
};

::testing::Environment* const g_desktop = ::testing::AddGlobalTestEnvironment(new DesktopAppEnvironment);

class SheetInFront : public WorkbookFrame {
protected:
    void SetUp() override
    {
        if (!g_session)
            GTEST_SKIP() << "no window manager: " << g_skipReason;
        WorkbookFrame::SetUp();
    }

    CSheetWindow* LoggerWindow() { return CSheetWindowHost::WindowOf(xl->GetSafeWnd()); }
    template <class Page>
    Page* ShowLoggerTab(int tab)
    {
        ShowLogger(TitledLogger(3, 6, {"Press:W[UNSIGNED%5.0|$100]"}));
        Tree().SelectLinkage("Logger");
        EXPECT_TRUE(ClickTab(tab));
        return dynamic_cast<Page*>(Hub().GetPage(tab));
    }

    // The title of a client window of the program, for the failure's text.
    static std::string Named(unsigned long id)
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->internalWinId() == id)
                return "\"" + widget->windowTitle().toStdString() + "\" (" + widget->metaObject()->className() + ")";
        return std::to_string(id);
    }
    // Whether the window manager shows the window as the top-most window on the screen with the
    // keyboard focus, within the bound. The prompt pop-up that asks the user to edit it stays
    // above every window in its corner; the sheet is the top-most of the others.
    ::testing::AssertionResult InFrontWithFocus(QWidget& window, const QWidget* prompt = nullptr)
    {
        if (!window.internalWinId())
            return ::testing::AssertionFailure() << "the window has no X window";
        const unsigned long id = window.internalWinId();
        const unsigned long promptId = prompt ? prompt->internalWinId() : 0;
        auto topOthers = [&] {
            std::vector<unsigned long> mapped = g_session->MappedStacking();
            while (!mapped.empty() && promptId && mapped.back() == promptId)
                mapped.pop_back();
            return mapped.empty() ? 0ul : mapped.back();
        };
        const auto inFront = [&] { return topOthers() == id && g_session->FocusWindow() == id; };
        // In front once, and still after the window manager and the program have handled what
        // followed: each round lets one of them answer the other (a dialog mapped late, the focus
        // it was given, the window asking for it again).
        bool settled = QTest::qWaitFor(inFront, kWaitMs);
        for (int round = 0; settled && round < 4; ++round) {
            if (!g_session->Sync())
                return ::testing::AssertionFailure() << "the window manager does not answer";
            Pump();
            settled = inFront();
        }
        if (settled)
            return ::testing::AssertionSuccess();
        std::ostringstream text;
        text << Named(id) << (g_session->IsMapped(id) ? " mapped" : " not mapped") << "; stacking, bottom to top:";
        for (unsigned long w : g_session->Stacking())
            text << " " << Named(w) << (g_session->IsMapped(w) ? "" : "[unmapped]");
        text << "; focus on " << Named(g_session->FocusWindow()) << ", active " << Named(g_session->ActiveWindow());
        return ::testing::AssertionFailure() << text.str();
    }

    CSheetWindowHost host;
    testsupport::ScopedLinkageKind recipeKind{RegisterRecipeLinkageKind, CRARpc::kSectionName, kLinkageRecipe};
};

TEST_F(SheetInFront, TheTemplateAndTheRangeAndTheAddressSheetsComeUpInFront)
{
    auto* settings = ShowLoggerTab<CXLSettingTabPage>(1);
    ASSERT_NE(settings, nullptr);
    {
        WhilePromptWaits user([&](CPromptPopup& prompt) {
            ASSERT_NE(LoggerWindow(), nullptr);
            EXPECT_TRUE(InFrontWithFocus(*LoggerWindow(), &prompt)) << "Edit Template";
        });
        settings->EditTemplateButton()->click();
        EXPECT_EQ(user.Prompts(), 1);
    }
    {
        WhilePromptWaits user([&](CPromptPopup& prompt) {
            ASSERT_NE(LoggerWindow(), nullptr);
            EXPECT_TRUE(InFrontWithFocus(*LoggerWindow(), &prompt)) << "Get Selection";
        });
        settings->GetSelectionButton()->click();
        EXPECT_EQ(user.Prompts(), 1);
    }
    ASSERT_TRUE(ClickTab(2));
    auto* addresses = dynamic_cast<CAddressTabPage*>(Hub().GetPage(2));
    ASSERT_NE(addresses, nullptr);
    WhilePromptWaits user([&](CPromptPopup& prompt) {
        ASSERT_NE(LoggerWindow(), nullptr);
        EXPECT_TRUE(InFrontWithFocus(*LoggerWindow(), &prompt)) << "Run Excel";
    });
    addresses->RunExcelAction()->trigger();
    EXPECT_EQ(user.Prompts(), 1);
}

// The template step of a wizard: the workbook shown while the modal wizard holds the program,
// then the prompt over both.
TEST_F(SheetInFront, TheTemplateStepsSheetComesUpOverTheModalWizard)
{
    QDialog wizard(frame.get());
    wizard.setWindowTitle(QStringLiteral("Wizard - Logging"));
    wizard.resize(700, 500);
    // As exec shows it.
    wizard.setWindowModality(Qt::ApplicationModal);
    wizard.show();
    ASSERT_TRUE(InFrontWithFocus(wizard));
    CXLAutomation book;
    book.SetHandle(31);
    ASSERT_EQ(book.Attach(nullptr, "Data", 0), 1);
    constexpr int kShowWindow = 5;
    book.ShowExcelWindow(kShowWindow);
    CSheetWindow* sheet = CSheetWindowHost::WindowOf(book.GetSafeWnd());
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(InFrontWithFocus(*sheet)) << "over the wizard";
    WhilePromptWaits user([&](CPromptPopup& prompt) {
        EXPECT_TRUE(InFrontWithFocus(*sheet, &prompt)) << "under the prompt";
    });
    CPromptDialog prompt(&wizard);
    prompt.SetTitle("Wizard");
    prompt.SetMessage("Lay out the template, then click Close.", 0);
    prompt.exec();
    EXPECT_EQ(user.Prompts(), 1);
    book.Abort();
}

TEST_F(SheetInFront, TheRecipeSheetComesUpInFrontWithTheMaximisedWindowAway)
{
    hmisim::HmiSimulator& sim = StartSim();
    app.AddLinkage(RecipeOf7And9(dir / "r.rcp", sim.Port()));
    ShowProject();
    frame->showMaximized();
    ASSERT_TRUE(InFrontWithFocus(*frame));
    Tree().SelectLinkage("Recipe");
    ASSERT_TRUE(ClickTab(1));
    auto* page = dynamic_cast<CRecipeSettingTabPage*>(Hub().GetPage(1));
    ASSERT_NE(page, nullptr);
    WhilePromptWaits user([&](CPromptPopup& prompt) {
        CSheetWindow* window = nullptr;
        for (QWidget* shown : QApplication::topLevelWidgets())
            if (auto* sheet = qobject_cast<CSheetWindow*>(shown); sheet && sheet->isVisible())
                window = sheet;
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(InFrontWithFocus(*window, &prompt));
        // The main window is out of the way while the sheet is edited.
        EXPECT_FALSE(g_session->IsMapped(frame->internalWinId()));
    });
    PressModify(*page);
    EXPECT_EQ(user.Prompts(), 1);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_TRUE(InFrontWithFocus(*frame));
}

TEST_F(SheetInFront, AfterARunTheWindowBroughtBackFromTheTrayShowsTheTemplateInFront)
{
    auto* settings = ShowLoggerTab<CXLSettingTabPage>(1);
    ASSERT_NE(settings, nullptr);
    ASSERT_NO_FATAL_FAILURE(SetWord("Press:W[UNSIGNED%5.0|$100]", 7));
    ASSERT_TRUE(StartRun());
    ASSERT_TRUE(Tick(clock, kLinkageExcel, *xl, 1000));
    // The window in the tray (hidden, as where there is a tray), the workbook shown from the
    // tray's "Excel Visible".
    frame->hide();
    frame->OnExcelVisible();
    ASSERT_NE(LoggerWindow(), nullptr);
    EXPECT_TRUE(InFrontWithFocus(*LoggerWindow())) << "Excel Visible";
    frame->OnStop();
    ASSERT_FALSE(frame->Run().IsRunning());
    frame->hide();
    frame->OnTraySetting();
    ASSERT_TRUE(ClickTab(1));
    settings = dynamic_cast<CXLSettingTabPage*>(Hub().GetPage(1));
    ASSERT_NE(settings, nullptr);
    WhilePromptWaits user([&](CPromptPopup& prompt) {
        ASSERT_NE(LoggerWindow(), nullptr);
        EXPECT_TRUE(InFrontWithFocus(*LoggerWindow(), &prompt)) << "Edit Template";
    });
    settings->EditTemplateButton()->click();
    EXPECT_EQ(user.Prompts(), 1);
}

// Whether the process still runs (a zombie has ended: only its parent's wait is left).
bool Running(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    const size_t name = line.rfind(')');
    return name != std::string::npos && name + 2 < line.size() && line[name + 2] != 'Z';
}

// A test process that dies without unwinding (a crash, a sanitizer's report) takes its desktop
// with it: a server left behind holds its display and runs on.
TEST(WindowManagerSessionEnd, TheDesktopEndsWithATestProcessThatDies)
{
    if (!g_session)
        GTEST_SKIP() << "no window manager: " << g_skipReason;
    // The dying process runs this test again from its start: it finds the file through its
    // parent, this process.
    auto fileOf = [](pid_t test) {
        return (std::filesystem::temp_directory_path() / ("telvium-wm-end-" + std::to_string(test))).string();
    };
    const std::string named = fileOf(getpid());
    std::filesystem::remove(named);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto* session = new testsupport::WindowManagerSession;
            std::string reason;
            std::ofstream(fileOf(getppid())) << (session->Start(reason) ? session->DisplayName().substr(1) : reason)
                                             << "\n";
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(3), "");
    std::string number;
    std::getline(std::ifstream(named), number);
    std::filesystem::remove(named);
    ASSERT_TRUE(!number.empty() && number.find_first_not_of("0123456789") == std::string::npos)
        << "the dying process had no desktop: " << number;
    // The server's lock file names it; a server that has ended already took it away.
    pid_t server = 0;
    if (!(std::ifstream("/tmp/.X" + number + "-lock") >> server))
        return;
    bool ended = false;
    for (int i = 0; i < 2000 && !(ended = !Running(server)); ++i)
        QTest::qWait(10);
    if (!ended)
        kill(server, SIGKILL);
    EXPECT_TRUE(ended) << "the X server of :" << number << " outlived its test process";
}

} // namespace
} // namespace frametest
