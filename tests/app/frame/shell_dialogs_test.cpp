// The shell's small dialogs offscreen through their API: scan time, IP-address choice, the
// trigger warning and the prompt pop-up behind run control's question.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSpinBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/author_dialog.h"
#include "run/telvium_app.h"
#include "app/scan_time_dialog.h"
#include "app/select_ip_dialog.h"
#include "app/trigger_warning_dialog.h"
#include "platform/ui_hooks.h"
#include "tests/ui/controls/qt_test_app.h"
#include "ui/controls/prompt_dialog.h"

namespace {

// Drives the shell's dialogs without a user: values go in through setters, simulated keys and
// clicks, and TryOk or CheckPeriod is called directly instead of running a modal loop. Message
// boxes the dialogs raise land in the recording hooks, where a test reads back their count, text
// and caption. Google Test builds a new fixture for each test, so the counts start at zero. The
// last test is the exception: its pop-up is modal and has to be answered from a timer.
class ShellDialogs : public ::testing::Test {
protected:
    platform::RecordingUiHooks ui;
    // Declared after the recorder it refers to: members are built in order and destroyed in
    // reverse, so the hooks are released while the recorder still exists.
    platform::ScopedUiHooks scopedUi{ui};
};

TEST_F(ShellDialogs, ScanTimeRefusesShortTimesAndKeepsTheOldValue)
{
    CScanTimeDialog dialog;
    // 3723004 ms splits into 1 h (3600000), 2 min (120000), 3 s (3000) and 4 ms.
    dialog.SetTime(3723004);
    EXPECT_EQ(dialog.HoursBox()->value(), 1);
    EXPECT_EQ(dialog.MillisecondsBox()->value(), 4);
    EXPECT_EQ(dialog.FormatTime(), "1h:2m:3s:4ms");

    // With the other three boxes at zero the milliseconds box alone makes the total, so 499 and
    // 500 test both sides of the limit.
    for (QSpinBox* box : {dialog.HoursBox(), dialog.MinutesBox(), dialog.SecondsBox()})
        box->setValue(0);
    dialog.MillisecondsBox()->setValue(499);
    EXPECT_FALSE(dialog.TryOk());
    // An ASSERT, because the next lines index the first message and must not run on an empty list.
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, "The scan time over/under range.  (at least >= 500 ms)");
    EXPECT_EQ(ui.Messages()[0].caption, "Telvium");
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.GetTime(), 3723004); // the refused value is not stored

    dialog.MillisecondsBox()->setValue(500);
    EXPECT_TRUE(dialog.TryOk());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.GetTime(), 500);
    // The spin ranges: 0..24 h, 0..900 ms.
    EXPECT_EQ(dialog.HoursBox()->maximum(), 24);
    EXPECT_EQ(dialog.MillisecondsBox()->maximum(), 900);
}

TEST_F(ShellDialogs, IpAddressChoice)
{
    CSelectIpAddrDialog dialog;
    dialog.SetAddresses("192.168.1.10", "10.0.0.7");
    EXPECT_EQ(dialog.Combo()->count(), 2);
    dialog.Combo()->setCurrentIndex(1);
    dialog.TryOk();
    EXPECT_EQ(dialog.GetAddress(), "10.0.0.7");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    // With no addresses set there is nothing to choose, and accepting yields the fallback 0.0.0.1.
    CSelectIpAddrDialog empty;
    empty.TryOk();
    EXPECT_EQ(empty.GetAddress(), "0.0.0.1");
}

TEST_F(ShellDialogs, TriggerWarningShowAgainFlag)
{
    CTriggerWarningDialog dialog;
    dialog.SetText("Press");
    dialog.show();
    EXPECT_EQ(dialog.WarningLabel()->text(),
              QStringLiteral("There are  exceed 3 trigger conditions in HMI:[Press]. It may affect the performance of HM!"));
    // The flag is the inverse of the check box: unticked gives 1, ticked gives 0, and a second
    // click restores 1.
    EXPECT_EQ(dialog.ShowAgain(), 1);
    QTest::mouseClick(dialog.NotAgainBox(), Qt::LeftButton);
    EXPECT_EQ(dialog.ShowAgain(), 0);
    QTest::mouseClick(dialog.NotAgainBox(), Qt::LeftButton);
    EXPECT_EQ(dialog.ShowAgain(), 1);
    dialog.hide();
}

} // namespace

#include <QLineEdit>

#include "ui/pages/auto_save_dialogs.h"

namespace {

TEST_F(ShellDialogs, AutoSavePeriodStartsAtThirtyMinutesAndGreysWhenCleared)
{
    CAutoSavePeriodDlg period;
    EXPECT_TRUE(period.IsAutoSaveEnabled());
    EXPECT_EQ(period.GetDay(), 0);
    EXPECT_EQ(period.GetHour(), 0);
    EXPECT_EQ(period.GetMinute(), 30);
    EXPECT_EQ(period.GetSecond(), 30);
    // The period counts no seconds: 0 days, 0 hours, 30 minutes and 30 seconds give 30.
    EXPECT_EQ(period.GetPeriodMinutes(), 30);
    // isHidden, not isVisible: before the dialog is shown isVisible is false for every field and
    // would prove nothing.
    EXPECT_TRUE(period.Field(3)->isHidden());

    period.show();
    QTest::mouseClick(period.AutoSaveBox(), Qt::LeftButton);
    EXPECT_FALSE(period.IsAutoSaveEnabled());
    for (int part = 0; part < 4; ++part)
        EXPECT_FALSE(period.Field(part)->isEnabled()) << part;
    EXPECT_EQ(period.GetMinute(), 30); // greyed fields still give their values

    // A period of 0 minutes is refused only while auto-save is on.
    period.SetMinute(0);
    EXPECT_TRUE(period.CheckPeriod());
    // The minutes are still 0 from above, so switching auto-save on is the only change that turns
    // the accepted period into a refused one.
    period.EnableAutoSave(true);
    EXPECT_FALSE(period.CheckPeriod());
    // One message after two checks of a zero period: the check made with auto-save off stayed
    // silent.
    EXPECT_EQ(ui.MessageCount(), 1u);
    // Zero minutes are fine once another part is set: one hour makes the period 60 minutes.
    period.SetHour(1);
    EXPECT_TRUE(period.CheckPeriod());
    period.hide();
}

TEST_F(ShellDialogs, AutoSaveFieldsTakeDigitsOnly)
{
    CAutoSaveFixedDlg fixed;
    // This dialog has no field 0, yet the others keep their indexes, so callers must expect a null
    // pointer here.
    EXPECT_EQ(fixed.Field(0), nullptr);
    EXPECT_FALSE(fixed.IsAutoSaveEnabled());
    fixed.EnableAutoSave(true);
    fixed.show();
    // The spin box keeps its line edit protected, so the test finds it as a child widget to type
    // into it.
    QLineEdit* edit = fixed.Field(1)->findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    // Selected first so that typing replaces the old value; of "1a-2" the letter and the minus are
    // dropped, leaving 12, which is within the maximum of 24.
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("1a-2"));
    EXPECT_EQ(edit->text(), QStringLiteral("12"));
    fixed.hide();
    EXPECT_EQ(fixed.Field(1)->maximum(), 24);
    fixed.SetHour(7);
    EXPECT_EQ(fixed.GetHour(), 7);
}

} // namespace

#include <QApplication>
#include <QFocusEvent>
#include <QListWidget>

#include "app/new_project_dialog.h"
#include "run/telvium_app.h"

namespace {

TEST_F(ShellDialogs, NewProjectNameFollowsIntoTheLocationAndIsRequired)
{
    CTelviumApp app;
    CNewProjectDialog dialog(app);
    dialog.show();
    // No linkage open: nothing to add to.
    EXPECT_FALSE(dialog.AddBox()->isEnabled());
    EXPECT_FALSE(dialog.AddBox()->isChecked());
    EXPECT_EQ(dialog.KindList()->count(), 3);

    dialog.LocationEdit()->setText(QStringLiteral("/home/op/"));
    QFocusEvent leave(QEvent::FocusOut); // leaving the location takes it as the folder
    // setText moves no focus, so the event is sent by hand. sendEvent delivers it before
    // returning, so the folder is taken before the name is typed.
    QApplication::sendEvent(dialog.LocationEdit(), &leave);
    QTest::keyClicks(dialog.NameEdit(), QStringLiteral("plant"));
    EXPECT_EQ(dialog.LocationEdit()->text(), QStringLiteral("/home/op/plant"));

    dialog.NameEdit()->clear();
    EXPECT_FALSE(dialog.TryOk());
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, "Please input new file name !");
    EXPECT_EQ(ui.Messages()[0].caption, "Error");

    dialog.NameEdit()->setText(QStringLiteral("plant"));
    dialog.KindList()->setCurrentRow(2);
    EXPECT_TRUE(dialog.TryOk());
    EXPECT_EQ(dialog.GetKind(), 2);
    EXPECT_EQ(dialog.GetProjectName(), "plant");
    // The name is used twice: as the folder under /home/op and as the file name inside it.
    EXPECT_EQ(dialog.GetProjectFilePath(), "/home/op/plant/plant.tdx");
    dialog.hide();
}

TEST_F(ShellDialogs, NewProjectAddedToTheCurrentOneNeedsNoName)
{
    CTelviumApp app;
    CNewProjectDialog dialog(app);
    dialog.show();
    // Enabled by hand, since without an open linkage the dialog leaves the box grey and the click
    // would do nothing.
    dialog.AddBox()->setEnabled(true);
    QTest::mouseClick(dialog.AddBox(), Qt::LeftButton);
    EXPECT_TRUE(dialog.AddToCurrent());
    EXPECT_FALSE(dialog.NameEdit()->isEnabled());
    dialog.KindList()->clearSelection();
    // With no current row the kind falls back to 0 instead of -1.
    dialog.KindList()->setCurrentRow(-1);
    EXPECT_TRUE(dialog.TryOk());
    EXPECT_EQ(dialog.GetKind(), 0);
    EXPECT_EQ(ui.MessageCount(), 0u);
    dialog.hide();
}

} // namespace

#include "app/sync_tree_combo.h"
#include "tests/linkage/test_linkage.h"

namespace {

TEST_F(ShellDialogs, SyncTreeOffersThePcAndTheHmisOfActiveLinkages)
{
    CTelviumApp app;
    CSyncTreeComboBox combo(app);
    // The selection is a pair, linkage name then HMI name, and is set before FillTree, which makes
    // the matching node current.
    combo.SetSelection("Telvium", "PC");
    combo.FillTree();
    // No active linkage: only "Telvium" and "PC".
    ASSERT_EQ(combo.Tree()->topLevelItemCount(), 1);
    QTreeWidgetItem* root = combo.Tree()->topLevelItem(0);
    EXPECT_EQ(root->text(0), QStringLiteral("Telvium"));
    EXPECT_TRUE(root->isExpanded());
    EXPECT_EQ(combo.Tree()->currentItem(), root->child(0));
    EXPECT_EQ(combo.ImageIndex(), 5);

    auto line = std::make_unique<CTestLinkage>(kLinkageDatabase);
    line->SetLinkageName("Line");
    line->SetActiveFlag(1);
    line->Add("Press");
    line->Add("Oven");
    app.AddLinkage(std::move(line));
    auto idle = std::make_unique<CTestLinkage>(kLinkageExcel);
    idle->SetLinkageName("Idle");
    idle->SetActiveFlag(0);
    idle->Add("Packer");
    app.AddLinkage(std::move(idle));

    combo.SetSelection("Line", "Oven");
    combo.FillTree();
    // Two, not three: the refill replaces the earlier nodes, adds "Line" after "Telvium" and
    // leaves out the inactive "Idle".
    ASSERT_EQ(combo.Tree()->topLevelItemCount(), 2);
    QTreeWidgetItem* node = combo.Tree()->topLevelItem(1);
    EXPECT_EQ(node->text(0), QStringLiteral("Line"));
    EXPECT_TRUE(node->isExpanded());
    EXPECT_EQ(node->childCount(), 2);
    EXPECT_EQ(combo.Tree()->currentItem(), node->child(1));
    // Only the branch holding the selection is opened; the first root was expanded earlier while
    // "PC" was selected.
    EXPECT_FALSE(combo.Tree()->topLevelItem(0)->isExpanded());

    // A source on an inactive linkage is not found.
    combo.SetSelection("Idle", "Packer");
    combo.FillTree();
    EXPECT_EQ(combo.Tree()->topLevelItemCount(), 2);
    EXPECT_EQ(combo.Tree()->currentItem(), nullptr);
    EXPECT_FALSE(combo.Tree()->topLevelItem(0)->isExpanded());
}

} // namespace

TEST_F(ShellDialogs, RunQuestionShowsThePromptPopupAndReportsHowItClosed)
{
    CTelviumApp app;
    QtRunQuestions questions(app, nullptr);
    struct Case {
        bool again;
        bool close;
        QColor color;
        int result;
    };
    // The colour follows the repeat flag and the result follows the way of closing. The last two
    // cases differ only in closing, so the Cancel result comes from Escape.
    const Case cases[] = {
        {false, true, QColor(0, 0, 50), platform::kIdOk},
        {true, true, QColor(128, 0, 0), platform::kIdOk},
        {true, false, QColor(128, 0, 0), platform::kIdCancel},
    };
    for (const Case& c : cases) {
        QString title, text;
        QColor color;
        // ShowPromptPopup blocks until the pop-up closes, so the timer is armed first and fires
        // inside the pop-up's own event loop. It copies title, text and colour out before closing,
        // for the checks made after the call returns.
        QTimer::singleShot(0, [&] {
            auto* popup = qobject_cast<CPromptDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(popup, nullptr);
            title = popup->windowTitle();
            text = popup->MessageLabel()->text();
            color = popup->MessageLabel()->palette().color(QPalette::WindowText);
            if (c.close)
                popup->CloseButton()->click();
            else
                QTest::keyClick(popup, Qt::Key_Escape);
        });
        EXPECT_EQ(questions.ShowPromptPopup("Wizard", "Please cancel input status then click close button to exit.",
                                            c.again),
                  c.result);
        EXPECT_EQ(title, "Wizard");
        EXPECT_EQ(text, "Please cancel input status then click close button to exit.");
        EXPECT_EQ(color, c.color) << c.again;
    }
}
