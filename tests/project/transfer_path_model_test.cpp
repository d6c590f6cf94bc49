// The rules of the transfer dialog without its widgets: field checks, the node from a file, the
// node's name and the address history.
#include <gtest/gtest.h>

#include "core/file_helpers.h"
#include "linkage/transfer_path_model.h"
#include "platform/ui_hooks.h"
#include "tests/hmi/hmi_test_support.h"
#include "tests/project/fixture_files.h"

TEST(TransferPathModel, FieldChecksThenTheFileImport)
{
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scoped(ui);
    hmitest::ShippedList list;
    TransferPathModel model;
    using Route = TransferPathModel::Route;
    // Each refused row has one bad field for its route: the first has a good file but no address,
    // while the empty path in the second does not matter for an upload.
    const struct {
        TransferPathModel::Fields fields;
        const char* message; // none: accepted
    } cases[] = {
        {{Route::kFile, "", 1, FixturePath("import_v3_03_block.qzb").string()}, "Please input correct IP address."},
        {{Route::kUpload, "", 1, ""}, "Please input correct IP address."},
        {{Route::kFile, "10.0.0.5", 1, ""}, "Please select a file from disk !"},
        {{Route::kFile, "10.0.0.5", 1, FixturePath("missing.qzm").string()}, "The select file is not exist"},
        {{Route::kFile, "10.0.0.5", 12400, FixturePath("import_v3_03_block.qzb").string()}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields.ip + " " + c.fields.path);
        ui.Clear();
        // No password prompt is passed, since none of these rows gets as far as an upload.
        std::unique_ptr<CHmi> hmi = model.Accept(c.fields, {});
        EXPECT_EQ(hmi == nullptr, c.message != nullptr);
        if (c.message) {
            ASSERT_EQ(ui.MessageCount(), 1u);
            EXPECT_EQ(ui.Messages()[0].text, c.message);
            EXPECT_EQ(ui.Messages()[0].flags, platform::kMbIconError);
        } else {
            EXPECT_EQ(ui.MessageCount(), 0u);
            EXPECT_EQ(hmi->GetControllerCount(), 2);
            EXPECT_EQ(hmi->GetName(), "HMI");
        }
    }
    // The port 12400 stands only in the accepted row, so this shows that its fields were kept in
    // the model.
    EXPECT_EQ(model.GetIPAddress(), "10.0.0.5");
    EXPECT_EQ(model.GetPort(), 12400);
    // An upload without a password prompt, or with one the user cancels, fetches nothing.
    ui.Clear();
    EXPECT_EQ(model.Accept({Route::kUpload, "127.0.0.1", 1, ""}, {}), nullptr);
    EXPECT_EQ(model.Accept({Route::kUpload, "127.0.0.1", 1, ""}, [](auto&, auto, auto&) { return false; }), nullptr);
    // Both ways of giving up are silent: the null result is the only sign.
    EXPECT_EQ(ui.MessageCount(), 0u);

    // The limit is 32 characters, not bytes: the accented letter takes two bytes in UTF-8 and
    // still leaves room for 31 more. A cut at 32 bytes would keep only 30.
    model.SetName("\u00c9" + std::string(40, 'x'));
    EXPECT_EQ(model.GetName(), "\u00c9" + std::string(31, 'x'));
}

// The eleventh different address drops the oldest; one used again moves to the end.
TEST(TransferPathModel, TheHistoryKeepsTenAddressesInOrderOfUse)
{
    std::deque<std::string> ten;
    for (int i = 1; i <= 10; ++i)
        ten.push_back("10.0.0." + std::to_string(i));
    ASSERT_EQ(SaveDomainLog(ten), 1);
    TransferPathModel model;
    model.LoadRecentIps();
    ASSERT_EQ(model.RecentIps(), ten);
    // This address is already in the list, so it moves to the end and the count stays ten. The
    // next one is new, makes eleven and pushes out 10.0.0.1.
    model.KeepRecentIp("10.0.0.3");
    model.KeepRecentIp("10.0.0.11");
    std::deque<std::string> saved;
    // Nothing here saves the list after the two calls, so KeepRecentIp itself must have written
    // it.
    ASSERT_EQ(LoadDomainLog(saved), 1);
    EXPECT_EQ(saved, model.RecentIps());
    EXPECT_EQ(saved, (std::deque<std::string>{"10.0.0.2", "10.0.0.4", "10.0.0.5", "10.0.0.6", "10.0.0.7", "10.0.0.8",
                                              "10.0.0.9", "10.0.0.10", "10.0.0.3", "10.0.0.11"}));
}
