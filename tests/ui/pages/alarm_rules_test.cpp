// The alarm pages' rules without a window: the statement rows per HMI and language, what an
// address or format choice does to a row, the checks, the store into sets and log conditions;
// the receiver lists; the mail server page's checks; the alarm wizard's name and new linkage.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "linkage/project.h"
#include "linkages/alarm/ad_rpc.h"
#include "platform/ui_hooks.h"
#include "tests/support/test_support.h"
#include "tests/ui/pages/page_test_support.h"
#include "ui/pages/address_entry_model.h"
#include "ui/pages/alarm_setting_model.h"
#include "ui/pages/alarm_statement_model.h"
#include "ui/pages/alarm_wizard_model.h"

namespace {

using testsupport::MessageTexts;

std::unique_ptr<CHmi> Node(const std::string& name, std::vector<std::string> languages)
{
    auto hmi = std::make_unique<CHmi>();
    hmi->SetName(name);
    hmi->SetIPAddress("127.0.0.1");
    for (const std::string& language : languages)
        hmi->AddLanguageName(language);
    return hmi;
}

// An alarm linkage of Press (two languages), Mixer (one) and Oven (none), each with its set.
std::unique_ptr<CADRpc> Linkage()
{
    auto linkage = std::make_unique<CADRpc>();
    linkage->AddHmi(Node("Press", {"English", "Deutsch"}));
    linkage->AddHmi(Node("Mixer", {"English"}));
    linkage->AddHmi(Node("Oven", {}));
    linkage->AlignAlarmsets();
    return linkage;
}

// The page on `alarms`, loaded, with one statement at `own`, a word or a bit.
void LoadWithOneStatement(AlarmStatementModel& page, CADRpc& alarms, const std::string& own, bool word)
{
    page.SetLinkage(&alarms);
    page.Load();
    ASSERT_EQ(page.Add(), AlarmStatementModel::AddResult::kAdded);
    page.ApplyAddress(0, own, word, 0);
}

class AlarmRules : public pagetest::UiTest {
protected:
    void SetUp() override
    {
        linkage = Linkage();
        model.SetLinkage(linkage.get());
        model.Load();
    }
    // A row on the current tab with an address chosen and the grid's cells as typed.
    void AddStatement(const std::string& address, bool word, const std::string& format, const std::string& op,
                      const std::string& value, bool active = true)
    {
        ASSERT_EQ(model.Add(), AlarmStatementModel::AddResult::kAdded);
        const int row = model.RowCount() - 1;
        model.ApplyAddress(row, address, word, 0);
        const AlarmRow shown = model.Row(row);
        model.StoreRow(row, active, shown.address, shown.subject, format, op, value, shown.mailTo);
    }

    std::unique_ptr<CADRpc> linkage;
    AlarmStatementModel model;
};

TEST_F(AlarmRules, RowsFollowTheAddressKindAndFormat)
{
    ASSERT_EQ(model.TabCount(), 3);
    EXPECT_EQ(model.Languages(), (std::vector<std::string>{"English", "Deutsch"}));
    EXPECT_TRUE(model.LanguagesEnabled());

    ASSERT_EQ(model.Add(), AlarmStatementModel::AddResult::kAdded);
    AlarmRow row = model.Row(0);
    EXPECT_TRUE(row.active);
    EXPECT_EQ(row.address, "None");
    EXPECT_EQ(row.format, "Unsigned");
    EXPECT_EQ(row.op, "=");
    EXPECT_EQ(row.value, "0");
    EXPECT_EQ(row.rowValue, 0xFFFF0000u);
    EXPECT_EQ(linkage->GetAlarmset(0)->GetStatementCount(), 0) << "the linkage changes only at the store";

    // A bit address: bit formats and operators, "Level"; an edge locks and empties the comparison.
    model.ApplyAddress(0, "$M10.0", false, 0);
    row = model.Row(0);
    EXPECT_EQ(row.formatOptions, "Level|Rising edge|Falling edge");
    EXPECT_EQ(row.format, "Level");
    EXPECT_EQ(row.operatorOptions, "!=|=");
    EXPECT_EQ(row.op, "=");
    EXPECT_EQ(row.valueRange, "0|1|1|0");
    EXPECT_EQ(row.rowValue, 0u);
    EXPECT_TRUE(row.compareEditable);
    model.ApplyFormat(0, "Rising edge");
    row = model.Row(0);
    EXPECT_FALSE(row.compareEditable);
    EXPECT_EQ(row.op, "");
    EXPECT_EQ(row.value, "");

    // A word address: word formats, the value's range by format, the comparison open.
    model.ApplyAddress(0, "$100", true, 0);
    row = model.Row(0);
    EXPECT_EQ(row.formatOptions, "BCD|Signed|Unsigned|Hex");
    EXPECT_EQ(row.format, "Unsigned");
    EXPECT_EQ(row.rowValue, 0x10000u);
    EXPECT_EQ(model.Statement(0)->Controller, "Internal Memory");
    const struct {
        const char* format;
        const char* range;
    } ranges[] = {{"Signed", "-32768|32767|1|0"}, {"BCD", "0|9999|1|0"}, {"Hex", "0|65535|1|0"}};
    for (const auto& c : ranges) {
        model.ApplyFormat(0, c.format);
        row = model.Row(0);
        EXPECT_EQ(row.valueRange, c.range) << c.format;
        EXPECT_TRUE(row.compareEditable);
        EXPECT_EQ(row.value, "0");
    }
}

TEST_F(AlarmRules, EmptyStatementFieldsAreFilledWithTheirDefaults)
{
    // Statements as a hand-edited project may hold them: fields left empty, others set.
    CAlarmset& set = *linkage->GetAlarmset(0);
    const struct {
        const char* format;
        const char* op;
        const char* value;
        const char* shownFormat;
        const char* shownOp;
        const char* shownValue;
        const char* range;
    } cases[] = {
        {"", "", "", "Unsigned", "=", "0", "0|65535|1|0"},
        {"BCD", "", "", "BCD", "=", "0", "0|9999|1|0"},
        {"", ">", "", "Unsigned", ">", "0", "0|65535|1|0"},
        {"Signed", "<", "", "Signed", "<", "0", "-32768|32767|1|0"},
        {"", "", "7", "Unsigned", "=", "7", "0|65535|1|0"},
    };
    for (const auto& c : cases)
        ASSERT_EQ(set.AddStatement("$100", 1, c.format, c.op, c.value, "Internal Memory", {"", ""}, {"", "", ""}, 1), 1);
    model.Load();
    ASSERT_EQ(model.RowCount(), static_cast<int>(std::size(cases)));
    for (int i = 0; i < model.RowCount(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(i);
        const AlarmRow row = model.Row(i);
        EXPECT_EQ(row.format, c.shownFormat);
        EXPECT_EQ(row.op, c.shownOp);
        EXPECT_EQ(row.value, c.shownValue);
        EXPECT_EQ(row.valueRange, c.range);
        EXPECT_TRUE(row.compareEditable);
    }
}

TEST_F(AlarmRules, SubjectsStayPerLanguageAndTabsKeepTheirRows)
{
    AddStatement("$100", true, "Unsigned", ">", "5");
    model.StoreRow(0, true, "$100", "Hot", "Unsigned", ">", "5", "ops");
    ASSERT_TRUE(model.SelectLanguage(1));
    EXPECT_EQ(model.Row(0).subject, "");
    model.StoreRow(0, true, "$100", "Heiss", "Unsigned", ">", "5", "ops");
    ASSERT_TRUE(model.SelectLanguage(0));
    EXPECT_EQ(model.Row(0).subject, "Hot");

    ASSERT_TRUE(model.SelectTab(1));
    EXPECT_EQ(model.RowCount(), 0);
    EXPECT_EQ(model.CurrentLanguage(), 0);
    ASSERT_TRUE(model.SelectTab(0));
    ASSERT_EQ(model.RowCount(), 1);
    EXPECT_EQ(model.Statement(0)->Subjects, (std::vector<std::string>{"Hot", "Heiss"}));
    EXPECT_EQ(model.Row(0).mailTo, "ops");
}

TEST_F(AlarmRules, AddIsRefusedPastFiftyAndForAnHmiWithoutLanguages)
{
    for (int i = 0; i < CADRpc::kMaxStatements; ++i)
        ASSERT_EQ(model.Add(), AlarmStatementModel::AddResult::kAdded);
    EXPECT_EQ(model.Add(), AlarmStatementModel::AddResult::kTooMany);
    EXPECT_EQ(model.RowCount(), 50);
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_EQ(ui.Messages().back().text, AlarmStatementModel::kTooManyText);

    // Oven has no language: a row would have no statement behind it and be lost at the store.
    ASSERT_TRUE(model.SelectTab(2));
    EXPECT_EQ(model.Languages(), (std::vector<std::string>{"Default"}));
    EXPECT_FALSE(model.LanguagesEnabled());
    EXPECT_EQ(model.Add(), AlarmStatementModel::AddResult::kNoLanguage);
    EXPECT_EQ(model.RowCount(), 0);
    ASSERT_EQ(ui.MessageCount(), 2u);
    EXPECT_EQ(ui.Messages().back().text, AlarmStatementModel::kNoLanguageText);
}

TEST_F(AlarmRules, DeleteAsksFirst)
{
    AddStatement("$100", true, "Unsigned", "=", "1");
    AddStatement("$101", true, "Unsigned", "=", "2");
    ui.QueueAnswer(platform::kIdNo);
    EXPECT_FALSE(model.Delete(0));
    EXPECT_EQ(model.RowCount(), 2);
    ui.QueueAnswer(platform::kIdYes);
    EXPECT_TRUE(model.Delete(0));
    ASSERT_EQ(model.RowCount(), 1);
    EXPECT_EQ(model.Row(0).address, "$101");
    EXPECT_EQ(ui.Messages().back().text, "Are you sure you want to delete this item (y/n) ?");
}

TEST_F(AlarmRules, ValidationNamesTheFirstActiveStatementWithoutAValidAddress)
{
    AddStatement("$100", true, "Unsigned", "=", "1");
    AddStatement("$101", true, "Unsigned", "=", "2");
    ASSERT_EQ(model.Add(), AlarmStatementModel::AddResult::kAdded); // row 3 keeps "None"
    model.StoreRow(2, false, "None", "", "Unsigned", "=", "0", "");
    EXPECT_TRUE(model.Validate()) << "an inactive statement is not checked";
    EXPECT_EQ(ui.MessageCount(), 0u);

    model.StoreRow(2, true, "None", "", "Unsigned", "=", "0", "");
    AlarmStatementModel::Fault fault;
    EXPECT_FALSE(model.Validate(&fault));
    EXPECT_EQ(fault.tab, 0);
    EXPECT_EQ(fault.row, 2);
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_EQ(ui.Messages().back().text, "The address of item(3) is invalidated  !!");
    EXPECT_EQ(ui.Messages().back().caption, "Error");

    model.StoreRow(2, true, "Q!x", "", "Unsigned", "=", "0", "");
    EXPECT_FALSE(model.Validate());
}

TEST_F(AlarmRules, TheStoreWritesTheSetsAndOneConditionPerActiveStatement)
{
    AddStatement("$100", true, "Hex", ">=", "5");
    AddStatement("$101", true, "Unsigned", "=", "1", /*active=*/false);
    AddStatement("$M10.0", false, "Level", "!=", "1");
    ASSERT_TRUE(model.SelectTab(1));
    AddStatement("$200", true, "Signed", "<", "-3");
    AddStatement("$M11.0", false, "Falling edge", "", "");
    model.Apply();

    EXPECT_EQ(pagetest::Conditions(*linkage), (std::vector<std::string>{
                                         "Press|Press:W[$100|Hex]>=5|0",
                                         "Press|Press:B[$M10.0|Level]!=1|2",
                                         "Mixer|Mixer:W[$200|Signed]<-3|0",
                                         "Mixer|Mixer:B[$M11.0|Falling edge]|1",
                                     }));
    ASSERT_EQ(linkage->GetAlarmsetCount(), 3);
    EXPECT_EQ(linkage->GetAlarmset(0)->GetStatementCount(), 3);
    EXPECT_EQ(linkage->GetAlarmset(0)->GetEnable(1), 0);
    EXPECT_EQ(linkage->GetAlarmset(1)->GetStatementCount(), 2);
    EXPECT_EQ(linkage->GetAlarmset(2)->GetStatementCount(), 0);
    EXPECT_EQ(linkage->IsModified(), 1);

    // Every condition the page writes becomes a read cell at Run.
    for (const char* descriptor : {"Press:W[$100|Hex]>=5", "Mixer:B[$M11.0|Falling edge]"}) {
        CHmi* hmi = nullptr;
        EXPECT_NE(linkage->ParseAlarmAddress(descriptor, hmi), nullptr) << descriptor;
    }
}

TEST_F(AlarmRules, CopiesMadeForAnOlderHmiListAreNotStoredOntoOtherHmis)
{
    ASSERT_TRUE(model.SelectTab(1));
    AddStatement("$200", true, "Signed", "=", "1");
    model.Apply();
    model.Load();
    // The node page removes Press with its set while the page's copies still start with Press.
    linkage->RemoveHmiAt(0);
    linkage->RemoveAlarmsetAt(0);
    EXPECT_FALSE(model.IsCurrent());
    model.Apply();
    ASSERT_EQ(linkage->GetAlarmsetCount(), 2);
    EXPECT_EQ(linkage->GetAlarmset(0)->GetStatementCount(), 1) << "Mixer keeps its statement";
    EXPECT_EQ(linkage->GetAlarmset(1)->GetStatementCount(), 0);
    EXPECT_EQ(pagetest::Conditions(*linkage), (std::vector<std::string>{"Mixer|Mixer:W[$200|Signed]=1|0"}));
}

TEST_F(AlarmRules, TheAddressDialogIsAskedForTheRowsKindAndController)
{
    ASSERT_EQ(model.Add(), AlarmStatementModel::AddResult::kAdded);
    AlarmAddressQuestion question = model.AddressQuestion(0);
    EXPECT_EQ(question.mode, 0xFC00002Cu);
    EXPECT_EQ(question.address, "None");
    EXPECT_EQ(question.controller, 0);
    model.ApplyAddress(0, "$100", true, 0);
    EXPECT_EQ(model.AddressQuestion(0).mode, AddressEntryModel::kWordReadMode);
    model.ApplyAddress(0, "$M1.0", false, 0);
    question = model.AddressQuestion(0);
    EXPECT_EQ(question.mode, AddressEntryModel::kBitReadMode);
    EXPECT_EQ(question.address, "$M1.0");
}

TEST_F(AlarmRules, TheAddressEntryDialogOffersTheKindsOfTheRowAndItsAnswerFillsTheRow)
{
    ASSERT_EQ(model.Add(), AlarmStatementModel::AddResult::kAdded);
    model.ApplyAddress(0, "$100", true, 0);
    ASSERT_EQ(model.Add(), AlarmStatementModel::AddResult::kAdded);
    model.ApplyAddress(1, "$M1.0", false, 0);
    struct Case {
        int row;
        bool word;
    };
    for (const Case c : {Case{0, true}, Case{1, false}}) {
        SCOPED_TRACE(c.row);
        const AlarmAddressQuestion question = model.AddressQuestion(c.row);
        AddressEntryRequest request;
        request.hmi = model.TabHmi();
        request.mode = question.mode;
        request.address = question.address;
        request.controller = question.controller;
        AddressEntryModel dialog;
        request.Prepare(dialog);
        EXPECT_EQ(dialog.IsKindEnabled(AddressEntryModel::kInternalWord), c.word);
        EXPECT_EQ(dialog.IsKindEnabled(AddressEntryModel::kInternalBit), !c.word);
        ASSERT_TRUE(dialog.ChooseKind(c.word ? AddressEntryModel::kInternalWord : AddressEntryModel::kInternalBit));
        dialog.SetAddress(c.word ? "300" : "5.3");
        ASSERT_TRUE(dialog.Enter()) << (ui.MessageCount() ? ui.Messages().back().text : "");
        request.Take(dialog);
        model.ApplyAddress(c.row, request.result, request.word, request.resultController);
        EXPECT_EQ(model.Statement(c.row)->MemSize, c.word ? 1 : 0);
        EXPECT_EQ(model.Statement(c.row)->Controller, "Internal Memory");
    }
    EXPECT_EQ(model.Row(0).address, "$300");
    EXPECT_EQ(model.Row(1).address, "$5.3");
    EXPECT_TRUE(model.Validate());
}

// A statement with no address yet: its dialog offers both kinds and refuses a tag standing for the
// control block, which no run reads.
TEST_F(AlarmRules, ANewStatementRefusesATagOfTheControlBlockInItsDialog)
{
    pagetest::AddTags(*linkage->GetHmi(0));
    ASSERT_EQ(model.Add(), AlarmStatementModel::AddResult::kAdded);
    AddressEntryRequest request;
    ASSERT_TRUE(model.PrepareEdit(0, request));
    AddressEntryModel dialog;
    request.Prepare(dialog);
    EXPECT_TRUE(dialog.IsKindEnabled(AddressEntryModel::kInternalWord));
    EXPECT_TRUE(dialog.IsKindEnabled(AddressEntryModel::kInternalBit));
    pagetest::ExpectTagsOfANewRow(request, ui, {{"Level", true}, {"Block", false}});
    request.wordFirst = 0;
    pagetest::ExpectTagsOfANewRow(request, ui, {{"Flag", true}, {"BlockBit", false}});
}

// One rule for a statement's address, wherever it comes from: typed into the cell, confirmed in
// the dialog, checked when the tab is left, and read by the run. What the page takes the run reads.
TEST_F(AlarmRules, TheCellTheDialogTheCheckAndTheRunAgree)
{
    const struct {
        const char* text;
        bool word;
        bool accepted;
    } cases[] = {
        {"$100", true, true},
        {"RCP100", true, true},
        {"RCP12345678", true, false},
        {"CTRL100", true, false}, // the control block is never read by a run
        {"$M1.0", false, true},
        {"CTRL100.1", false, false},
        {"*$1.255", false, true},
        {"*$1.256", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto alarms = Linkage();
        AlarmStatementModel page;
        const std::string own = c.word ? "$1" : "$M0.1";
        ASSERT_NO_FATAL_FAILURE(LoadWithOneStatement(page, *alarms, own, c.word));

        // Typed into the cell: taken, or refused at once with the dialog's message.
        ui.Clear();
        EXPECT_EQ(page.ApplyTypedAddress(0, c.text), c.accepted);
        EXPECT_EQ(page.Statement(0)->Address, c.accepted ? c.text : own);
        EXPECT_EQ(MessageTexts(ui), c.accepted ? std::vector<std::string>{}
                                               : std::vector<std::string>{std::string(CHmi::kIllegalAddressText)});

        // The dialog opened on it, as a project file brings it, and confirmed unedited.
        page.ApplyAddress(0, c.text, c.word, 0);
        AddressEntryRequest request;
        ASSERT_TRUE(page.PrepareEdit(0, request));
        AddressEntryModel dialog;
        request.Prepare(dialog);
        EXPECT_EQ(dialog.Enter(), c.accepted);

        // Leaving the tab.
        ui.Clear();
        EXPECT_EQ(page.Validate(), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(MessageTexts(ui), std::vector<std::string>{"The address of item(1) is invalidated  !!"});
        }

        // The run's reading of the statement.
        CHmi* hmi = nullptr;
        const std::string descriptor = AlarmStatementModel::Descriptor(*page.TabHmi(), *page.Statement(0));
        EXPECT_EQ(alarms->ParseAlarmAddress(descriptor, hmi) != nullptr, c.accepted) << descriptor;
    }
}

// The same on a node with controllers and tags: a tag is found whatever its case, and the cell,
// the dialog opened on what the cell took, the check and the run give one answer for each text.
TEST_F(AlarmRules, TagsAndControllerAddressesGetOneAnswerOnEveryRoute)
{
    REQUIRE_MODULE("drv_q_ethernet.so");
    REQUIRE_MODULE("drv_modbus_ascii.so");
    hmitest::ShippedList list;
    ASSERT_TRUE(list.loaded());
    const struct {
        const char* text;
        bool word;
        bool accepted;
    } cases[] = {
        {"Level", true, true},  {"level", true, true},   {"Gauge", true, true}, {"gauge", true, true},
        {"GAUGE", true, true},  {"Valve", true, true},   {"valve", true, true}, {"Block", true, false},
        {"block", true, false}, {"Coil", false, true},   {"coil", false, true}, {"Flag", false, true},
        {"flag", false, true},  {"1@D100", true, true}, {"2#D100", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto alarms = Linkage();
        pagetest::AddControllersAndTags(*alarms->GetHmi(0));
        AlarmStatementModel page;
        const std::string own = c.word ? "$1" : "$M0.1";
        ASSERT_NO_FATAL_FAILURE(LoadWithOneStatement(page, *alarms, own, c.word));

        ui.Clear();
        EXPECT_EQ(page.ApplyTypedAddress(0, c.text), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(page.Statement(0)->Address, own);
            continue;
        }
        const ALARMSTATEMENT taken = *page.Statement(0);
        // The dialog opened on what the cell took and confirmed unedited gives it back.
        AddressEntryRequest request;
        ASSERT_TRUE(page.PrepareEdit(0, request));
        AddressEntryModel dialog;
        request.Prepare(dialog);
        ASSERT_TRUE(dialog.Enter()) << (ui.MessageCount() ? ui.Messages().back().text : "");
        request.Take(dialog);
        page.ApplyAddress(0, request.result, request.word, request.resultController);
        EXPECT_EQ(page.Statement(0)->Address, taken.Address);
        EXPECT_EQ(page.Statement(0)->Controller, taken.Controller);
        EXPECT_EQ(page.Statement(0)->MemSize, c.word ? 1 : 0);
        ui.Clear();
        EXPECT_TRUE(page.Validate()) << (ui.MessageCount() ? ui.Messages().back().text : "");
        CHmi* hmi = nullptr;
        const std::string descriptor = AlarmStatementModel::Descriptor(*page.TabHmi(), *page.Statement(0));
        EXPECT_NE(alarms->ParseAlarmAddress(descriptor, hmi), nullptr) << descriptor;
    }
}

// Two controllers of one model share a name: a statement keeps the one picked through the store,
// and a project opened again (the set holding the name only) reads it from the stored condition.
TEST_F(AlarmRules, AStatementOnTheSecondOfTwoControllersOfOneModelKeepsIt)
{
    REQUIRE_MODULE("drv_modbus_ascii.so");
    hmitest::ShippedList list;
    ASSERT_TRUE(list.loaded());
    for (const int picked : {2, 1}) {
        SCOPED_TRACE(picked);
        auto alarms = Linkage();
        pagetest::AddTwinControllers(*alarms->GetHmi(0));
        AlarmStatementModel page;
        ASSERT_NO_FATAL_FAILURE(LoadWithOneStatement(page, *alarms, "$1", true));
        page.ApplyAddress(0, "1@D100", true, picked);
        EXPECT_EQ(page.AddressQuestion(0).controller, picked);
        // Typed over in the cell, it stays on the controller it is on.
        ASSERT_TRUE(page.ApplyTypedAddress(0, "1@D101"));
        EXPECT_EQ(page.AddressQuestion(0).controller, picked);
        ASSERT_TRUE(page.ApplyTypedAddress(0, "1@D100"));
        EXPECT_EQ(page.AddressQuestion(0).controller, picked);
        EXPECT_EQ(page.Row(0).rowValue & 0xFF, static_cast<uint32_t>(picked));
        ASSERT_TRUE(page.Validate());
        page.Apply();
        const std::vector<std::string> stored = {"Press|Press:W[" + std::to_string(picked) + "#1@D100|Unsigned]=0|0"};
        EXPECT_EQ(pagetest::Conditions(*alarms), stored);

        alarms->GetAlarmset(0)->GetStatement(0)->ControllerNo = 0; // as a project file brings it
        AlarmStatementModel reopened;
        reopened.SetLinkage(alarms.get());
        reopened.Load();
        EXPECT_EQ(reopened.AddressQuestion(0).controller, picked);
        ASSERT_TRUE(reopened.Validate());
        reopened.Apply();
        EXPECT_EQ(pagetest::Conditions(*alarms), stored);
    }
}

// A disabled statement stores no condition: its read item, written with the set, keeps which of two
// controllers of one name it was picked on, through the project file. Enabled again it reads
// through that one; with that controller gone from the node it is refused at Next saying so, and
// a set from a file without the item asks for the controller, not for another address.
TEST_F(AlarmRules, AStatementStoredDisabledKeepsItsControllerAmongTwins)
{
    REQUIRE_MODULE("drv_modbus_ascii.so");
    hmitest::ShippedList list;
    ASSERT_TRUE(list.loaded());
    auto alarms = Linkage();
    pagetest::AddTwinControllers(*alarms->GetHmi(0));
    AlarmStatementModel page;
    ASSERT_NO_FATAL_FAILURE(LoadWithOneStatement(page, *alarms, "$1", true));
    page.ApplyAddress(0, "1@D100", true, 2);
    const ALARMSTATEMENT picked = *page.Statement(0);
    page.StoreRow(0, false, picked.Address, "", picked.Format, picked.Operator, picked.Value, "");
    ASSERT_TRUE(page.Validate());
    page.Apply();
    EXPECT_TRUE(pagetest::Conditions(*alarms).empty());

    // Through the file: written, and read back into a fresh linkage of the same nodes.
    testsupport::TempDir dir;
    const auto file = dir.path() / "alarm.txt";
    {
        std::FILE* out = std::fopen(file.string().c_str(), "wb");
        ASSERT_NE(out, nullptr);
        alarms->WriteSettings(out);
        std::fclose(out);
    }
    const std::string text = testsupport::ReadFile(file);
    EXPECT_NE(text.find("2#1@D100"), std::string::npos) << text;
    auto reread = [&](bool withItem, bool withCom2) {
        auto linkage = std::make_unique<CADRpc>();
        auto node = Node("Press", {"English", "Deutsch"});
        node->AddController(hmitest::Entry(hmitest::kModbusSection, hmitest::kModbusModel, "COM1", 1, 0, 1));
        if (withCom2)
            node->AddController(hmitest::Entry(hmitest::kModbusSection, hmitest::kModbusModel, "COM2", 2, 0, 1));
        linkage->AddHmi(std::move(node));
        linkage->AddHmi(Node("Mixer", {"English"}));
        linkage->AddHmi(Node("Oven", {}));
        linkage->AlignAlarmsets();
        *linkage->GetAlarmset(0) = *alarms->GetAlarmset(0);
        ALARMSTATEMENT& s = *linkage->GetAlarmset(0)->GetStatement(0);
        s.ControllerNo = 0; // not written with the set
        s.ReadItem.clear();
        if (withItem) {
            const std::string key = "AlarmReadItem00000=";
            const size_t at = text.find(key);
            EXPECT_NE(at, std::string::npos);
            if (at != std::string::npos)
                s.ReadItem = text.substr(at + key.size(), text.find_first_of("\r\n", at) - at - key.size());
        }
        return linkage;
    };
    auto enableAndCheck = [&](CADRpc& linkage, AlarmStatementModel& reopened) {
        reopened.SetLinkage(&linkage);
        reopened.Load();
        const ALARMSTATEMENT loaded = *reopened.Statement(0);
        reopened.StoreRow(0, true, loaded.Address, "", loaded.Format, loaded.Operator, loaded.Value, "");
        ui.Clear();
        AlarmStatementModel::Fault fault;
        const bool ok = reopened.Validate(&fault);
        return ok ? std::string() : (ui.MessageCount() ? ui.Messages().back().text : std::string("?"));
    };

    auto kept = reread(true, true);
    AlarmStatementModel reopened;
    EXPECT_EQ(enableAndCheck(*kept, reopened), "");
    EXPECT_EQ(reopened.AddressQuestion(0).controller, 2);
    reopened.Apply();
    EXPECT_EQ(pagetest::Conditions(*kept), std::vector<std::string>{"Press|Press:W[2#1@D100|Unsigned]=0|0"});

    auto gone = reread(true, false);
    AlarmStatementModel goneRow;
    EXPECT_EQ(enableAndCheck(*gone, goneRow), "Item 1: HMI Press has no controller 2. Pick its controller again.");

    auto unknown = reread(false, true);
    AlarmStatementModel asked;
    const std::string message = enableAndCheck(*unknown, asked);
    EXPECT_NE(message.find("Pick its controller again"), std::string::npos) << message;

    // Picked again in the dialog, on either controller, it is taken and stored on that one.
    asked.ApplyAddress(0, "1@D100", true, 1);
    ui.Clear();
    EXPECT_TRUE(asked.Validate()) << (ui.MessageCount() ? ui.Messages().back().text : "");
    asked.Apply();
    EXPECT_EQ(pagetest::Conditions(*unknown), std::vector<std::string>{"Press|Press:W[1#1@D100|Unsigned]=0|0"});
    // A name only one controller bears still needs no pick.
    auto single = Linkage();
    pagetest::AddControllersAndTags(*single->GetHmi(0));
    AlarmStatementModel other;
    ASSERT_NO_FATAL_FAILURE(LoadWithOneStatement(other, *single, "$1", true));
    other.ApplyAddress(0, "1@D100", true, 2);
    other.StoreRow(0, false, "1@D100", "", picked.Format, picked.Operator, picked.Value, "");
    other.Apply();
    single->GetAlarmset(0)->GetStatement(0)->ControllerNo = 0;
    AlarmStatementModel otherReopened;
    otherReopened.SetLinkage(single.get());
    otherReopened.Load();
    otherReopened.StoreRow(0, true, "1@D100", "", picked.Format, picked.Operator, picked.Value, "");
    ui.Clear();
    EXPECT_TRUE(otherReopened.Validate()) << (ui.MessageCount() ? ui.Messages().back().text : "");
    EXPECT_EQ(otherReopened.AddressQuestion(0).controller, 2);
}

// A tag names its controller's port itself: stored disabled on the second of two controllers of one
// model and reopened, it needs no pick, opens the dialog on that controller, and reads through it.
TEST_F(AlarmRules, ATagStatementOnTheSecondOfTwinControllersKeepsItWhenStoredDisabled)
{
    REQUIRE_MODULE("drv_modbus_ascii.so");
    hmitest::ShippedList list;
    ASSERT_TRUE(list.loaded());
    auto alarms = Linkage();
    CHmi& hmi = *alarms->GetHmi(0);
    pagetest::AddTwinControllers(hmi);
    auto tags = std::make_unique<CTagItem>();
    tags->Add({"Tank", "{COM2}1@D100", "", 1});
    hmi.AddTagItem(CHmi::kNewVerTagKey, std::move(tags));
    AlarmStatementModel page;
    ASSERT_NO_FATAL_FAILURE(LoadWithOneStatement(page, *alarms, "$1", true));
    page.ApplyAddress(0, "Tank", true, 2);
    const ALARMSTATEMENT picked = *page.Statement(0);
    page.StoreRow(0, false, picked.Address, "", picked.Format, picked.Operator, picked.Value, "");
    page.Apply();

    alarms->GetAlarmset(0)->GetStatement(0)->ControllerNo = 0; // as a project file brings it
    AlarmStatementModel reopened;
    reopened.SetLinkage(alarms.get());
    reopened.Load();
    reopened.StoreRow(0, true, picked.Address, "", picked.Format, picked.Operator, picked.Value, "");
    ui.Clear();
    EXPECT_TRUE(reopened.Validate()) << (ui.MessageCount() ? ui.Messages().back().text : "");
    EXPECT_EQ(reopened.AddressQuestion(0).controller, 2);
    reopened.Apply();
    EXPECT_EQ(pagetest::Conditions(*alarms), std::vector<std::string>{"Press|Press:W[Tank|Unsigned]=0|0"});
}

TEST(AlarmMail, ReceiversAreJoinedByOneSemicolon)
{
    const struct {
        const char* list;
        const char* name;
        const char* joined;
    } cases[] = {
        {"", "Ann", "Ann"},
        {"Ann", "Bob", "Ann;Bob"},
        {"Ann;", "Bob", "Ann;Bob"},
        {"Ann;Bob", "Cy", "Ann;Bob;Cy"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppendReceiver(c.list, c.name), c.joined) << c.list;
}

TEST(AlarmSetting, ServerAndEveryBookEntryAreChecked)
{
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scoped{ui};
    CADRpc linkage;
    AlarmSettingModel model;
    model.SetLinkage(&linkage);
    model.Load({{"Ann", "ann@plant"}});
    EXPECT_EQ(model.port, 25);
    EXPECT_EQ(model.server, "");

    EXPECT_FALSE(model.Validate());
    EXPECT_EQ(ui.Messages().back().text, "The mail server name is invalidate !!");
    model.server = "smtp.plant";
    EXPECT_TRUE(model.Validate());
    model.AddEntry();
    EXPECT_EQ(linkage.IsModified(), 1);
    model.book[1].name = "Bob";
    int row = -2;
    EXPECT_FALSE(model.Validate(&row));
    EXPECT_EQ(row, 1);
    EXPECT_EQ(ui.Messages().back().text, "The Item(2) of Address book is invalidate !!");
    EXPECT_TRUE(model.RemoveEntry(1));
    EXPECT_FALSE(model.RemoveEntry(1));

    model.port = 587;
    model.user = "alarm";
    model.password = "secret";
    linkage.SetModified(0);
    model.Apply();
    EXPECT_EQ(linkage.GetMailServerName(), "smtp.plant");
    EXPECT_EQ(linkage.GetMailServerPort(), 587);
    EXPECT_EQ(linkage.GetMailUserName(), "alarm");
    EXPECT_EQ(linkage.GetMailUserPassword(), "secret");
    EXPECT_EQ(linkage.IsModified(), 1);
}

TEST(AlarmWizard, NamesAreCheckedAndTheNewLinkageHasOneSetPerHmi)
{
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scoped{ui};
    CProject project;
    for (const char* name : {"A", "B", "C"}) {
        auto other = std::make_unique<CADRpc>();
        other->SetLinkageName(name);
        project.AddLinkage(std::move(other));
    }
    AlarmWizardModel model(project);
    EXPECT_EQ(model.ProposedName(), "Alarm4");
    for (const std::string& refused : {std::string(), std::string("B"), std::string(33, 'x')}) {
        EXPECT_FALSE(model.CheckName(refused)) << refused;
        EXPECT_EQ(ui.Messages().back().text, "Duplicated Linkage Name. The Linkage Name has been registered");
    }
    EXPECT_TRUE(model.CheckName("b"));
    EXPECT_TRUE(model.CheckName(std::string(32, 'x')));

    // The node page added two HMIs to the scratch linkage, each with its set.
    CADRpc scratch;
    scratch.AddHmi(Node("Press", {"English"}));
    scratch.AddAlarmset(std::make_unique<CAlarmset>());
    scratch.AddHmi(Node("Mixer", {}));
    scratch.AddAlarmset(std::make_unique<CAlarmset>());
    CADRpc* added = model.Finish(scratch, "Alarm4");
    ASSERT_EQ(project.GetLinkageCount(), 4);
    EXPECT_EQ(project.GetLinkage(3), added);
    EXPECT_EQ(added->GetLinkageName(), "Alarm4");
    EXPECT_EQ(added->GetAlarmsetCount(), 2);
    EXPECT_EQ(added->GetMailServerPort(), 25);
    EXPECT_EQ(added->GetActiveFlag(), 1) << "no linkage was active";
    EXPECT_EQ(added->GetHmiNames(), "Press|Mixer");

    CADRpc* second = model.Finish(scratch, "Alarm5");
    EXPECT_EQ(second->GetActiveFlag(), 0) << "the first one is active";
}

} // namespace
