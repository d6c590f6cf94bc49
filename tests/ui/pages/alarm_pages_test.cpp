// The alarm pages' widgets offscreen through their API: the mail dialogs and the receiver picker,
// the statement grid's format choice, and the mail server page's checks.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>

#include "linkages/alarm/ad_rpc.h"
#include "platform/ui_hooks.h"
#include "tests/ui/pages/pages_test_app.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/pages/address_entry_model.h"
#include "ui/pages/alarm_address_tab_page.h"
#include "ui/pages/alarm_mail_dialogs.h"
#include "ui/pages/alarm_output_tab_page.h"
#include "ui/pages/alarm_setting_tab_page.h"
#include "ui/pages/page_host.h"

namespace {

// Drives the alarm pages' Qt widgets directly and checks what reaches the cells, the linkage, the
// host and the recorded messages. Most tests build a CADRpc with its nodes first, then hand it to
// a page with SetLinkage and fill the page with Load. Statement and mail server edits stay in the
// page until Validate accepts them and Store writes them out. Modal dialogs are replaced by
// callbacks that fill in an answer and return true for OK or false for cancel, so no test waits
// for a user. The fixture's address book serves both the receiver picker and the mail server page.
class AlarmWidgets : public pagetest::PageTest {
protected:
    // The order matters: tests pick Ann as item 0 and Bob as item 1, and expect Bob to move up
    // when row 0 is removed.
    const std::vector<AddressBookEntry> book{{"Ann", "ann@plant"}, {"Bob", "bob@plant"}};
};

TEST_F(AlarmWidgets, ThePickerAppendsNamesWithOneSemicolonAndCancelKeepsTheLists)
{
    CAlarmMailSettingDialog dialog(book);
    // The order is subject, To, CC, BCC, message. To ends in a semicolon on purpose, while CC does
    // not, so both ways of joining a name are covered.
    dialog.SetTexts({"Overheat", "Ann;", "Cy", "", "Line 1 hot"});
    EXPECT_TRUE(dialog.SubjectEdit()->isReadOnly());
    EXPECT_EQ(dialog.SubjectEdit()->text(), QStringLiteral("Overheat"));

    // The picker: Bob for To and CC, Ann for BCC; a list ending in ";" gets no second one.
    dialog.SetPickerRunner([](CAlarmMailSelectDialog& picker) {
        EXPECT_EQ(picker.List()->topLevelItemCount(), 2);
        picker.PickButton(kNotifyTo)->click(); // nothing selected: nothing happens
        EXPECT_EQ(picker.GetMailTo(), "Ann;");
        picker.List()->setCurrentItem(picker.List()->topLevelItem(1));
        picker.PickButton(kNotifyTo)->click();
        picker.PickButton(kNotifyCc)->click();
        picker.List()->setCurrentItem(picker.List()->topLevelItem(0));
        picker.PickButton(kNotifyBcc)->click();
        // Duplicates are not filtered: starting from the empty BCC list, the first click gives
        // "Ann" and this one "Ann;Ann".
        picker.PickButton(kNotifyBcc)->click();
        return true;
    });
    // The CC button only opens the picker; once the runner returns true, all three lists are
    // copied back, so To and BCC change as well.
    dialog.PickButton(kNotifyCc)->click();
    EXPECT_EQ(dialog.ListEdit(kNotifyTo)->text(), QStringLiteral("Ann;Bob"));
    EXPECT_EQ(dialog.ListEdit(kNotifyCc)->text(), QStringLiteral("Cy;Bob"));
    EXPECT_EQ(dialog.ListEdit(kNotifyBcc)->text(), QStringLiteral("Ann;Ann"));

    dialog.SetPickerRunner([](CAlarmMailSelectDialog& picker) {
        // The edit touches only the picker's own field. Because the runner returns false, the
        // dialog's To must still read "Ann;Bob" afterwards.
        picker.ListEdit(kNotifyTo)->setText(QStringLiteral("changed"));
        return false;
    });
    dialog.PickButton(kNotifyTo)->click();
    EXPECT_EQ(dialog.ListEdit(kNotifyTo)->text(), QStringLiteral("Ann;Bob"));

    dialog.MessageEdit()->setPlainText(QStringLiteral("Line 1 hot\nstop"));
    const PageDialogs::MailTexts texts = dialog.Texts();
    EXPECT_EQ(texts.subject, "Overheat");
    EXPECT_EQ(texts.to, "Ann;Bob");
    EXPECT_EQ(texts.message, "Line 1 hot\nstop");
}

TEST_F(AlarmWidgets, TheProgramsDialogsAreAllOffered)
{
    // A missing default leaves a page's button doing nothing in the program.
    const PageDialogs dialogs = PageDialogs::Defaults();
    EXPECT_TRUE(dialogs.addNode);
    EXPECT_TRUE(dialogs.pickAddress);
    EXPECT_TRUE(dialogs.editAddress);
    EXPECT_TRUE(dialogs.enterAddress);
    EXPECT_TRUE(dialogs.editMail);
}

// Returns a reference to its own public dialogs, so a test can install just the callbacks it
// needs. Tests declare the host before the page, so the page is destroyed first.
class AlarmPageHost : public PageHost {
public:
    const PageDialogs& Dialogs() override { return dialogs; }
    PageDialogs dialogs;
};

// The node Press, in English, with its alarm set.
void AddPress(CADRpc& linkage)
{
    auto hmi = std::make_unique<CHmi>();
    hmi->SetName("Press");
    // The language is needed: for a node without one the statement page refuses to add a row.
    hmi->AddLanguageName("English");
    linkage.AddHmi(std::move(hmi));
    // Must follow AddHmi, since it gives the nodes already in the linkage their alarm sets.
    linkage.AlignAlarmsets();
}

TEST_F(AlarmWidgets, AFormatChoiceLocksTheComparisonOfAnEdgeAndTheMailDialogsCancelKeepsTheStatement)
{
    CADRpc linkage;
    AddPress(linkage);
    AlarmPageHost host;
    // Answers as the address dialog would. With word false the row becomes a bit row, which is why
    // its format turns to "Level" below.
    host.dialogs.editAddress = [](QWidget*, AddressEntryRequest& ask) {
        ask.result = "$M1.0";
        ask.word = false;
        return true;
    };
    // Captured by reference, so one callback first cancels and later confirms. It writes "Zed"
    // either way, which shows that the page drops the answer on cancel.
    bool mailOk = false;
    host.dialogs.editMail = [&mailOk](QWidget*, const std::vector<AddressBookEntry>&, PageDialogs::MailTexts& mail) {
        mail.to = "Zed";
        return mailOk;
    };
    CAlarmAddressTabPage page(host);
    page.SetLinkage(&linkage);
    page.Load(false);
    // Loading alone must not mark the linkage as modified; adding a row does, even before Store.
    EXPECT_EQ(linkage.IsModified(), 0);
    page.AddButton()->click();
    CGridCtrl& grid = *page.Grid();
    ASSERT_EQ(grid.GetRowCount(), 1);
    EXPECT_EQ(linkage.IsModified(), 1);
    // The editor button acts on the current cell, so the column has to be chosen before each
    // EditorButtonClicked.
    grid.SetCurrentCell(0, CAlarmAddressTabPage::kColAddress);
    grid.EditorButtonClicked();
    ASSERT_EQ(grid.GetCell(0, CAlarmAddressTabPage::kColFormat)->text, "Level");

    grid.SetCurrentCell(0, CAlarmAddressTabPage::kColFormat);
    // An edge is a change of the bit and has nothing to compare with, so operator and value become
    // read-only and the value is emptied.
    grid.ComboSelectionChanged(true, "Rising edge");
    EXPECT_TRUE(grid.GetCell(0, CAlarmAddressTabPage::kColOperator)->IsReadOnly());
    EXPECT_TRUE(grid.GetCell(0, CAlarmAddressTabPage::kColValue)->IsReadOnly());
    EXPECT_EQ(grid.GetCell(0, CAlarmAddressTabPage::kColValue)->text, "");

    grid.SetCurrentCell(0, CAlarmAddressTabPage::kColMail);
    grid.EditorButtonClicked();
    EXPECT_EQ(grid.GetCell(0, CAlarmAddressTabPage::kColMail)->text, "");
    mailOk = true;
    grid.EditorButtonClicked();
    EXPECT_EQ(grid.GetCell(0, CAlarmAddressTabPage::kColMail)->text, "Zed");

    EXPECT_EQ(page.Validate(), 1);
    page.Store();
    const CAlarmset& set = *linkage.GetAlarmset(0);
    ASSERT_EQ(set.GetStatementCount(), 1);
    EXPECT_EQ(*set.GetFormat(0), "Rising edge");
    EXPECT_EQ(*set.GetNotify(0, kNotifyTo), "Zed");
    ASSERT_EQ(linkage.GetLogCondCount(), 1);
    // B marks a bit address. An edge ends at the bracket, whereas a level condition carries its
    // comparison after it, as in "]!=1".
    EXPECT_EQ(linkage.GetLogCond(0)->Descriptor, "Press:B[$M1.0|Rising edge]");
}

TEST_F(AlarmWidgets, TheMailServerPageStoresTheSettingsAndTheBook)
{
    CADRpc linkage;
    AlarmPageHost host;
    // The address book belongs to the host, not to the linkage, so it has to be there before Load
    // fills the grid.
    host.StoreAddressBook(book);
    CAlarmSettingTabPage page(host);
    page.SetLinkage(&linkage);
    page.Load(false);
    EXPECT_EQ(page.PortSpin()->value(), 25);
    EXPECT_EQ(page.Grid()->GetRowCount(), 2);
    EXPECT_EQ(page.PasswordEdit()->echoMode(), QLineEdit::Password);
    // The server name is still empty, so this check fails although both book entries are complete.
    EXPECT_EQ(page.Validate(), 0);
    EXPECT_EQ(ui.Messages().back().text, "The mail server name is invalidate !!");

    page.ServerEdit()->setText(QStringLiteral("smtp.plant"));
    page.PortSpin()->setValue(587);
    page.PasswordEdit()->setText(QStringLiteral("secret"));
    // Removing Ann leaves Bob in row 0; the blank entry added next becomes row 1 and is numbered
    // 2.
    page.Grid()->SelectRow(0);
    page.RemoveButton()->click();
    page.AddButton()->click();
    ASSERT_EQ(page.Grid()->GetRowCount(), 2);
    EXPECT_EQ(page.Grid()->GetCell(1, CAlarmSettingTabPage::kColNo)->text, "2");
    page.Grid()->SetCurrentCell(1, CAlarmSettingTabPage::kColName);
    page.Grid()->EditorTextChanged("Cy");
    // The new entry has a name but no address. The message counts from 1, so row 1 is reported as
    // Item(2).
    EXPECT_EQ(page.Validate(), 0);
    EXPECT_EQ(ui.Messages().back().text, "The Item(2) of Address book is invalidate !!");
    page.Grid()->SetCurrentCell(1, CAlarmSettingTabPage::kColAddress);
    page.Grid()->EditorTextChanged("cy@plant");
    EXPECT_EQ(page.Validate(), 1);
    page.Store();
    EXPECT_EQ(linkage.GetMailServerName(), "smtp.plant");
    EXPECT_EQ(linkage.GetMailServerPort(), 587);
    EXPECT_EQ(linkage.GetMailUserPassword(), "secret");
    const std::vector<AddressBookEntry> stored = host.AddressBook();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].name, "Bob");
    EXPECT_EQ(stored[1].address, "cy@plant");
}

TEST_F(AlarmWidgets, TheMessageListShowsTheRecordsInTheLanguageChosen)
{
    CADRpc linkage;
    // Press gets two languages and Oven none, so switching tabs also switches between an enabled
    // and a disabled language choice.
    for (const char* name : {"Press", "Oven"}) {
        auto hmi = std::make_unique<CHmi>();
        hmi->SetName(name);
        if (std::string(name) == "Press") {
            hmi->AddLanguageName("English");
            hmi->AddLanguageName("Deutsch");
        }
        linkage.AddHmi(std::move(hmi));
    }
    auto record = std::make_unique<ALARMRECORD>();
    record->State = 1;
    // Texts are indexed by language: 0 is English, 1 is Deutsch. The second record has only index
    // 0, so its subject goes blank in Deutsch.
    record->Texts = {"Hot", "Heiss"};
    linkage.AddAlarmRecord(std::move(record));
    record = std::make_unique<ALARMRECORD>();
    record->Texts = {"Cold"};
    linkage.AddAlarmRecord(std::move(record));

    CAlarmOutputTabPage page;
    page.SetLinkage(&linkage);
    page.Load(false);
    EXPECT_EQ(page.HmiTabs()->count(), 2);
    EXPECT_TRUE(page.LanguageCombo()->isEnabled());
    CADListCtrl& list = *page.List();
    ASSERT_EQ(list.GetRowCount(), 2);
    EXPECT_EQ(list.GetCell(0, 3)->text, "Hot");
    EXPECT_NE(list.GetCell(0, 0)->textColor, list.GetCell(1, 0)->textColor) << "raised and cleared differ";
    page.LanguageCombo()->setCurrentIndex(1);
    EXPECT_EQ(list.GetCell(0, 3)->text, "Heiss");
    EXPECT_EQ(list.GetCell(1, 3)->text, "") << "a record without that language shows no subject";
    // Oven has no languages: the combo shows "Default" and the list falls back from language 1 to
    // 0.
    page.HmiTabs()->setCurrentIndex(1);
    EXPECT_FALSE(page.LanguageCombo()->isEnabled());
    EXPECT_EQ(page.LanguageCombo()->currentText(), QStringLiteral("Default"));
    EXPECT_EQ(list.Language(), 0);
}

} // namespace

namespace {

// An address typed into the cell is taken when Enter ends it, not only when the tab is checked: an
// illegal one is refused at once and the row keeps its own, a legal one is the row's address.
TEST_F(AlarmWidgets, AnAddressTypedAndEndedWithEnterIsTakenAtOnce)
{
    CADRpc linkage;
    AddPress(linkage);
    AlarmPageHost host;
    CAlarmAddressTabPage page(host);
    page.SetLinkage(&linkage);
    page.Load(false);
    // The page is sized and shown because the clicks below are aimed at real cell coordinates.
    page.resize(900, 400);
    page.show();
    page.AddButton()->click();
    CGridCtrl& grid = *page.Grid();
    ASSERT_EQ(grid.GetRowCount(), 1);

    // The cases share one row, so each refusal must keep what the previous case left: the new
    // row's address survives the first two, then "$300" gives way to "$M5.0".
    const struct {
        const char* text;
        bool accepted;
    } cases[] = {{"CTRL100", false}, {"RCP12345678", false}, {"$300", true}, {"$M5.0", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string before = page.Model().Statement(0)->Address;
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, Qt::NoModifier,
                          grid.GetCellRect(0, CAlarmAddressTabPage::kColAddress).center());
        auto* editor = qobject_cast<QLineEdit*>(grid.OpenEditor());
        ASSERT_NE(editor, nullptr);
        // Typing replaces only selected text; without this the new address would be mixed with the
        // old one.
        editor->selectAll();
        QTest::keyClicks(editor, QString::fromLatin1(c.text));
        // Cleared just before Enter, so that only messages caused by ending the edit are counted.
        ui.Clear();
        QTest::keyClick(editor, Qt::Key_Return);
        const std::string now = c.accepted ? c.text : before;
        EXPECT_EQ(page.Model().Statement(0)->Address, now);
        EXPECT_EQ(grid.GetCell(0, CAlarmAddressTabPage::kColAddress)->text, now);
        if (c.accepted) {
            EXPECT_TRUE(ui.Messages().empty());
        } else {
            // The size test avoids indexing an empty list: no message, or more than one, compares
            // as an empty text and fails.
            EXPECT_EQ(ui.Messages().size() == 1 ? ui.Messages()[0].text : std::string(), CHmi::kIllegalAddressText);
        }
    }
}

} // namespace
