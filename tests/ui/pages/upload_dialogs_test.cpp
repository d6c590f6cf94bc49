// The two dialogs of the HMI project transfer, offscreen, driven through their API against the
// in-process simulator and the generated panel projects.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "core/file_helpers.h"
#include "hmi/hmi_project_upload.h"
#include "linkage/hmi_project_import.h"
#include "platform/ui_hooks.h"
#include "tests/hmi/hmi_test_support.h"
#include "tests/support/test_support.h"
#include "tests/ui/pages/pages_test_app.h"
#include "tools/hmisim/hmi_simulator.h"
#include "ui/pages/transfer_path_dialog.h"
#include "ui/pages/upload_auth_dialog.h"

namespace {

using testsupport::MessageTexts;

// Joins the name to the compiled-in fixture directory without looking whether the file exists; the
// row with "no_such_file.qzm" below relies on getting a path back for a missing file.
std::string Fixture(const char* name)
{
    return (std::filesystem::path(TELVIUM_FIXTURE_DIR) / name).string();
}

// gtest builds a new fixture object for each test, so each starts with its own simulator, with no
// project or recorded requests left over from the test before. The list is a member too, so it
// outlives the dialogs a test body creates.
class DialogTest : public pagetest::PageTest {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no dialog is driven against a
    // simulator that did not start or without the loaded list.
    void SetUp() override
    {
        sim.SetPassword("1234");
        ASSERT_TRUE(sim.Start());
        ASSERT_TRUE(list.loaded());
    }
    hmisim::HmiSimulator sim;
    hmitest::ShippedList list;
};

} // namespace

TEST_F(DialogTest, UploadAuthorizeKeepsAskingUntilTheHmiTakesThePassword)
{
    CUploadAuthDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Upload Authorize");
    EXPECT_EQ(dialog.PasswordEdit()->maxLength(), 8);
    EXPECT_EQ(dialog.PasswordEdit()->echoMode(), QLineEdit::Password);
    // The port is read from the simulator after its start instead of being written here as a fixed
    // number.
    dialog.SetConnection("127.0.0.1", sim.Port());

    // A wrong password must leave the dialog open with one message, so the user can type again in
    // the same dialog.
    dialog.PasswordEdit()->setText("4321");
    dialog.OkButton()->click();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, "HMI password input fail");
    EXPECT_EQ(ui.Messages()[0].caption, "Telvium");
    EXPECT_EQ(ui.Messages()[0].flags, platform::kMbIconError | platform::kMbTopmost);
    // A depth of 0 shows that a wait cursor set during the log-in was also taken back on the
    // failing path; otherwise the pointer would stay busy behind the message.
    EXPECT_EQ(ui.WaitCursorDepth(), 0);

    dialog.PasswordEdit()->setText("1234");
    dialog.OkButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.GetPassword(), "1234");
    // The count is still the 1 from the refused try, so the accepted password added no message.
    EXPECT_EQ(ui.MessageCount(), 1u);

    // A port on which nobody listens gives the other failure: no connection at all, which has its
    // own text and must not be reported as a wrong password.
    CUploadAuthDialog nobody;
    nobody.SetConnection("127.0.0.1", testsupport::FreeTcpPort());
    nobody.OnOK();
    EXPECT_NE(nobody.result(), QDialog::Accepted);
    EXPECT_EQ(ui.Messages().back().text, "Can't connect to HMI");
}

TEST_F(DialogTest, TransferPathOpensOnTheFileRouteAndTheHeaderFillsTheAddress)
{
    // The history is written before the dialog is constructed, because the address lists are
    // expected to hold it right after construction.
    ASSERT_EQ(SaveDomainLog({"10.0.0.1", "10.0.0.2"}), 1);
    CTransferPathDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Transfer - Path");
    EXPECT_TRUE(dialog.FileRoute()->isChecked());
    EXPECT_FALSE(dialog.UploadIpCombo()->isEnabled());
    EXPECT_FALSE(dialog.UploadPortEdit()->isEnabled());
    // The edit text is the default address and not the newest history entry; the two saved
    // addresses are only offered in the drop-down lists.
    EXPECT_EQ(dialog.FileIpCombo()->currentText(), "0.0.0.1");
    EXPECT_EQ(dialog.UploadIpCombo()->currentText(), "0.0.0.1");
    EXPECT_EQ(dialog.FileIpCombo()->count(), 2);
    EXPECT_EQ(dialog.UploadIpCombo()->itemText(1), "10.0.0.2");
    EXPECT_EQ(dialog.FilePortEdit()->text(), "12348");
    EXPECT_EQ(dialog.UploadPortEdit()->text(), "12348");

    // Each route enables its own fields and disables the other's, so the test switches there and
    // back to see both directions.
    dialog.HmiRoute()->setChecked(true);
    EXPECT_TRUE(dialog.UploadIpCombo()->isEnabled());
    EXPECT_FALSE(dialog.PathEdit()->isEnabled());
    dialog.FileRoute()->setChecked(true);
    EXPECT_TRUE(dialog.PathEdit()->isEnabled());

    // The chooser replaces the file selection with a fixed answer, so browsing runs offscreen
    // without a window waiting for the user.
    dialog.SetFileChooser([](QWidget*) { return Fixture("hmi_bmp_preview.qzm"); });
    dialog.OnBrowseFile();
    EXPECT_EQ(dialog.PathEdit()->text().toStdString(), Fixture("hmi_bmp_preview.qzm"));
    EXPECT_EQ(dialog.FileIpCombo()->currentText(), "192.168.1.1");
    EXPECT_EQ(dialog.FilePortEdit()->text(), "12350");
}

TEST_F(DialogTest, TheFileRouteChecksItsFieldsThenImports)
{
    // One dialog goes through all refusals and then the accepted import, so a refusal must leave
    // nothing behind that blocks the next try.
    CTransferPathDialog dialog;
    // Each row spoils one thing and leaves the others usable, so the message shows which check
    // refused: the first row has a good file but no address, the second an address but no path.
    const struct {
        std::string ip, path, message, caption;
    } refusals[] = {
        {"", Fixture("import_v3_03_block.qzb"), "Please input correct IP address.", "Warning"},
        {"10.0.0.5", "", "Please select a file from disk !", "Error"},
        {"10.0.0.5", Fixture("no_such_file.qzm"), "The select file is not exist", "Error"},
        // The import says what went wrong itself.
        {"10.0.0.5", Fixture("refuse_not_gzip.tdx"), "Open File Fail!", "Error"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.message);
        // Clearing before each row lets the count of 1 below prove that a refusal shows exactly
        // one message, not one from the check and another from the import.
        ui.Clear();
        dialog.FileIpCombo()->setEditText(QString::fromStdString(r.ip));
        dialog.PathEdit()->setText(QString::fromStdString(r.path));
        dialog.OnOK();
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.GetHmi(), nullptr);
        ASSERT_EQ(ui.MessageCount(), 1u);
        EXPECT_EQ(ui.Messages()[0].text, r.message);
        EXPECT_EQ(ui.Messages()[0].caption, r.caption);
    }

    ui.Clear();
    dialog.PathEdit()->setText(QString::fromStdString(Fixture("import_v4_preview.qzs")));
    dialog.FilePortEdit()->setText("12400");
    dialog.OnOK();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(ui.Messages().empty());
    // TakeHmi hands the imported HMI over to the caller, which owns it from here on.
    std::unique_ptr<CHmi> hmi = dialog.TakeHmi();
    ASSERT_NE(hmi, nullptr);
    EXPECT_EQ(hmi->GetName(), "HMI");
    EXPECT_EQ(hmi->GetControllerCount(), 2);
    EXPECT_EQ(dialog.GetIPAddress(), "10.0.0.5");
    EXPECT_EQ(dialog.GetPort(), 12400);
    std::deque<std::string> history;
    ASSERT_EQ(LoadDomainLog(history), 1);
    // The three refused tries with the same address left no further entries; the list holds it
    // once.
    EXPECT_EQ(history, std::deque<std::string>{"10.0.0.5"});
}

TEST_F(DialogTest, TheUploadRouteAsksThePasswordUploadsAndImports)
{
    const std::string bytes = testsupport::ReadFile(Fixture("import_v3_03_block.qzb"));
    sim.SetProject({bytes.begin(), bytes.end()}, "Line 1");
    CTransferPathDialog dialog;
    dialog.HmiRoute()->setChecked(true);
    dialog.UploadIpCombo()->setEditText("127.0.0.1");
    dialog.UploadPortEdit()->setText(QString::number(sim.Port()));

    // Cancelled: nothing fetched, nothing said, the dialog stays.
    std::string answer;
    int asked = 0;
    // The prompt's contract: it writes the password through the reference and returns false for a
    // cancel. It captures the answer by reference, so the test changes the outcome of the next
    // OnOK by assigning a new one; an empty answer stands for the cancel.
    dialog.SetPasswordPrompt([&](QWidget*, const std::string& ip, uint16_t port, std::string& password) {
        ++asked;
        EXPECT_EQ(ip, "127.0.0.1");
        EXPECT_EQ(port, sim.Port());
        password = answer;
        return !answer.empty();
    });
    dialog.OnOK();
    EXPECT_EQ(asked, 1);
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(ui.Messages().empty());
    // No project piece was requested, so the cancel took effect before the transfer began.
    EXPECT_TRUE(sim.RequestsFor(kRpcProjectPiece).empty());

    // A password the HMI refuses at the upload's own log-in.
    answer = "9999";
    dialog.OnOK();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(MessageTexts(ui), std::vector<std::string>{"Transfer from Tovra-HMI fail !"});
    EXPECT_EQ(dialog.GetHmi(), nullptr);

    ui.Clear();
    answer = "1234";
    dialog.OnOK();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(ui.Messages().empty());
    ASSERT_NE(dialog.GetHmi(), nullptr);
    // The name is the one given to SetProject together with the bytes.
    EXPECT_EQ(dialog.GetHmi()->GetName(), "Line 1");
    EXPECT_EQ(dialog.GetHmiName(), "Line 1");
    EXPECT_EQ(dialog.GetHmi()->GetRealImageInfoCount(), 4);
    EXPECT_EQ(dialog.GetPort(), sim.Port());
}

// The eleventh different address drops the oldest; one used again moves to the end.
TEST_F(DialogTest, TheAddressHistoryKeepsTenInOrderOfUse)
{
    std::deque<std::string> ten;
    for (int i = 1; i <= 10; ++i)
        ten.push_back("10.0.0." + std::to_string(i));
    ASSERT_EQ(SaveDomainLog(ten), 1);
    // Every call builds a new dialog, so the order has to survive in the stored log and not just
    // in a dialog's memory. It returns the log as read back after the accepted import.
    auto useAddress = [&](const char* ip) {
        CTransferPathDialog dialog;
        dialog.FileIpCombo()->setEditText(ip);
        dialog.PathEdit()->setText(QString::fromStdString(Fixture("import_v3_02_records.qzm")));
        dialog.OnOK();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        std::deque<std::string> history;
        EXPECT_EQ(LoadDomainLog(history), 1);
        return history;
    };
    std::deque<std::string> history = useAddress("10.0.0.99");
    ASSERT_EQ(history.size(), 10u);
    EXPECT_EQ(history.front(), "10.0.0.2");
    EXPECT_EQ(history.back(), "10.0.0.99");
    history = useAddress("10.0.0.5");
    ASSERT_EQ(history.size(), 10u);
    EXPECT_EQ(history.back(), "10.0.0.5");
    EXPECT_EQ(std::count(history.begin(), history.end(), "10.0.0.5"), 1);
}
