// The database pages' rules without a window: the settings page over real SQLite data sources
// (tables, time-stamp columns, refresh with the items following their columns by name, the
// stores of both kinds), and the exchange linkage's address and condition pages.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hmi/hmi.h"
#include "linkage/read_item_parser.h"
#include "linkages/database/db_ex_rpc.h"
#include "linkages/database/station_set.h"
#include "platform/ui_hooks.h"
#include "tests/support/odbc_test_env.h"
#include "tests/support/test_support.h"
#include "tests/ui/pages/page_test_support.h"
#include "ui/pages/address_entry_model.h"
#include "ui/pages/db_ex_address_model.h"
#include "ui/pages/db_ex_condition_model.h"
#include "ui/pages/db_settings_model.h"

namespace {

using testsupport::MessageTexts;

using Grid = DbExAddressModel::Grid;

std::unique_ptr<MEMCELL> Cell(const std::string& hmi, const std::string& table, int index, const std::string& descriptor)
{
    auto cell = std::make_unique<MEMCELL>();
    cell->HmiName = hmi;
    cell->TableName = table;
    cell->TargetIndex = index;
    cell->Descriptor = descriptor;
    return cell;
}

// ---- Database settings page ------------------------------------------------------------------

class DbSettingsRules : public pagetest::UiTest {
protected:
    void SetUp() override
    {
        dsn = env.AddSqliteDsn("page");
        Sql("CREATE TABLE logs (a INTEGER, taken TIMESTAMP, note VARCHAR(20))");
        Sql("CREATE TABLE other (x INTEGER, y INTEGER)");
    }
    void Sql(const std::string& sql) { ASSERT_EQ(testsupport::OdbcTestEnv::Run(dsn, sql), "") << sql; }
    // A logging linkage on the data source with `logs` registered as the data source has it.
    void Register(CDBRpc& linkage, const std::vector<std::string>& columns)
    {
        linkage.SetDsn(dsn);
        auto table = std::make_unique<CTableset>();
        table->SetTableName("logs");
        for (const std::string& column : columns)
            table->AddColumn(column, 4);
        linkage.AddTableset(std::move(table));
    }
    DbSettingsModel& Page(CDBRpc& linkage)
    {
        page.SetLinkage(&linkage);
        page.Load();
        return page;
    }

    testsupport::OdbcTestEnv env;
    std::string dsn;
    DbSettingsModel page;
};

TEST_F(DbSettingsRules, TablesAndTimeStampColumnsFromTheDataSource)
{
    page.ReadDataSources();
    EXPECT_NE(std::find(page.DataSourceNames().begin(), page.DataSourceNames().end(), dsn), page.DataSourceNames().end());

    CDBRpc linkage;
    linkage.SetDsn(dsn);
    Page(linkage);
    EXPECT_EQ(page.TableChoices(), (std::vector<std::string>{"logs", "other"}));

    ASSERT_EQ(page.AddTable("logs"), 1);
    ASSERT_EQ(page.Rows().size(), 1u);
    EXPECT_EQ(page.Rows()[0].field, "a");
    EXPECT_EQ(page.ColumnOptions("logs"), "a|taken|note");
    EXPECT_FALSE(page.Rows()[0].detailFixed);
    EXPECT_EQ(page.Rows()[0].detail, DbSettingsModel::kDefaultFormat);
    // A TIMESTAMP column takes its own format, greyed; another column the default again.
    page.Rows()[0].stamp = true;
    page.SetRowField(0, "taken");
    EXPECT_TRUE(page.Rows()[0].detailFixed);
    EXPECT_EQ(page.Rows()[0].detail, DbSettingsModel::kStampFormat);
    page.SetRowField(0, "note");
    EXPECT_FALSE(page.Rows()[0].detailFixed);
    EXPECT_EQ(page.Rows()[0].detail, DbSettingsModel::kDefaultFormat);

    // Refusals: a name twice, no name, a table the data source does not have.
    ui.Clear();
    EXPECT_EQ(page.AddTable("logs"), 0);
    EXPECT_EQ(page.AddTable(""), 0);
    EXPECT_EQ(page.AddTable("missing"), 0);
    EXPECT_EQ(MessageTexts(ui), (std::vector<std::string>{"The Table name is duplicated !!", "The Table name is invalidate !!",
                                                          "The Table name is invalidate !!"}));
    EXPECT_EQ(page.TableCount(), 1);

    // A second stamp row of the same column is refused, ticked or not.
    ASSERT_TRUE(page.AddTimeStamp());
    page.SetRowField(1, "note");
    ui.Clear();
    EXPECT_EQ(page.Validate(), 0);
    EXPECT_EQ(MessageTexts(ui),
              (std::vector<std::string>{"Please check table name and field name !! The registered time stamp is duplicated."}));
    page.SetRowField(1, "taken");
    page.Rows()[1].stamp = true;
    page.Rows()[0].stamp = false;
    ASSERT_EQ(page.Validate(), 1);
    page.product = 2;
    page.Store();
    const CTableset* stored = linkage.FindTableset("logs");
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(stored->GetFieldCount(), 2);
    EXPECT_EQ(*stored->GetFieldNameAt(1), "taken");
    EXPECT_EQ(*stored->GetFieldFormatAt(1), DbSettingsModel::kStampFormat);
    EXPECT_EQ(stored->GetFieldTypeAt(1), 1);
    EXPECT_EQ(stored->GetFieldTypeAt(0), 0);
    EXPECT_EQ(linkage.GetDbType(), 3);

    // Filled again from the linkage, the stored column keeps its fixed format.
    Page(linkage);
    ASSERT_EQ(page.Rows().size(), 2u);
    EXPECT_TRUE(page.Rows()[1].detailFixed);
    EXPECT_TRUE(page.Rows()[1].stamp);
}

TEST_F(DbSettingsRules, RefreshCarriesItemsToTheirColumnsByName)
{
    CDBRpc linkage;
    Register(linkage, {"a", "taken", "note"});
    linkage.GetTableset(0)->AddField("taken", DbSettingsModel::kStampFormat, 1);
    linkage.AddLogMem(Cell("P", "logs", 0, "P:W[UNSIGNED%4.0|$1]"));
    linkage.AddLogMem(Cell("P", "logs", 2, "P:W[UNSIGNED%4.0|$3]"));
    Page(linkage);
    EXPECT_EQ(page.CheckDatabaseChanges(), 2);

    // The columns reordered in the database, and one gone.
    Sql("DROP TABLE logs");
    Sql("CREATE TABLE logs (note VARCHAR(20), extra INTEGER, taken TIMESTAMP)");
    EXPECT_EQ(page.CheckDatabaseChanges(), 1);
    ASSERT_TRUE(page.UpdateFromDatabase());
    EXPECT_EQ(page.ColumnOptions("logs"), "note|extra|taken");
    // "note" moved from 2 to 0; the item of the gone column "a" went with it.
    ASSERT_EQ(linkage.GetLogMemCount(), 1);
    EXPECT_EQ(linkage.GetLogMem(0)->Descriptor, "P:W[UNSIGNED%4.0|$3]");
    EXPECT_EQ(linkage.GetLogMem(0)->TargetIndex, 0);
    EXPECT_EQ(linkage.FindTableset("logs")->FindColumnIndex("taken"), 2);
    ASSERT_EQ(page.Rows().size(), 1u);
    EXPECT_EQ(page.Rows()[0].field, "taken");
    EXPECT_TRUE(page.Rows()[0].detailFixed);
    EXPECT_EQ(page.CheckDatabaseChanges(), 2);
}

TEST_F(DbSettingsRules, ColumnListsAreComparedNameByName)
{
    Sql("CREATE TABLE joined (A INTEGER, BCD INTEGER)");
    CDBRpc linkage;
    linkage.SetDsn(dsn);
    auto table = std::make_unique<CTableset>();
    table->SetTableName("joined");
    table->AddColumn("AB", 4);
    table->AddColumn("CD", 4);
    linkage.AddTableset(std::move(table));
    Page(linkage);
    EXPECT_EQ(page.CheckDatabaseChanges(), 1);
}

TEST_F(DbSettingsRules, TablesTheDataSourceLostGoWithTheirItemsAndConditions)
{
    CDBRpc linkage;
    Register(linkage, {"a", "taken", "note"});
    auto second = std::make_unique<CTableset>();
    second->SetTableName("other");
    second->AddColumn("x", 4);
    second->AddColumn("y", 4);
    linkage.AddTableset(std::move(second));
    linkage.AddLogMem(Cell("P", "logs", 0, "P:W[UNSIGNED%4.0|$1]"));
    linkage.AddLogMem(Cell("P", "other", 1, "P:W[UNSIGNED%4.0|$2]"));
    linkage.AddLogCond(Cell("P", "logs", 0, "P:B[RISING EDGE|$M1.0]"));
    linkage.AddLogCond(Cell("P", "other", 0, "P:B[RISING EDGE|$M1.1]"));
    Sql("DROP TABLE other");
    Page(linkage);
    EXPECT_EQ(page.RegisteredTables(), (std::vector<std::string>{"logs"}));
    ASSERT_EQ(page.Validate(), 1);
    page.Store();
    EXPECT_EQ(linkage.GetTablesetCount(), 1);
    ASSERT_EQ(linkage.GetLogMemCount(), 1);
    EXPECT_EQ(linkage.GetLogMem(0)->TableName, "logs");
    ASSERT_EQ(linkage.GetLogCondCount(), 1);
    EXPECT_EQ(linkage.GetLogCond(0)->TableName, "logs");
}

TEST_F(DbSettingsRules, DataSourceChangeAsksAndCancelKeepsEverything)
{
    CDBRpc linkage;
    Register(linkage, {"a", "taken", "note"});
    linkage.SetUid("user");
    Page(linkage);
    ui.QueueAnswer(platform::kIdCancel);
    EXPECT_FALSE(page.ChangeDataSource("another"));
    EXPECT_EQ(page.dsn, dsn);
    EXPECT_EQ(page.uid, "user");
    EXPECT_EQ(page.TableCount(), 1);
    ui.QueueAnswer(platform::kIdOk);
    EXPECT_TRUE(page.ChangeDataSource("another"));
    EXPECT_EQ(page.dsn, "another");
    EXPECT_EQ(page.uid, "");
    EXPECT_EQ(page.TableCount(), 0);

    // The settings checks: no data source, one that cannot be read (the driver says why), one
    // without tables.
    ui.Clear();
    page.dsn.clear();
    EXPECT_EQ(page.Validate(), 0);
    page.dsn = "another";
    EXPECT_EQ(page.Validate(), 0);
    page.dsn = env.AddSqliteDsn("empty");
    EXPECT_EQ(page.Validate(), 0);
    const std::vector<std::string> texts = MessageTexts(ui);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "The Data Source (DSN or Driver) is empty !!");
    EXPECT_NE(texts[1].find("Data source name not found"), std::string::npos) << texts[1];
    EXPECT_EQ(texts[2], "The Table name is empty !!");
}

TEST_F(DbSettingsRules, PasswordIsNeverShown)
{
    CDBRpc linkage;
    linkage.SetDsn("no_such_source");
    linkage.SetPwd("s3cret-Pw");
    Page(linkage);
    page.AddTable("logs");
    page.LoadTablesFromDatabase();
    ASSERT_GT(ui.MessageCount(), 0u);
    for (const std::string& text : MessageTexts(ui))
        EXPECT_EQ(text.find("s3cret-Pw"), std::string::npos) << text;
}

TEST_F(DbSettingsRules, ExchangeTablesKeepTheirKeysAndDropTheRowsOfTablesGone)
{
    CDBExRpc linkage;
    linkage.SetDsn(dsn);
    Page(linkage);
    // An exchange page does not read the table list by itself; its tables are its own.
    EXPECT_TRUE(page.TableChoices().empty());
    ASSERT_EQ(page.AddTable("logs"), 1);
    ASSERT_EQ(page.AddTable("other"), 1);
    EXPECT_EQ(page.Rows()[0].target, DbSettingsModel::kQueryTarget);
    page.SetRowField(0, "note");
    ASSERT_EQ(page.Validate(), 1);
    page.Store();
    EXPECT_EQ(linkage.FindTableset("logs")->GetQueryItemField(), "note");
    EXPECT_EQ(linkage.FindTableset("other")->GetQueryItemField(), "x");

    auto row = [&](const char* table, const char* item, int type) {
        ADDRDATA data;
        data.TableName = table;
        data.ItemName = item;
        data.Address = "$1";
        data.Type = type;
        linkage.AddAddrData(data);
    };
    row("", "Query Target", kAddrKey);
    row("", "Table Name", kAddrKey);
    row("logs", "Query Result", kAddrResult);
    row("other", "Update Result", kAddrResult);
    row("other", "x", kAddrColumn);
    row("logs", "note", kAddrColumn);

    // Reopened from the linkage: validation passes on its own tables without loading the list.
    Page(linkage);
    ASSERT_EQ(page.Validate(), 1);
    ASSERT_TRUE(page.DeleteTable("other"));
    page.Store();
    std::vector<std::string> left;
    for (int i = 0; i < linkage.GetAddrDataCount(); ++i)
        left.push_back(linkage.GetAddrData(i)->TableName + "/" + linkage.GetAddrData(i)->ItemName);
    EXPECT_EQ(left, (std::vector<std::string>{"/Query Target", "/Table Name", "logs/Query Result", "logs/note"}));
}

// ---- Exchange address page ---------------------------------------------------------------------

class DbExPageRules : public pagetest::UiTest {
protected:
    void SetUp() override
    {
        for (const char* name : {"HMI", "Two"})
            linkage.AddHmi(std::make_unique<CHmi>())->SetName(name);
        for (const char* name : {"Orders", "Parts"}) {
            auto table = std::make_unique<CTableset>();
            table->SetTableName(name);
            for (const char* column : {"Id", "Name", "Qty"})
                table->AddColumn(column, 12);
            linkage.AddTableset(std::move(table));
        }
        address.SetLinkage(&linkage);
        condition.SetLinkage(&linkage);
    }
    void SetWord(Grid grid, int row, const std::string& text) { ASSERT_TRUE(address.SetAddress(grid, row, text, 0, true)); }

    CDBExRpc linkage;
    DbExAddressModel address;
    DbExConditionModel condition;
};

TEST_F(DbExPageRules, AddressRowsAreCheckedBeforeAnythingIsStored)
{
    address.Load();
    EXPECT_EQ(address.Tabs(), (std::vector<std::string>{"Orders", "Parts"}));
    ASSERT_EQ(address.Rows(Grid::kCommon).size(), 2u);
    EXPECT_EQ(address.Rows(Grid::kResult)[1].item, "Update Result");
    EXPECT_TRUE(address.Rows(Grid::kField).empty());

    struct Case {
        const char* what;
        std::function<void()> edit;
        const char* message;
    } cases[] = {
        {"no query target", [] {}, "The address is empty. At least, you must be registered one address."},
        {"a field at None", [&] { SetWord(Grid::kCommon, 0, "$100"); address.AddField(); },
         "The address is empty. At least, you must be registered one address."},
        {"one column twice", [&] { SetWord(Grid::kField, 0, "$300"); address.AddField(); SetWord(Grid::kField, 1, "$301"); },
         "The Field name is duplicated !!"},
        {"a read count of 0", [&] { address.Rows(Grid::kField)[1].item = "Qty"; address.Rows(Grid::kField)[1].readCount = "0"; },
         "The read count of \"Qty\" must be a number from 1 to 255."},
        {"a read count past 255", [&] { address.Rows(Grid::kField)[1].readCount = "256"; },
         "The read count of \"Qty\" must be a number from 1 to 255."},
        {"a read count that is text", [&] { address.Rows(Grid::kField)[1].readCount = "4x"; },
         "The read count of \"Qty\" must be a number from 1 to 255."},
        {"a column the table lacks", [&] { address.Rows(Grid::kField)[1].readCount = "4"; address.Rows(Grid::kField)[1].item = "Gone"; },
         "The field \"Gone\" is not a column of the table \"Orders\"."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.edit();
        ui.Clear();
        EXPECT_FALSE(address.Validate());
        EXPECT_EQ(MessageTexts(ui), (std::vector<std::string>{c.message}));
        EXPECT_EQ(linkage.GetAddrDataCount(), 0);
        EXPECT_EQ(linkage.GetLogMemCount(), 0);
    }
    // A field row left that names a column no more is not stored half: nothing changes.
    address.Store();
    EXPECT_EQ(linkage.GetAddrDataCount(), 0);
    EXPECT_EQ(linkage.GetLogMemCount(), 0);

    // The same column in another table is fine.
    address.Rows(Grid::kField)[1].item = "Qty";
    address.SelectTab(1);
    address.AddField();
    SetWord(Grid::kField, 0, "$400");
    EXPECT_EQ(address.Rows(Grid::kField)[0].item, "Id");
    ASSERT_TRUE(address.Validate()) << ::testing::PrintToString(MessageTexts(ui));
}

TEST_F(DbExPageRules, StoreBuildsOneItemPerHmiAndRowAndTabsKeepTheirRows)
{
    address.Load();
    SetWord(Grid::kCommon, 0, "$100");
    address.Rows(Grid::kCommon)[0].readCount = "8";
    SetWord(Grid::kResult, 0, "$200");
    address.AddField();
    address.Rows(Grid::kField)[0].item = "Qty";
    SetWord(Grid::kField, 0, "$300");
    address.Rows(Grid::kField)[0].readCount = "4";
    // The rows of a tab left come back as they were.
    address.SelectTab(1);
    EXPECT_TRUE(address.Rows(Grid::kField).empty());
    address.SelectTab(0);
    ASSERT_EQ(address.Rows(Grid::kField).size(), 1u);
    EXPECT_EQ(address.Rows(Grid::kField)[0].address, "$300");

    ASSERT_TRUE(address.Validate());
    address.Store();
    std::vector<std::string> items;
    for (int i = 0; i < linkage.GetLogMemCount(); ++i) {
        const MEMCELL* item = linkage.GetLogMem(i);
        items.push_back(item->Descriptor + " " + item->TableName + " " + std::to_string(item->Number1) + " " +
                        std::to_string(item->TargetIndex));
    }
    EXPECT_EQ(items, (std::vector<std::string>{"HMI:W8[CHAR|$100]  0 0", "HMI:W[CHAR|$200] Orders 1 0",
                                               "HMI:W4[CHAR|$300] Orders 2 2", "Two:W8[CHAR|$100]  0 0",
                                               "Two:W[CHAR|$200] Orders 1 0", "Two:W4[CHAR|$300] Orders 2 2"}));
    EXPECT_EQ(linkage.FindTableset("Orders")->HasQueryResult(), 1);
    EXPECT_EQ(linkage.FindTableset("Orders")->HasUpdateResult(), 0);
    EXPECT_EQ(linkage.GetHasTableName(), 0);
    // Two common rows, and per table its two result rows and its fields.
    EXPECT_EQ(linkage.GetAddrDataCount(), 2 + 3 + 2);
}

TEST_F(DbExPageRules, ExpandAndAutoFillStopAtTheEndOfMemory)
{
    address.Load();
    address.AddField();
    address.Rows(Grid::kField)[0].item = "Name";
    address.ExpandByTableField();
    std::vector<std::string> fields;
    for (const auto& row : address.Rows(Grid::kField))
        fields.push_back(row.item);
    EXPECT_EQ(fields, (std::vector<std::string>{"Name", "Id", "Qty"}));

    SetWord(Grid::kField, 0, "$65534");
    address.AutoFillAddresses();
    EXPECT_EQ(address.Rows(Grid::kField)[1].address, "$65535");
    EXPECT_EQ(address.Rows(Grid::kField)[2].address, "None");

    // A bit is no address for these rows.
    ui.Clear();
    EXPECT_FALSE(address.SetAddress(Grid::kField, 2, "$1.0", 0, false));
    EXPECT_EQ(MessageTexts(ui), (std::vector<std::string>{"The address could not be accepted Bit size!"}));

    // A linkage without tables says why it cannot be left.
    CDBExRpc empty;
    DbExAddressModel page;
    page.SetLinkage(&empty);
    page.Load();
    ui.Clear();
    EXPECT_FALSE(page.Validate());
    EXPECT_EQ(ui.MessageCount(), 1u);
}

// ---- Exchange condition page -------------------------------------------------------------------

TEST_F(DbExPageRules, ConditionsKeepComparisonsAndPeriodicRowsThroughStoreAndLoad)
{
    linkage.AddLogCond(Cell("HMI", "HMI", 0, "HMI:W[UNSIGNED|$M20]>=5"));
    linkage.GetLogCond(0)->Number1 = kDirectionUpdate;
    linkage.OnLoaded();
    const int records = linkage.GetStationSetCount();
    condition.Load();
    // Loading changes nothing in the linkage.
    EXPECT_EQ(linkage.GetStationSetCount(), records);
    EXPECT_EQ(condition.Tabs(), (std::vector<std::string>{"HMI", "Two"}));
    ASSERT_EQ(condition.ShownCount(), 1);
    EXPECT_EQ(condition.Row(0).action, "Update");

    condition.AddCondition();
    ASSERT_TRUE(condition.SetTriggerAddress(1, "$M10.0", 0, false));
    condition.AddCondition();
    condition.SetKind(2, "Const");
    EXPECT_EQ(condition.Row(2).detail, "5s");
    ui.Clear();
    EXPECT_FALSE(condition.SetPeriod(2, 100));
    EXPECT_FALSE(condition.SetTriggerAddress(1, "$M11", 0, true));
    EXPECT_EQ(MessageTexts(ui), (std::vector<std::string>{"The scan time over/under range.  (at least >= 500 ms)",
                                                          "The $M11 is word trigger address, the Telvium now is unsupport !"}));
    ASSERT_TRUE(condition.SetPeriod(2, 2000));
    ASSERT_TRUE(condition.Validate());
    condition.StoreTriggers();
    condition.StoreScanTimes();

    std::vector<std::string> items;
    for (int i = 0; i < linkage.GetLogCondCount(); ++i)
        items.push_back(linkage.GetLogCond(i)->Descriptor + " " + std::to_string(linkage.GetLogCond(i)->Number1));
    EXPECT_EQ(items, (std::vector<std::string>{"HMI:W[Unsigned|$M20]>=5 2", "HMI:B[Rising edge|$M10.0] 1"}));
    ASSERT_EQ(linkage.GetStationSetCount(), 2);
    EXPECT_EQ(linkage.GetStationSet(0)->interval, 2000u);
    EXPECT_EQ(linkage.GetStationSet(0)->flags, kStationPeriodic | kStationTrigger);
    // A tab without rows is neither periodic nor triggered.
    EXPECT_EQ(linkage.GetStationSet(1)->flags, 0u);

    // Reopened: the periodic row is there again, and storing again keeps it.
    DbExConditionModel again;
    again.SetLinkage(&linkage);
    again.Load();
    ASSERT_EQ(again.ShownCount(), 3);
    EXPECT_EQ(again.Row(2).kind, "Const");
    EXPECT_EQ(again.Row(2).detail, "2s");
    again.StoreTriggers();
    again.StoreScanTimes();
    EXPECT_EQ(linkage.GetStationSet(0)->flags, kStationPeriodic | kStationTrigger);
    EXPECT_EQ(linkage.GetLogCondCount(), 2);
    EXPECT_EQ(linkage.GetLogCond(0)->Descriptor, "HMI:W[Unsigned|$M20]>=5");
}

TEST_F(DbExPageRules, ConditionChecks)
{
    condition.Load();
    for (int i = 0; i < 2; ++i) {
        condition.AddCondition();
        ASSERT_TRUE(condition.SetTriggerAddress(i, "$M10." + std::to_string(i), 0, false));
    }
    ui.Clear();
    EXPECT_FALSE(condition.Validate());
    EXPECT_EQ(MessageTexts(ui), (std::vector<std::string>{"There are  too many trigger conditions in HMI:[HMI], the one HMI "
                                                          "only support one query trigger and one update trigger !"}));
    condition.SetAction(1, "Update");
    EXPECT_TRUE(condition.Validate());

    condition.Row(1).detail = "$Mx";
    ui.Clear();
    EXPECT_FALSE(condition.Validate());
    EXPECT_EQ(MessageTexts(ui), (std::vector<std::string>{"[HMI] The address of \"$Mx\" is incorrect"}));

    // "Delete" answered No keeps the row.
    ui.QueueAnswer(platform::kIdNo);
    EXPECT_FALSE(condition.DeleteCondition(1));
    EXPECT_EQ(condition.ShownCount(), 2);
    ui.QueueAnswer(platform::kIdYes);
    EXPECT_TRUE(condition.DeleteCondition(1));
    EXPECT_EQ(condition.ShownCount(), 1);

    // A new HMI gets its record at the store, one gone loses it.
    condition.StoreScanTimes();
    linkage.AddHmi(std::make_unique<CHmi>())->SetName("Three");
    condition.Load();
    EXPECT_EQ(condition.Tabs().size(), 3u);
    EXPECT_EQ(linkage.GetStationSetCount(), 2); // a load alone changes nothing
    condition.StoreScanTimes();
    ASSERT_EQ(linkage.GetStationSetCount(), 3);
    EXPECT_EQ(linkage.GetStationSet(2)->GetHmiName(), "Three");
}

// Both exchange pages take what the run reads: the dialog opened with the page's mode on an
// address and confirmed unedited, the page's check, and the run's reading of the item the page
// stores for it agree.
TEST_F(DbExPageRules, TheDialogTheChecksAndTheRunAgree)
{
    const CHmi& hmi = *linkage.GetHmi(0);
    auto confirmed = [&](uint32_t mode, const std::string& text) {
        AddressEntryRequest request;
        request.hmi = &hmi;
        request.mode = mode;
        request.address = text;
        AddressEntryModel dialog;
        request.Prepare(dialog);
        return dialog.Enter();
    };
    auto read = [&](const std::string& descriptor) {
        CHmi* named = nullptr;
        return ParseReadItem(linkage, descriptor, named) != nullptr;
    };
    const struct {
        const char* text;
        bool accepted;
    } words[] = {
        {"$100", true},
        {"RCP100", true},
        {"RCP12345678", false},
        {"CTRL100", false}, // the control block is never read by a run
    };
    for (const auto& c : words) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(confirmed(DbExAddressModel::kAddressMode, c.text), c.accepted);
        address.Load();
        SetWord(Grid::kCommon, 0, c.text);
        ui.Clear();
        EXPECT_EQ(address.Validate(), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(MessageTexts(ui), std::vector<std::string>{"The address of item(Query Target) is invalidated  !!"});
        }
        EXPECT_EQ(read(DbExAddressModel::ItemDescriptor(hmi, address.WorkingRows().front())), c.accepted);
    }
    const struct {
        const char* text;
        bool accepted;
    } bits[] = {
        {"$M10.0", true},
        {"CTRL100.1", false},
        {"*$1.255", true},
        {"*$1.256", false},
    };
    for (const auto& c : bits) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(confirmed(DbExConditionModel::kTriggerMode, c.text), c.accepted);
        linkage.RemoveAllLogCond();
        condition.Load();
        condition.AddCondition();
        ASSERT_TRUE(condition.SetTriggerAddress(0, c.text, 0, false));
        ui.Clear();
        EXPECT_EQ(condition.Validate(), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(MessageTexts(ui), std::vector<std::string>{"[HMI] The address of \"" + std::string(c.text) +
                                                                 "\" is incorrect"});
        }
        condition.StoreTriggers();
        ASSERT_EQ(linkage.GetLogCondCount(), 1);
        EXPECT_EQ(read(linkage.GetLogCond(0)->Descriptor), c.accepted);
    }
}

// One property for every address of the exchange's rows, however it comes: a row as a project
// file brings it passes Next exactly when the run makes both its items (the one that reads the row
// and the one that writes it); an address the dialog gives, taken as the page takes it, passes Next
// and is read by the run.
TEST_F(DbExPageRules, NextTakesExactlyWhatTheRunReadsAndWrites)
{
    REQUIRE_MODULE("drv_q_ethernet.so");
    REQUIRE_MODULE("drv_modbus_ascii.so");
    hmitest::ShippedList list;
    ASSERT_TRUE(list.loaded());
    CHmi& hmi = *linkage.GetHmi(0);
    pagetest::AddControllersAndTags(hmi);
    // Every HMI of the exchange reads the rows: the second has the same controllers and tags.
    pagetest::AddControllersAndTags(*linkage.GetHmi(1));
    const struct {
        const char* text;
        int controller; // as the row stores it; -1 as the page finds it for the address
        const char* count;
        bool accepted;
    } cases[] = {
        {"$100", -1, "8", true},
        {"Level", -1, "1", true},
        {"0@D-100", -1, "4", true},
        {"1@D100", -1, "1", true},
        {"Gauge", -1, "1", true},  // a tag of a controller, read through its own
        {"Valve", -1, "2", true},
        {"RCPNO", -1, "1", true},
        {"100", -1, "1", false},   // a number without its "$": the run reads nothing
        {"Var1", -1, "1", false},
        {"CTRL100", -1, "1", false},
        {"1#D100", -1, "1", false}, // its controller part in front of the one the item gets
        {"$100", 1, "1", false},    // HMI memory under a controller's name
        {"0@D-100", 2, "1", false}, // another controller's address
        {"1@D100", 1, "1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " on " + std::to_string(c.controller));
        // The row and its read item are stored together; an item left from the case before
        // would name another address than the row.
        linkage.RemoveAllAddrData();
        linkage.RemoveAllLogMem();
        ADDRDATA row;
        row.ItemName = "Query Target";
        row.Address = c.text;
        row.ReadCount = c.count;
        const int controller = c.controller < 0 ? DbExAddressModel::ControllerOf(hmi, c.text) : c.controller;
        row.Controller = "Internal Memory";
        if (controller > 0)
            hmi.GetControllerInfo(controller - 1, CHmi::kInfoControllerName, row.Controller);
        row.Link = controller | 0x10000;
        linkage.AddAddrData(row);
        CHmi* named = nullptr;
        CStationSet record(&hmi);
        const bool runs = ParseReadItem(linkage, DbExAddressModel::ItemDescriptor(hmi, row), named) != nullptr &&
                          linkage.BuildWriteItem(record, row) != nullptr;
        EXPECT_EQ(runs, c.accepted);
        address.Load();
        ui.Clear();
        EXPECT_EQ(address.Validate(), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(MessageTexts(ui), std::vector<std::string>{"The address of item(Query Target) is invalidated  !!"});
            continue;
        }
        // The dialog opened on it and confirmed, its address taken as the page takes it.
        AddressEntryRequest request;
        request.hmi = &hmi;
        request.mode = DbExAddressModel::kAddressMode;
        request.address = c.text;
        AddressEntryModel dialog;
        request.Prepare(dialog);
        ASSERT_TRUE(dialog.Enter());
        const std::string given = dialog.GetAddressText();
        address.Load();
        ASSERT_TRUE(address.SetAddress(Grid::kCommon, 0, given, DbExAddressModel::ControllerOf(hmi, given), true));
        ASSERT_TRUE(address.Validate()) << given;
        address.Store();
        ASSERT_GE(linkage.GetLogMemCount(), 1);
        EXPECT_NE(ParseReadItem(linkage, linkage.GetLogMem(0)->Descriptor, named), nullptr) << linkage.GetLogMem(0)->Descriptor;
    }
}

} // namespace
