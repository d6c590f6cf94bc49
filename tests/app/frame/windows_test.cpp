// The program's smaller windows: the HMI password dialog against simulated HMIs, the runtime
// message window's lists, the splash, the About box, the busy window, the frame's timers, the
// Qt message boxes of the engine, the tool bars' and tree's pictures and the fonts.
#include <QAbstractButton>
#include <QCheckBox>
#include <QEventLoop>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <set>
#include <thread>

#include "app/about_dlg.h"
#include "app/author_dialog.h"
#include "app/main_frame.h"
#include "app/message_dialog.h"
#include "app/output_wnd.h"
#include "app/pictures.h"
#include "app/progress_dialog.h"
#include "app/qt_run_timers.h"
#include "app/qt_ui_hooks.h"
#include "app/splash_wnd.h"
#include "app/telvium_view.h"
#include "app/trigger_warning_dialog.h"
#include "platform/clock.h"
#include "linkage/project.h"
#include "linkages/database/db_rpc.h"
#include "linkages/excel/xl_rpc.h"
#include "platform/daily_log.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/controls/grid_header.h"
#include "ui/pages/logging_wizard_dialog.h"
#include "ui/pages/odbc_setting_tab_page.h"
#include "ui/pages/xl_setting_tab_page.h"
#include "tests/app/frame/frame_fixture.h"

namespace frametest {
namespace {

// AuthorModel::ForgetSession() is called without a dialog, so what it clears outlives any one
// CAuthorDialog. The tests below rely on that memory inside a test, when a second dialog opens
// with the first one's tick and passwords, and must not see it from one test to the next.
class PasswordDialog : public FrameFixture {
protected:
    // Each test starts as a new run of the program: nothing remembered from another test.
    void SetUp() override
    {
        AuthorModel::ForgetSession();
        FrameFixture::SetUp();
    }
    void TearDown() override
    {
        FrameFixture::TearDown();
        // Cleared a second time on the way out, so that tests run later without this fixture do
        // not start with this one's tick or passwords.
        AuthorModel::ForgetSession();
    }
};

// Both linkages name the same simulator "Press", which shows that rows go by linkage and not by
// HMI: Line and Pack give one row each, while "Unused" and the inactive linkage's "Oven" add none.
TEST_F(PasswordDialog, ListsTheUsedHmisOfActiveLinkagesAndLogsEachIn)
{
    hmisim::HmiSimulator& sim = StartSim();
    CFrameLinkage* line = AddLinkage("Line");
    CHmi* press = AddHmi(*line, "Press", sim, "");
    AddHmi(*line, "Unused", sim, "");
    line->unused.insert("Unused");
    CFrameLinkage* pack = AddLinkage("Pack");
    CHmi* pressAgain = AddHmi(*pack, "Press", sim, "");
    CFrameLinkage* idle = AddLinkage("Idle", 0);
    AddHmi(*idle, "Oven", sim, "");

    // The rows are there as soon as the dialog is built, with app as its only source, so the
    // linkages, the unused name and the active flag have to be set up before this line.
    CAuthorDialog dialog(app);
    // One row per linkage that uses the HMI; unused HMIs and inactive linkages have none.
    ASSERT_EQ(dialog.RowCount(), 2);
    EXPECT_EQ(dialog.Grid()->item(0, 1)->text(), QStringLiteral("Line"));
    EXPECT_EQ(dialog.Grid()->item(1, 1)->text(), QStringLiteral("Pack"));
    EXPECT_EQ(*dialog.GetRowPassword(0), "");
    // The rows are 0 and 1, so 2 is the first index past the end. It gives a null pointer, which a
    // caller can tell from the empty string of a row with no password yet.
    EXPECT_EQ(dialog.GetRowPassword(2), nullptr);

    // A wrong password: message 119, every connection closed, the dialog stays.
    dialog.SetRowPassword(0, kPassword);
    // Row 0 has the right password and row 1 a wrong one. The check on press below therefore shows
    // that a row whose own password was good is also left unconnected when another row fails.
    dialog.SetRowPassword(1, "9999");
    EXPECT_FALSE(dialog.TryOk());
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_EQ(LastText(), "HMI [Press][127.0.0.1:" + std::to_string(sim.Port()) + "] password input fail");
    EXPECT_FALSE(Connected(press));
    EXPECT_NE(dialog.result(), QDialog::Accepted);

    // The same password for all rows: row 0's is copied to the others.
    dialog.SamePasswordBox()->setChecked(true);
    // Row 1 still held "9999" until the tick. The copy replaces it at once, before TryOk() runs,
    // so what is read here is also what will be sent.
    EXPECT_EQ(*dialog.GetRowPassword(1), kPassword);
    EXPECT_TRUE(dialog.TryOk());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(Connected(press));
    EXPECT_TRUE(Connected(pressAgain));
    EXPECT_EQ(pressAgain->GetPassword(), kPassword);
    // Accepting leaves the connections open, as the checks above show, so the test ends them
    // itself before it opens the next dialog.
    dialog.CloseAllHmis();

    // The tick is remembered for the next opening, with the password it sent.
    CAuthorDialog again(app);
    EXPECT_TRUE(again.SamePasswordBox()->isChecked());
    EXPECT_EQ(again.PasswordEdit(1)->text().toStdString(), kPassword);
}

// The second Run of a session: the tick and the fields agree, typing No.1 under the tick sends
// what the other fields show, and unticking clears what the tick copied.
TEST_F(PasswordDialog, WhatTheFieldsShowIsWhatIsSent)
{
    // Each HMI has a simulator of its own here, so one can accept while the other refuses, and the
    // port in the message tells which of them it was.
    hmisim::HmiSimulator& press = StartSim();
    hmisim::HmiSimulator& oven = StartSim();
    CFrameLinkage* line = AddLinkage("Line");
    CHmi* pressHmi = AddHmi(*line, "Press", press, "");
    CHmi* ovenHmi = AddHmi(*line, "Oven", oven, "");
    {
        CAuthorDialog first(app);
        ASSERT_EQ(first.RowCount(), 2);
        EXPECT_FALSE(first.SamePasswordBox()->isChecked());
        // click() goes the way of a user's click and emits clicked() as well as toggled(), where
        // setChecked() emits toggled() alone. The rest of this test likewise works through the
        // fields and not through SetRowPassword().
        first.SamePasswordBox()->click();
        ASSERT_TRUE(first.SamePasswordBox()->isChecked());
        EXPECT_TRUE(first.PasswordEdit(1)->isReadOnly());
        // The keys come after the tick, so one copy at the moment of ticking is not enough: row 1
        // has to follow each edit of row 0, both in its field and in the password kept for the
        // row.
        QTest::keyClicks(first.PasswordEdit(0), kPassword);
        EXPECT_EQ(first.PasswordEdit(1)->text().toStdString(), kPassword);
        EXPECT_EQ(*first.GetRowPassword(1), kPassword);
        EXPECT_TRUE(first.TryOk()) << LastText();
        first.CloseAllHmis();
    }

    CAuthorDialog second(app);
    EXPECT_TRUE(second.SamePasswordBox()->isChecked());
    EXPECT_EQ(second.PasswordEdit(0)->text().toStdString(), kPassword);
    EXPECT_EQ(second.PasswordEdit(1)->text().toStdString(), kPassword);
    // Unticking treats the two rows differently. Row 0 holds its own password and keeps it; row 1
    // held only a copy, so it becomes empty and can be typed into again.
    second.SamePasswordBox()->click();
    ASSERT_FALSE(second.SamePasswordBox()->isChecked());
    EXPECT_EQ(second.PasswordEdit(0)->text().toStdString(), kPassword);
    EXPECT_EQ(second.PasswordEdit(1)->text(), QString());
    EXPECT_FALSE(second.PasswordEdit(1)->isReadOnly());
    // The empty field is sent as it shows: the Oven refuses it.
    ui.Clear();
    EXPECT_FALSE(second.TryOk());
    EXPECT_EQ(LastText(), "HMI [Oven][127.0.0.1:" + std::to_string(oven.Port()) + "] password input fail");
    // A refusal leaves the dialog usable. Only the field that failed is typed into, and the second
    // TryOk() logs in both HMIs, Press with the password its field still shows.
    QTest::keyClicks(second.PasswordEdit(1), kPassword);
    EXPECT_TRUE(second.TryOk()) << LastText();
    EXPECT_TRUE(Connected(pressHmi));
    EXPECT_TRUE(Connected(ovenHmi));
    second.CloseAllHmis();

    // Accepted unticked: the next opening has neither the tick nor the passwords.
    CAuthorDialog third(app);
    EXPECT_FALSE(third.SamePasswordBox()->isChecked());
    EXPECT_EQ(third.PasswordEdit(0)->text(), QString());
    EXPECT_EQ(third.PasswordEdit(1)->text(), QString());
}

TEST_F(PasswordDialog, AnHmiThatDoesNotAnswerIsNamed)
{
    CFrameLinkage* line = AddLinkage("Line");
    // The test starts no simulator on this port, so the connect to the local machine is refused by
    // the system, and the reason looked for in the log below is "Connection refused".
    CHmi* ghost = line->Add("Ghost", "127.0.0.1", testsupport::FreeTcpPort());
    CAuthorDialog dialog(app);
    ASSERT_EQ(dialog.RowCount(), 1);
    EXPECT_FALSE(dialog.TryOk());
    EXPECT_EQ(LastText(), "No response from HMI [Ghost][127.0.0.1:" + std::to_string(ghost->GetPort()) +
                              "]! Please check the connect wire first.");
    // The box blames the wire; the RPC log keeps the system's reason.
    const std::string log = testsupport::ReadFile(platform::DailyLogPath("Rpc", platform::LocalTime()));
    EXPECT_NE(log.find("Connect to HMI [Ghost][127.0.0.1:" + std::to_string(ghost->GetPort()) +
                       "] failed: Connection refused"),
              std::string::npos)
        << log;
}

TEST_F(PasswordDialog, AutorunFillsTheStoredPasswordsAndAnEmptyListClosesAtOnce)
{
    hmisim::HmiSimulator& sim = StartSim();
    CFrameLinkage* line = AddLinkage("Line");
    // The last argument is left out here, where the tests above pass an empty password. The
    // helper's default is then the HMI's stored password, and autorun logs in with it although
    // nothing is typed.
    AddHmi(*line, "Press", sim);
    app.SetAutorun(1);
    QtRunQuestions questions(app, nullptr);
    EXPECT_TRUE(questions.AskHmiPasswords({}));
    EXPECT_TRUE(Connected(line->GetHmi(0)));
    line->GetHmi(0)->GetRpcClient().Close();

    // With its only linkage inactive the dialog has no rows, and TryOk() succeeds with nothing to
    // connect to. A run with no HMI to ask about is therefore not held up.
    line->SetActiveFlag(0);
    CAuthorDialog empty(app);
    EXPECT_EQ(empty.RowCount(), 0);
    EXPECT_TRUE(empty.TryOk());
}

// The first argument picks the list, 0 or 1; the second is the action, 0 to add and 1 to remove.
// Adding the same HMI again raises its row's count instead of making a new row, so three adds of
// Press leave one row with count 3. The test never calls show(): adding a row does that.
TEST(RuntimeMessages, ListsCountAndHideWhenBothAreEmpty)
{
    CMessageDialog window;
    for (int i = 0; i < 3; ++i)
        window.UpdateHmiList(0, 0, "Press", "10.0.0.1", 12348);
    window.UpdateHmiList(1, 0, "Oven", "10.0.0.2", 12348);
    window.UpdateHmiList(1, 0, "Oven", "10.0.0.2", 12348);
    // Other lists and actions change nothing.
    window.UpdateHmiList(2, 0, "Nope", "10.0.0.9", 12348);
    window.UpdateHmiList(0, 5, "Nope", "10.0.0.9", 12348);
    ASSERT_EQ(window.Rows(0).size(), 1u);
    EXPECT_EQ(window.Rows(0)[0].count, 3);
    ASSERT_EQ(window.Rows(1).size(), 1u);
    EXPECT_TRUE(window.isVisible());

    // One removal takes the whole row, whatever its count. Oven was added twice and Press three
    // times, yet a single removal of each is enough to empty both lists and hide the window.
    window.UpdateHmiList(1, 1, "Oven", "10.0.0.2", 12348);
    EXPECT_TRUE(window.isVisible()) << "list 0 still has a row";
    window.UpdateHmiList(0, 1, "Press", "10.0.0.1", 12348);
    EXPECT_FALSE(window.isVisible());
    window.UpdateHmiList(1, 0, "Oven", "10.0.0.2", 12348);
    window.UpdateHmiList(1, 1, "Oven", "10.0.0.2", 12348);
    // Removing an HMI that is in neither list is harmless, and the window stays hidden.
    window.UpdateHmiList(1, 1, "Unknown", "10.0.0.7", 12348);
    EXPECT_FALSE(window.isVisible());
}

// HMIs behind one address each have their own row: one that is still connected never takes the
// row of one that failed.
TEST(RuntimeMessages, HmisSharingAnAddressAreListedEachOnItsOwn)
{
    CMessageDialog window;
    window.UpdateHmiList(1, 0, "Press", "127.0.0.1", 12350);
    // Mixer was never added and shares its IP address with Press; only name and port differ. If
    // rows were matched by address alone, this removal would take the row of Press and hide the
    // window.
    window.UpdateHmiList(1, 1, "Mixer", "127.0.0.1", 12351);
    ASSERT_EQ(window.Rows(1).size(), 1u);
    EXPECT_EQ(window.Rows(1)[0].name, "Press");
    EXPECT_TRUE(window.isVisible());
    window.UpdateHmiList(0, 0, "Press", "127.0.0.1", 12350);
    window.UpdateHmiList(0, 0, "Mixer", "127.0.0.1", 12351);
    window.UpdateHmiList(0, 0, "Mixer", "127.0.0.1", 12351);
    ASSERT_EQ(window.Rows(0).size(), 2u);
    EXPECT_EQ(window.Rows(0)[0].count, 1);
    EXPECT_EQ(window.Rows(0)[1].count, 2);
    window.UpdateHmiList(1, 1, "Press", "127.0.0.1", 12350);
    window.UpdateHmiList(0, 1, "Press", "127.0.0.1", 12350);
    window.UpdateHmiList(0, 1, "Mixer", "127.0.0.1", 12351);
    EXPECT_FALSE(window.isVisible());
}

// Four threads add the same row 50 times each, so one row must end with count 4 x 50 = 200. A lost
// update gives a lower count, and a race on creating the row could give a second one.
TEST(RuntimeMessages, ManyThreadsCountEveryAdd)
{
    CMessageDialog window;
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&window] {
            for (int i = 0; i < 50; ++i)
                window.UpdateHmiList(0, 0, "Press", "10.0.0.1", 12348);
        });
    // The main thread is blocked in join() and handles no events, so UpdateHmiList() must not wait
    // for it, or both sides would hang. The count is right before Pump(); the window's visibility
    // is checked only after it.
    for (auto& worker : workers)
        worker.join();
    ASSERT_EQ(window.Rows(0).size(), 1u);
    EXPECT_EQ(window.Rows(0)[0].count, 200);
    Pump();
    EXPECT_TRUE(window.isVisible());
}

TEST(Splash, ShowsOnceAndAKeyClosesItWithoutPassingItOn)
{
    QWidget parent;
    parent.show();
    // The enabled flag and the current splash belong to the class, not to an object. The flag is
    // therefore set explicitly both ways, and does not depend on what ran before.
    CSplashWnd::SetEnabled(false);
    CSplashWnd::ShowSplash(&parent);
    EXPECT_EQ(CSplashWnd::Current(), nullptr) << "not enabled";
    CSplashWnd::SetEnabled(true);
    CSplashWnd::ShowSplash(&parent);
    CSplashWnd* splash = CSplashWnd::Current();
    ASSERT_NE(splash, nullptr) << "the picture is in the program folder's res/";
    CSplashWnd::ShowSplash(&parent);
    EXPECT_EQ(CSplashWnd::Current(), splash);

    // Qt runs an object's event filters newest first, and application-wide filters before those.
    // This counter is the newest on parent, so a count of 0 means the key was taken before it
    // reached any of parent's own filters. It returns false to let through what it sees.
    struct KeyCounter : QObject {
        int keys = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            keys += event->type() == QEvent::KeyPress ? 1 : 0;
            return false;
        }
    } counter;
    parent.installEventFilter(&counter);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(&parent, &press);
    EXPECT_EQ(CSplashWnd::Current(), nullptr);
    EXPECT_EQ(counter.keys, 0);
    // The same key sent again now arrives, which shows that the closed splash leaves nothing
    // behind that still swallows keys.
    QApplication::sendEvent(&parent, &press);
    EXPECT_EQ(counter.keys, 1);
}

TEST(AboutBox, ShowsTheVersionAndAClickClosesIt)
{
    EXPECT_EQ(CAboutDlg::VersionLine(), QStringLiteral("Version : 1.00.21,   Build : 1.00.21.06"));
    CAboutDlg about;
    about.show();
    // The box is opened with show(), so the click can be sent from here without a nested event
    // loop. A QDialog's result starts as Rejected, so Accepted can only come from the click.
    QTest::mouseClick(&about, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    EXPECT_EQ(about.result(), QDialog::Accepted);
    EXPECT_FALSE(about.isVisible());
}

TEST(BusyWindow, FindsItsPicture)
{
    CProgressDialog busy;
    EXPECT_TRUE(busy.HasPicture());
    // The picture's ground is left out, so it sits on the window's own colour.
    const QImage picture = busy.Picture().toImage();
    // The corner pixel is ground and must have alpha 0; the point 8 pixels left of the middle lies
    // in the drawing and must be fully opaque. Together they show that the ground was removed and
    // the drawing was not.
    EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(picture.pixel(picture.width() / 2 - 8, picture.height() / 2)), 255);
}

// Brings icons from different sources to one size and pixel format, because comparing two QImages
// also compares these and not only the colours.
QImage At16(const QIcon& icon)
{
    return icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
}

// A theme folder holding a picture for every command's freedesktop name.
class ScopedIconTheme {
public:
    // The old paths and name are saved in the initialiser list, before anything changes. Only the
    // search path is set here; each test picks the theme name itself, so it can also ask for one
    // that does not exist.
    explicit ScopedIconTheme(const testsupport::TempDir& dir) : oldPaths_(QIcon::themeSearchPaths()), oldName_(QIcon::themeName())
    {
        const std::filesystem::path theme = dir / "icons" / "telvium-test";
        std::filesystem::create_directories(theme / "16x16" / "actions");
        // Qt needs index.theme to accept the folder as a theme, and its Directories entry must
        // match the folder created above, or the pictures written below are not found.
        testsupport::WriteFile((theme / "index.theme").string(),
                               "[Icon Theme]\nName=telvium-test\nDirectories=16x16/actions\n\n"
                               "[16x16/actions]\nSize=16\nType=Fixed\n");
        for (pictures::Command command : pictures::kCommands) {
            QImage image(16, 16, QImage::Format_ARGB32);
            // One flat colour for each picture, so that a single pixel is enough to recognise an
            // icon as coming from this theme.
            image.fill(QColor(0x10, 0x20, 0x30));
            image.save(QString::fromStdString((theme / "16x16" / "actions").string()) + QLatin1Char('/') +
                       QString::fromLatin1(pictures::ThemeName(command)) + QStringLiteral(".png"));
        }
        // The search paths are replaced, not added to, so that themes installed on the machine do
        // not decide the result.
        QIcon::setThemeSearchPaths({QString::fromStdString((dir / "icons").string())});
    }
    ~ScopedIconTheme()
    {
        QIcon::setThemeSearchPaths(oldPaths_);
        QIcon::setThemeName(oldName_);
    }

private:
    QStringList oldPaths_;
    QString oldName_;
};

// The tool bars' pictures by command: the frame's and the project pane's.
std::vector<std::pair<pictures::Command, QIcon>> ToolBarIcons(CMainFrame& frame)
{
    using pictures::Command;
    CProjectTreeWnd& tree = *frame.GetProjectTree();
    return {{Command::kNew, frame.Action(CMainFrame::kFileNew)->icon()},
            {Command::kOpen, frame.Action(CMainFrame::kFileOpen)->icon()},
            {Command::kSave, frame.Action(CMainFrame::kFileSave)->icon()},
            {Command::kRun, frame.Action(CMainFrame::kFileRun)->icon()},
            {Command::kAbout, frame.Action(CMainFrame::kHelpAbout)->icon()},
            {Command::kActive, tree.ActiveAction()->icon()},
            {Command::kRename, tree.RenameAction()->icon()},
            {Command::kRemove, tree.RemoveAction()->icon()},
            {Command::kUpdate, tree.UpdateAction()->icon()}};
}

TEST(Pictures, ToolBarsTakeTheDesktopsIconThemeAndElseThePrograms)
{
    testsupport::TempDir dir;
    // Declared after dir so that it is destroyed first: Qt's old search paths are back before the
    // temporary folder goes.
    ScopedIconTheme theme(dir);
    CTelviumApp app;
    {
        // No theme with these names: Qt's standard icons, or the program's own drawing; a
        // picture for each command, no two alike.
        QIcon::setThemeName(QStringLiteral("telvium-no-such-theme"));
        CMainFrame frame(app);
        std::vector<QImage> seen;
        for (const auto& [command, icon] : ToolBarIcons(frame)) {
            SCOPED_TRACE(pictures::ThemeName(command));
            ASSERT_FALSE(icon.isNull());
            EXPECT_EQ(At16(icon), At16(pictures::OwnCommandIcon(command)));
            for (const QImage& other : seen)
                EXPECT_NE(At16(icon), other);
            seen.push_back(At16(icon));
        }
    }
    {
        // The desktop's theme has them: its pictures are used.
        QIcon::setThemeName(QStringLiteral("telvium-test"));
        // A new frame is built after the theme name is set, so its actions and those of the
        // project tree get their icons with this theme in force.
        CMainFrame frame(app);
        for (const auto& [command, icon] : ToolBarIcons(frame)) {
            SCOPED_TRACE(pictures::ThemeName(command));
            EXPECT_EQ(icon.name(), QString::fromLatin1(pictures::ThemeName(command)));
            EXPECT_EQ(At16(icon).pixel(8, 8), QColor(0x10, 0x20, 0x30).rgb());
        }
    }
}

TEST(Pictures, EveryKindAndTrayFrameHasAPictureOfItsOwn)
{
    std::set<int> inactive;
    // Collects the tree picture index of each kind when inactive. A set drops duplicates, so a
    // size of 6 proves that no two kinds share one, and the set then tells the loop below which
    // indexes must be grey.
    for (int kind : {kLinkageExcel, kLinkageDatabase, kLinkageAlarm, kLinkageRecipe, kLinkageImageTransfer,
                     kLinkageDatabaseEx})
        inactive.insert(CProjectTreeWnd::ImageOfKind(kind, false));
    ASSERT_EQ(inactive.size(), 6u);
    std::vector<QImage> tree;
    for (int i = 0; i < pictures::kTreeImageCount; ++i) {
        SCOPED_TRACE(i);
        const QImage image = At16(pictures::TreeImage(i));
        for (const QImage& other : tree)
            EXPECT_NE(image, other);
        tree.push_back(image);
        bool coloured = false;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const QRgb pixel = image.pixel(x, y);
                // A pixel counts as coloured when its three channels are not all equal: (90, 90,
                // 90) is grey, (90, 90, 120) is not. Fully transparent pixels are passed over, as
                // their colour is never seen.
                coloured |= qAlpha(pixel) > 0 && (qRed(pixel) != qGreen(pixel) || qGreen(pixel) != qBlue(pixel));
            }
        // An inactive linkage's picture is grey; every other has colour.
        EXPECT_EQ(coloured, inactive.count(i) == 0);
    }
    std::vector<QImage> tray;
    for (int frame = 0; frame < pictures::kTrayFrameCount; ++frame) {
        const QImage image = pictures::TrayFrame(frame).pixmap(QSize(32, 32)).toImage();
        for (const QImage& other : tray)
            EXPECT_NE(image, other) << frame;
        tray.push_back(image);
    }
}

// Every step of the logging wizards shows a picture of the program's, each its own.
TEST(Pictures, TheLoggingWizardsShowAPictureBesideEveryStep)
{
    CTelviumView view;
    CProject project;
    // Kept outside the loop, so pictures must differ between the two wizards too: 5 + 7 = 12
    // steps, 12 different pictures.
    std::vector<QImage> seen;
    for (bool database : {true, false}) {
        SCOPED_TRACE(database ? "database" : "workbook");
        CDBRpc databaseScratch;
        CXLRpc workbookScratch;
        workbookScratch.ResetSettings();
        // The cast gives both branches the type CCRpc&, so the wizard is handed the chosen object
        // itself and not a copy.
        CLoggingWizardDialog wizard(view, project,
                                    database ? static_cast<CCRpc&>(databaseScratch) : workbookScratch);
        int pictured = 0;
        for (int step = 0; step < wizard.StepCount(); ++step) {
            SCOPED_TRACE(step);
            // Only a direct child of the step counts, so a label of that name deeper inside the
            // step's page would not satisfy the test.
            const auto* label =
                wizard.StepWidget(step)->findChild<QLabel*>(QStringLiteral("wizardPicture"), Qt::FindDirectChildrenOnly);
            ASSERT_NE(label, nullptr);
            const QImage image = label->pixmap().toImage();
            ASSERT_FALSE(image.isNull());
            for (const QImage& other : seen)
                EXPECT_NE(image, other);
            seen.push_back(image);
            ++pictured;
        }
        // Welcome, linkage, data source, memory, circumstance; or welcome, linkage, template,
        // range, memory, circumstance, log setting.
        EXPECT_EQ(pictured, database ? 5 : 7);
    }
}

// QFont holds the family asked for, QFontInfo the one the system really found. The lists therefore
// name both the wanted font and the substitutes accepted on a machine without it, such as
// Liberation Sans for Arial.
TEST(Fonts, TheNamedFontsOrTheirMetricTwinsAreUsed)
{
    CTelviumApp app;
    CMainFrame frame(app);
    CGridCtrl grid;
    grid.SetHeaderFontHeight(13);
    CTriggerWarningDialog warning;
    const QStringList arial{QStringLiteral("Arial"), QStringLiteral("Liberation Sans")};
    const QStringList times{QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif")};
    const QStringList dialog{QStringLiteral("MS Shell Dlg"), QStringLiteral("Microsoft Sans Serif"),
                             QStringLiteral("Arial"), QStringLiteral("Liberation Sans")};
    const struct {
        const char* what;
        QFont font;
        QStringList families;
    } cases[] = {
        {"grid cells", grid.GetGridFont(), times},
        {"grid header", grid.Header()->font(), arial},
        {"About box version line", CAboutDlg::VersionFont(), times},
        {"project tree", frame.GetProjectTree()->Tree()->font(), arial},
        {"output pane", frame.OutputPane()->List()->font(), arial},
        {"trigger warning dialog", warning.font(), dialog},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(c.families.contains(QFontInfo(c.font).family()))
            << c.what << " is drawn in " << QFontInfo(c.font).family().toStdString();
}

// Both callbacks change the timer that is calling them, so Fire() must cope with its entry being
// removed or replaced during the call. Fire(100) makes fired 1 and removes the timer, so a repeat
// returns false. Fire(101) makes it 2 and swaps the callback; the next Fire(101) runs the new one
// and adds 10, giving 12.
TEST(FrameTimers, ATickMayKillOrResetItsOwnTimer)
{
    QtRunTimers timers;
    int fired = 0;
    timers.SetTimer(100, 100, [&](int id) {
        ++fired;
        timers.KillTimer(id);
    });
    timers.SetTimer(101, 100, [&](int id) {
        ++fired;
        timers.SetTimer(id, 200, [&](int) { fired += 10; });
    });
    EXPECT_TRUE(timers.Fire(100));
    EXPECT_FALSE(timers.IsSet(100));
    EXPECT_FALSE(timers.Fire(100));
    EXPECT_TRUE(timers.Fire(101));
    EXPECT_TRUE(timers.Fire(101));
    EXPECT_EQ(fired, 12);
    // Killing an id that was never set has to do nothing.
    timers.KillTimer(555);
    Pump();
}

} // namespace
} // namespace frametest

namespace frametest {
namespace {

// Answers every message box as it appears with the given button, noting what it showed.
class BoxAnswerer : public QObject {
public:
    // The filter sits on the application object, so it sees the Show event of boxes that the code
    // under test creates itself and never hands out. It lives as long as this object, which must
    // therefore exist before the box is opened.
    explicit BoxAnswerer(QMessageBox::StandardButton answer) : answer_(answer) { qApp->installEventFilter(this); }
    ~BoxAnswerer() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (box && event->type() == QEvent::Show) {
            texts.push_back(box->windowTitle() + QLatin1Char('|') + box->text());
            icons.push_back(box->icon());
            // The click is queued, not made here, because the box is still being shown. It runs
            // once events are handled again, and with box as its context it is dropped if the box
            // has gone by then.
            QMetaObject::invokeMethod(box, [box, answer = answer_] { box->button(answer)->click(); }, Qt::QueuedConnection);
        }
        return false;
    }
    QStringList texts;
    std::vector<QMessageBox::Icon> icons;

private:
    QMessageBox::StandardButton answer_;
};

TEST(QtHooks, AWorkerThreadsQuestionIsAskedOnTheUserInterfaceThread)
{
    QtUiHooks hooks;
    BoxAnswerer answerer(QMessageBox::No);
    QEventLoop loop;
    int result = 0;
    std::thread worker([&] {
        result = hooks.ShowMessage("Go on?", "Question", platform::kMbYesNo | platform::kMbIconQuestion);
        // quit() is posted to the loop's thread and not called directly. If the worker finished
        // before exec() had started, a direct quit() would be lost and the loop would never end.
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    // join() also makes the worker's write to result complete and visible before it is read below.
    worker.join();
    EXPECT_EQ(result, platform::kIdNo);
    ASSERT_EQ(answerer.texts.size(), 1);
    EXPECT_EQ(answerer.texts[0], QStringLiteral("Question|Go on?"));
    EXPECT_EQ(answerer.icons[0], QMessageBox::Question);
}

TEST(QtHooks, ButtonsAndIconsFollowTheFlags)
{
    QtUiHooks hooks;
    {
        BoxAnswerer answerer(QMessageBox::Cancel);
        EXPECT_EQ(hooks.ShowMessage("a", "b", platform::kMbYesNoCancel | platform::kMbIconWarning), platform::kIdCancel);
        EXPECT_EQ(answerer.icons.at(0), QMessageBox::Warning);
    }
    {
        // No button flag is given here, only an icon, and the box then has an OK button.
        BoxAnswerer answerer(QMessageBox::Ok);
        EXPECT_EQ(hooks.ShowMessage("a", "b", platform::kMbIconError), platform::kIdOk);
        EXPECT_EQ(answerer.icons.at(0), QMessageBox::Critical);
    }
    {
        BoxAnswerer answerer(QMessageBox::Yes);
        EXPECT_EQ(hooks.ShowMessage("a", "b", platform::kMbYesNo), platform::kIdYes);
    }
}

// The session ends while a box is up: it closes as its Cancel (else No, else OK) would; while
// the session ends, a later box is answered so without being shown and a dialog is rejected.
TEST(QtHooks, AtTheSessionsEndEveryBoxIsAnsweredAsItsCancelWould)
{
    QtUiHooks hooks;
    const std::pair<unsigned, int> cases[] = {{platform::kMbOk, platform::kIdOk},
                                              {platform::kMbOkCancel, platform::kIdCancel},
                                              {platform::kMbYesNo, platform::kIdNo},
                                              {platform::kMbYesNoCancel, platform::kIdCancel}};
    for (const auto& [flags, answer] : cases) {
        SCOPED_TRACE(flags);
        // Declared outside the timer's callback so that it outlives it. While this object exists
        // the session counts as ending, which the second ShowMessage() and the dialog below depend
        // on; it goes at the end of each round.
        std::unique_ptr<SessionEndAnswers> ending;
        bool boxWasUp = false;
        // The callback needs a running event loop, and the first one to run is that of the box
        // opened by ShowMessage() below. The box is therefore already up when the session's end
        // begins, which boxWasUp confirms.
        QTimer::singleShot(0, [&] {
            boxWasUp = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
            ending = std::make_unique<SessionEndAnswers>();
        });
        EXPECT_EQ(hooks.ShowMessage("Up when the session ends", "Telvium", flags), answer);
        EXPECT_TRUE(boxWasUp);
        // Nothing is left to answer this box or the dialog after it, so if either really waited
        // for a user the test would hang here.
        EXPECT_EQ(hooks.ShowMessage("After it", "Telvium", flags), answer);
        QDialog dialog;
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    }
    // Once it has gone, boxes wait for their answer again.
    BoxAnswerer answerer(QMessageBox::Yes);
    // Yes is not what the session's end would answer to a Yes/No box, as that gives No. Getting
    // Yes, with one box noted by the answerer, shows that the box was really shown.
    EXPECT_EQ(hooks.ShowMessage("a", "b", platform::kMbYesNo), platform::kIdYes);
    EXPECT_EQ(answerer.texts.size(), 1);
}

} // namespace
} // namespace frametest
