// A project made on an HMI with one serial model on COM1 and COM2, its rows picked on COM2, opened
// after the HMI's controller list changed (the PLC moved to COM3, or COM2 removed): no row is read
// from or written into another PLC. The pages refuse such a row naming it and the controller its
// text names, keep the stored text until it is picked again, and the run reads nothing for it
// and says so once.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "hmi/hmi.h"
#include "linkage/read_item_parser.h"
#include "linkages/alarm/ad_rpc.h"
#include "linkages/database/db_ex_rpc.h"
#include "linkages/database/db_rpc.h"
#include "linkages/database/station_set.h"
#include "linkages/transfer/recipe_rpc.h"
#include "platform/clock.h"
#include "platform/daily_log.h"
#include "tests/support/test_support.h"
#include "tests/ui/pages/page_test_support.h"
#include "ui/pages/address_entry_model.h"
#include "ui/pages/address_page_model.h"
#include "ui/pages/alarm_statement_model.h"
#include "ui/pages/image_transfer_model.h"
#include "linkages/transfer/image_transfer_rpc.h"
#include "hmi/image_transfer.h"
#include "ui/pages/db_ex_address_model.h"
#include "ui/pages/db_ex_condition_model.h"
#include "ui/pages/recipe_condition_model.h"
#include "ui/pages/recipe_setting_model.h"

namespace {

using pagetest::Cell;

size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class GoneControllerRules : public pagetest::ShippedDriverTest {
protected:
    // The HMI as it is now: the PLC picked on COM2 moved to COM3.
    static CHmi* AddMovedNode(CCRpc& linkage, const std::string& name)
    {
        CHmi* hmi = pagetest::AddNode(linkage, name);
        hmi->AddController(hmitest::Entry(hmitest::kModbusSection, hmitest::kModbusModel, "COM1", 1, 0, 1));
        hmi->AddController(hmitest::Entry(hmitest::kModbusSection, hmitest::kModbusModel, "COM3", 3, 0, 1));
        return hmi;
    }
    std::string LastMessage() const
    {
        const std::vector<std::string> texts = testsupport::MessageTexts(ui);
        return texts.empty() ? std::string() : texts.back();
    }
    testsupport::TempDir temp;
};

// The run: a logged item, a trigger and a table-name item whose port is gone are not read from
// COM1, and the node's log names each with its controller once.
TEST_F(GoneControllerRules, TheRunReadsNothingForARowWhosePlcIsGoneAndSaysSoOnce)
{
    platform::FakeClock clock;
    platform::ScopedClock scopedClock{clock};
    CDBRpc line;
    CHmi* hmi = AddMovedNode(line, "HMI");
    hmi->SetIPAddress("10.0.80.1");
    struct Case {
        const char* descriptor;
        const char* logged;
    } cases[] = {
        {"HMI:W[UNSIGNED%4.0|2#1@D700]", "Item 2#1@D700 refused: controller 2 is not on this HMI"},
        {"HMI:B[Rising edge|COM2#1@O5]", "Item COM2#1@O5 refused: controller COM2 is not on this HMI"},
        {"HMI:W4[CHAR|{COM2}1@D100]", "Item {COM2}1@D100 refused: controller COM2 is not on this HMI"},
    };
    for (const Case& c : cases) {
        CHmi* named = nullptr;
        EXPECT_EQ(ParseReadItem(line, c.descriptor, named), nullptr) << c.descriptor;
    }
    // Rows whose PLC is still there follow it.
    CHmi* named = nullptr;
    EXPECT_NE(ParseReadItem(line, "HMI:W[UNSIGNED%4.0|3#1@D700]", named), nullptr);
    EXPECT_NE(ParseReadItem(line, "HMI:W[UNSIGNED%4.0|1#1@D700]", named), nullptr);

    const std::string log = testsupport::ReadFile(platform::DailyLogPath("10.0.80.1", platform::LocalTime()));
    for (const Case& c : cases)
        EXPECT_EQ(Count(log, c.logged), 1u) << c.logged << "\n" << log;
}

// A tag that left the row's port after it was picked ("Speed" on COM2, now on COM1 only): the run
// reads nothing for the row, not COM1's tag, and says so once; the row on COM1 is read.
TEST_F(GoneControllerRules, TheRunReadsNothingForATagGoneFromItsPortAndSaysSoOnce)
{
    platform::FakeClock clock;
    platform::ScopedClock scopedClock{clock};
    CDBRpc line;
    CHmi* hmi = pagetest::AddTwinNode(line, "HMI");
    hmi->SetIPAddress("10.0.80.2");
    auto tags = std::make_unique<CTagItem>();
    tags->Add({"Speed", "{COM1}1@D100", "", 1});
    tags->Add({"Start", "{COM1}1@O5", "", 1});
    hmi->AddTagItem(CHmi::kNewVerTagKey, std::move(tags));
    CHmi* named = nullptr;
    EXPECT_EQ(ParseReadItem(line, "HMI:W[UNSIGNED%4.0|2#Speed]", named), nullptr);
    EXPECT_EQ(ParseReadItem(line, "HMI:B[Rising edge|COM2#Start]", named), nullptr);
    EXPECT_NE(ParseReadItem(line, "HMI:W[UNSIGNED%4.0|Speed]", named), nullptr);

    const std::string log = testsupport::ReadFile(platform::DailyLogPath("10.0.80.2", platform::LocalTime()));
    for (const char* logged : {"Item 2#Speed refused: controller COM2 has no tag Speed",
                               "Item COM2#Start refused: controller COM2 has no tag Start"})
        EXPECT_EQ(Count(log, logged), 1u) << logged << "\n" << log;
    EXPECT_EQ(Count(log, "refused"), 2u) << log;
}

// Logged rows of a database linkage: refused at the check naming the row and the controller, and
// stored as they were read.
TEST_F(GoneControllerRules, ALoggedRowIsRefusedNamingItsControllerAndKeptAsStored)
{
    CDBRpc line;
    AddMovedNode(line, "HMI");
    auto table = std::make_unique<CTableset>();
    table->SetTableName("T");
    for (const char* column : {"A", "B"})
        table->AddColumn(column, 4);
    line.AddTableset(std::move(table));
    const std::vector<std::string> stored = {"HMI:W[UNSIGNED%4.0|3#1@D100]", "HMI:W[UNSIGNED%4.0|2#1@D700]"};
    for (size_t i = 0; i < stored.size(); ++i)
        line.AddLogMem(Cell("HMI", "T", stored[i], static_cast<int>(i)));

    AddressPageModel page;
    page.SetLinkage(&line);
    page.Load();
    int fault = -1;
    EXPECT_FALSE(page.Validate(&fault));
    EXPECT_EQ(fault, 1);
    EXPECT_EQ(LastMessage(), "Item 2: HMI HMI has no controller 2. Pick its controller again.");
    page.Store();
    EXPECT_EQ(pagetest::MemoryDescriptors(line), stored);
}

// The address dialog opened on a row whose controller is gone says so, in the words of the
// refusal at Next, instead of passing controller 1's link off as the row's pick; on a row whose
// controller is there it says nothing.
TEST_F(GoneControllerRules, TheAddressDialogOpenedOnARowWhosePlcIsGoneSaysSo)
{
    CDBRpc line;
    CHmi& hmi = *AddMovedNode(line, "HMI");
    auto table = std::make_unique<CTableset>();
    table->SetTableName("T");
    for (const char* column : {"A", "B"})
        table->AddColumn(column, 4);
    line.AddTableset(std::move(table));
    line.AddLogMem(Cell("HMI", "T", "HMI:W[UNSIGNED%4.0|3#1@D100]", 0));
    line.AddLogMem(Cell("HMI", "T", "HMI:W[UNSIGNED%4.0|2#1@D700]", 1));
    AddressPageModel page;
    page.SetLinkage(&line);
    page.Load();
    const char* gone = "HMI HMI has no controller 2. Pick its controller again.";
    for (auto [row, said] : {std::pair{0, ""}, std::pair{1, gone}}) {
        SCOPED_TRACE(row);
        AddressEntryRequest request;
        ASSERT_TRUE(page.PrepareEdit(row, request));
        AddressEntryModel dialog;
        request.Prepare(dialog);
        EXPECT_EQ(dialog.GoneText(), said);
    }
    // A bit named by the port's name, and HMI memory, which no controller change touches.
    for (auto [text, mode, said] : {std::tuple{"COM2#1@O5", AddressEntryModel::kBitReadMode,
                                               "HMI HMI has no controller COM2. Pick its controller again."},
                                    std::tuple{"$100", AddressEntryModel::kWordReadMode, ""}}) {
        SCOPED_TRACE(text);
        AddressEntryRequest request;
        request.hmi = &hmi;
        request.mode = mode;
        request.address = text;
        AddressEntryModel dialog;
        request.Prepare(dialog);
        EXPECT_EQ(dialog.GoneText(), said);
    }
    EXPECT_TRUE(ui.Messages().empty());
}

// A recipe trigger and an alarm condition picked on COM2 likewise.
TEST_F(GoneControllerRules, ATriggerAndAnAlarmConditionAreRefusedAndKeptAsStored)
{
    CRARpc recipe;
    AddMovedNode(recipe, "HMI");
    pagetest::AddRecipeTrigger(recipe, temp.path().string(), "2#");
    RecipeConditionModel trigger;
    trigger.SetLinkage(&recipe);
    trigger.Load();
    EXPECT_FALSE(trigger.Validate());
    EXPECT_EQ(LastMessage(), "Item R: HMI HMI has no controller 2. Pick its controller again.");
    trigger.Store();
    EXPECT_EQ(pagetest::Conditions(recipe), std::vector<std::string>{"HMI|HMI:B[Rising edge|2#1@O5]|0"});
    // Picked again on a controller the HMI has, it is taken.
    ASSERT_TRUE(trigger.SetTriggerAddress(0, "1@O5", 2));
    EXPECT_TRUE(trigger.Validate()) << LastMessage();
    trigger.Store();
    EXPECT_EQ(pagetest::Conditions(recipe), std::vector<std::string>{"HMI|HMI:B[Rising edge|3#1@O5]|0"});

    CADRpc alarms;
    AddMovedNode(alarms, "HMI");
    alarms.AlignAlarmsets();
    CAlarmset* set = alarms.GetAlarmset(0);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->AddStatement("1@D700", 1, "Unsigned", "=", "1", hmitest::kModbusModel, {""}, {"", "", ""}, 1), 1);
    alarms.AddLogCond(Cell("HMI", "", "HMI:W[2#1@D700|Unsigned]=1"));
    AlarmStatementModel statements;
    statements.SetLinkage(&alarms);
    statements.Load();
    EXPECT_FALSE(statements.Validate(nullptr));
    EXPECT_EQ(LastMessage(), "Item 1: HMI HMI has no controller 2. Pick its controller again.");
    statements.Apply();
    EXPECT_EQ(pagetest::Conditions(alarms), std::vector<std::string>{"HMI|HMI:W[2#1@D700|Unsigned]=1|0"});
}

// A statement deleted in front of one whose controller is gone: the gone one stays refused and
// kept as stored, and the statement after it keeps its own condition.
TEST_F(GoneControllerRules, AnAlarmStatementDeletedInFrontKeepsTheGoneOneRefused)
{
    CADRpc alarms;
    AddMovedNode(alarms, "HMI");
    alarms.AlignAlarmsets();
    CAlarmset* set = alarms.GetAlarmset(0);
    ASSERT_NE(set, nullptr);
    for (const char* address : {"1@D600", "1@D700", "1@D800"})
        ASSERT_GT(set->AddStatement(address, 1, "Unsigned", "=", "1", hmitest::kModbusModel, {""}, {"", "", ""}, 1), 0);
    alarms.AddLogCond(Cell("HMI", "", "HMI:W[1#1@D600|Unsigned]=1", 0));
    alarms.AddLogCond(Cell("HMI", "", "HMI:W[2#1@D700|Unsigned]=1", 1));
    alarms.AddLogCond(Cell("HMI", "", "HMI:W[3#1@D800|Unsigned]=1", 2));
    AlarmStatementModel statements;
    statements.SetLinkage(&alarms);
    statements.Load();
    ui.QueueAnswer(platform::kIdYes);
    ASSERT_TRUE(statements.Delete(0));
    EXPECT_FALSE(statements.Validate(nullptr));
    EXPECT_EQ(LastMessage(), "Item 1: HMI HMI has no controller 2. Pick its controller again.");
    statements.Apply();
    EXPECT_EQ(pagetest::Conditions(alarms), (std::vector<std::string>{"HMI|HMI:W[2#1@D700|Unsigned]=1|0",
                                                                      "HMI|HMI:W[3#1@D800|Unsigned]=1|1"}));
}

// A recipe file name read from COM2: refused naming its row and controller, its item kept as
// stored; picked again on COM3, stored there.
TEST_F(GoneControllerRules, ARecipeFileNameIsRefusedAndKeptUntilPickedAgain)
{
    CRARpc recipe;
    AddMovedNode(recipe, "HMI");
    pagetest::AddRecipeFileName(recipe, "HMI", temp.path().string(), "2#");
    RecipeSettingModel page;
    page.SetLinkage(&recipe);
    page.Load();
    EXPECT_FALSE(page.Validate());
    EXPECT_EQ(LastMessage(), "Item 1: HMI HMI has no controller 2. Pick its controller again.");
    page.Store();
    EXPECT_EQ(pagetest::MemoryDescriptors(recipe), std::vector<std::string>{"HMI:W4[CHAR|2#1@D100]"});
    page.Load();
    ASSERT_TRUE(page.SetRowAddress(true, 0, "1@D100", 2));
    EXPECT_TRUE(page.Validate()) << LastMessage();
    page.Store();
    EXPECT_EQ(pagetest::MemoryDescriptors(recipe), std::vector<std::string>{"HMI:W4[CHAR|3#1@D100]"});
}

// The image folder name likewise.
TEST_F(GoneControllerRules, AnImageFolderNameIsRefusedAndKeptUntilPickedAgain)
{
    CITRpc image;
    pagetest::AddImageFolderName(image, *AddMovedNode(image, "Panel"), temp.path().string(), "2#");
    ImageTransferModel page;
    page.SetLinkage(&image);
    page.Load();
    EXPECT_FALSE(page.Validate());
    EXPECT_EQ(LastMessage(), "Item 1: HMI Panel has no controller 2. Pick its controller again.");
    page.Store();
    EXPECT_EQ(pagetest::MemoryDescriptors(image), std::vector<std::string>{"Panel:W2[CHAR|2#1@D100]"});
    page.Load();
    ASSERT_TRUE(page.SetRowAddress(0, "1@D100", 2));
    EXPECT_TRUE(page.Validate()) << LastMessage();
    page.Store();
    EXPECT_EQ(pagetest::MemoryDescriptors(image), std::vector<std::string>{"Panel:W2[CHAR|3#1@D100]"});
}

// An exchange row whose controller position is past the HMI's list is refused, never answered
// through another controller.
TEST_F(GoneControllerRules, AnExchangeRowOnAControllerTheHmiLacksIsRefused)
{
    CDBExRpc linkage;
    CHmi* hmi = pagetest::AddNode(linkage, "HMI");
    hmi->AddController(hmitest::Entry(hmitest::kModbusSection, hmitest::kModbusModel, "COM1", 1, 0, 1));
    pagetest::AddOrders(linkage);
    DbExAddressModel page;
    page.SetLinkage(&linkage);
    page.Load();
    EXPECT_FALSE(page.Validate());
    EXPECT_EQ(LastMessage(), "Item Query Target: HMI HMI has no controller 2. Pick its controller again.");
}

// An exchange trigger picked on COM2, COM2 gone since: refused naming the row (its number on the
// HMI's tab) and the controller, not as an incorrect address, and kept as stored.
TEST_F(GoneControllerRules, AnExchangeTriggerIsRefusedNamingItsControllerAndKeptAsStored)
{
    CDBExRpc linkage;
    AddMovedNode(linkage, "HMI");
    const std::vector<std::string> stored = {"HMI|HMI:B[Rising edge|1#1@O4]|0", "HMI|HMI:B[Rising edge|2#1@O5]|0"};
    linkage.AddLogCond(Cell("HMI", "HMI", "HMI:B[Rising edge|1#1@O4]"));
    linkage.AddLogCond(Cell("HMI", "HMI", "HMI:B[Rising edge|2#1@O5]"));
    DbExConditionModel page;
    page.SetLinkage(&linkage);
    page.Load();
    EXPECT_FALSE(page.Validate());
    EXPECT_EQ(LastMessage(), "Item 2: HMI HMI has no controller 2. Pick its controller again.");
    page.StoreTriggers();
    EXPECT_EQ(pagetest::Conditions(linkage), stored);
}

// Controllers swapped to [COM2, COM1] after a row was picked on COM2: the row's stored position
// (2) is COM1 now, its read item's port still COM2. Read and answer follow the read item's port,
// and the page shows and stores the row on COM2; where the two stored forms name different
// addresses, the row is refused naming it.
TEST_F(GoneControllerRules, ExchangeRowsFollowThePortTheirItemWasStoredWith)
{
    CDBExRpc linkage;
    CHmi* hmi = pagetest::AddNode(linkage, "HMI");
    hmi->AddController(hmitest::Entry(hmitest::kModbusSection, hmitest::kModbusModel, "COM2", 2, 0, 1));
    hmi->AddController(hmitest::Entry(hmitest::kModbusSection, hmitest::kModbusModel, "COM1", 1, 0, 1));
    const ADDRDATA key = pagetest::AddOrders(linkage);
    ADDRDATA result = key;
    result.TableName = "Orders";
    result.ItemName = "Query Result";
    result.Type = kAddrResult;
    result.Address = "1@D200";
    result.ReadCount = "1";
    linkage.AddAddrData(result);
    auto item = [&](const std::string& descriptor, int type, const std::string& table) {
        auto cell = Cell("HMI", table, descriptor, 0);
        cell->Number1 = type;
        linkage.AddLogMem(std::move(cell));
    };
    item("HMI:W4[CHAR|2#1@D100]", kAddrKey, "");
    item("HMI:W[CHAR|2#1@D200]", kAddrResult, "Orders");

    // The run answers where the request is read: COM2.
    CStationSet record(hmi);
    auto packet = [](const std::unique_ptr<tagXCell>& cell) { return cell ? cell->packet : std::vector<uint8_t>{}; };
    const std::vector<uint8_t> written = packet(linkage.BuildWriteItem(record, result));
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written, packet(linkage.BuildWriteItemAt(record, result, "2#1@D200")));
    EXPECT_NE(written, packet(linkage.BuildWriteItemAt(record, result, "1#1@D200")));

    // The page shows the rows on COM2 and stores them there.
    DbExAddressModel page;
    page.SetLinkage(&linkage);
    page.Load();
    EXPECT_EQ(DbExAddressModel::ShownController(page.Rows(DbExAddressModel::Grid::kCommon)[0]), 1);
    EXPECT_EQ(DbExAddressModel::ShownController(page.Rows(DbExAddressModel::Grid::kResult)[0]), 1);
    ASSERT_TRUE(page.Validate()) << LastMessage();
    page.Store();
    EXPECT_EQ(pagetest::MemoryDescriptors(linkage),
              (std::vector<std::string>{"HMI:W4[CHAR|2#1@D100]", "HMI:W[CHAR|2#1@D200]"}));

    // The row's own record names another address than its read item: refused until picked again.
    std::vector<ADDRDATA> rows;
    for (int i = 0; i < linkage.GetAddrDataCount(); ++i)
        rows.push_back(*linkage.GetAddrData(i));
    for (ADDRDATA& row : rows)
        if (row.ItemName == "Query Target")
            row.Address = "1@D300";
    linkage.RemoveAllAddrData();
    for (const ADDRDATA& row : rows)
        linkage.AddAddrData(row);
    page.Load();
    EXPECT_FALSE(page.Validate());
    EXPECT_NE(LastMessage().find("Item Query Target: its address and its controller"), std::string::npos)
        << LastMessage();
    ASSERT_TRUE(page.SetAddress(DbExAddressModel::Grid::kCommon, 0, "1@D300", 1, true));
    EXPECT_TRUE(page.Validate()) << LastMessage();
}

// The exchange's common rows are read and answered on every HMI of the linkage: a key picked on
// Press's COM2 is refused naming Mixer, which has one network PLC and no COM2.
TEST_F(GoneControllerRules, CommonExchangeRowsAreCheckedOnEveryHmi)
{
    CDBExRpc linkage;
    pagetest::AddTwinNode(linkage, "Press");
    CHmi* mixer = pagetest::AddNode(linkage, "Mixer");
    mixer->AddController(hmitest::Entry(hmitest::kQSection, hmitest::kQModel, "PLC1", 1025, 128, 0));
    pagetest::AddOrders(linkage, false);
    DbExAddressModel page;
    page.SetLinkage(&linkage);
    page.Load();
    ASSERT_TRUE(page.SetAddress(DbExAddressModel::Grid::kCommon, 0, "1@D100", 2, true));
    EXPECT_FALSE(page.Validate());
    EXPECT_EQ(LastMessage(), "Item Query Target: HMI Mixer cannot read 2#1@D100.");
    // HMI memory every HMI has passes.
    ASSERT_TRUE(page.SetAddress(DbExAddressModel::Grid::kCommon, 0, "$100", 0, true));
    EXPECT_TRUE(page.Validate()) << LastMessage();
}

// Two HMIs of one exchange whose lists hold the same ports in another order: Press [COM1, COM2],
// Mixer [COM2, COM1]. A row picked on Press's COM2 is read and answered through COM2 on each,
// through the check, the store and a reload; where the HMIs' stored items name different ports,
// the row is refused naming it.
TEST_F(GoneControllerRules, ExchangeRowsFollowTheirPortOnEveryHmiWhateverItsListOrder)
{
    CDBExRpc linkage;
    pagetest::AddTwinNode(linkage, "Press");
    CHmi* mixer = pagetest::AddNode(linkage, "Mixer");
    mixer->AddController(hmitest::Entry(hmitest::kModbusSection, hmitest::kModbusModel, "COM2", 2, 0, 1));
    mixer->AddController(hmitest::Entry(hmitest::kModbusSection, hmitest::kModbusModel, "COM1", 1, 0, 1));
    pagetest::AddOrders(linkage, false);
    const std::vector<std::string> onCom2 = {"Press:W[CHAR|2#1@D100]", "Press:W[CHAR|2#1@D200]",
                                             "Mixer:W[CHAR|2#1@D100]", "Mixer:W[CHAR|2#1@D200]"};
    DbExAddressModel page;
    page.SetLinkage(&linkage);
    page.Load();
    ASSERT_TRUE(page.SetAddress(DbExAddressModel::Grid::kCommon, 0, "1@D100", 2, true));
    ASSERT_TRUE(page.SetAddress(DbExAddressModel::Grid::kResult, 0, "1@D200", 2, true));
    ASSERT_TRUE(page.Validate()) << LastMessage();
    page.Store();
    EXPECT_EQ(pagetest::MemoryDescriptors(linkage), onCom2);

    // Mixer's answer lands in its COM2, its first controller.
    const ADDRDATA* result = nullptr;
    for (int i = 0; i < linkage.GetAddrDataCount(); ++i)
        if (linkage.GetAddrData(i)->ItemName == "Query Result")
            result = linkage.GetAddrData(i);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(CDBExRpc::WriteController(*linkage.GetHmi(0), *result), 2);
    CStationSet record(mixer);
    auto packet = [](const std::unique_ptr<tagXCell>& cell) { return cell ? cell->packet : std::vector<uint8_t>{}; };
    const std::vector<uint8_t> written = packet(linkage.BuildWriteItem(record, *result));
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written, packet(linkage.BuildWriteItemAt(record, *result, "2#1@D200")));
    EXPECT_NE(written, packet(linkage.BuildWriteItemAt(record, *result, "1#1@D200")));

    // Reopened: shown on Press's COM2, checked and stored as it was.
    page.Load();
    EXPECT_EQ(DbExAddressModel::ShownController(page.Rows(DbExAddressModel::Grid::kCommon)[0]), 2);
    EXPECT_EQ(DbExAddressModel::ShownController(page.Rows(DbExAddressModel::Grid::kResult)[0]), 2);
    ASSERT_TRUE(page.Validate()) << LastMessage();
    page.Store();
    EXPECT_EQ(pagetest::MemoryDescriptors(linkage), onCom2);

    // Mixer's key item stored on COM1 while Press's is on COM2: refused until picked again.
    std::vector<std::unique_ptr<MEMCELL>> cells;
    for (int i = 0; i < linkage.GetLogMemCount(); ++i) {
        cells.push_back(std::make_unique<MEMCELL>(*linkage.GetLogMem(i)));
        if (cells.back()->Descriptor == "Mixer:W[CHAR|2#1@D100]")
            cells.back()->Descriptor = "Mixer:W[CHAR|1#1@D100]";
    }
    linkage.RemoveAllLogMem();
    for (auto& cell : cells)
        linkage.AddLogMem(std::move(cell));
    page.Load();
    EXPECT_FALSE(page.Validate());
    EXPECT_NE(LastMessage().find("Item Query Target: its address and its controller"), std::string::npos)
        << LastMessage();
    ASSERT_TRUE(page.SetAddress(DbExAddressModel::Grid::kCommon, 0, "1@D100", 2, true));
    ASSERT_TRUE(page.Validate()) << LastMessage();
    page.Store();
    EXPECT_EQ(pagetest::MemoryDescriptors(linkage), onCom2);
}

} // namespace
