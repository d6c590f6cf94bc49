// The "[DATABASEEX]" section: written and read back whole, the reader's carried-over values and
// checks, the request records rebuilt after loading, and the copy a new linkage is made from.
#include <gtest/gtest.h>

#include "linkages/database/db_ex_rpc.h"
#include "tests/linkages/database/logging_test_support.h"
#include "tests/linkages/database/section_test_support.h"
#include "tests/support/linkage_items.h"

namespace {

using dbtest::Block;
using dbtest::BlockLine;

// Given to SetFileVersion before a section is read, except for the linkage that is expected to
// report damage, which is read without a version.
constexpr uint32_t kCurrentVersion = 0x10021;

// Folds the reader's result into text, so that a test can compare with "" for success; each result
// other than kOk becomes "damaged". A test that must know which result came back passes a pointer
// for it.
std::string ReadSectionEx(CDBExRpc& linkage, const std::string& text, LinkageRead* result = nullptr)
{
    const LinkageRead read = dbtest::ReadSection(linkage, text, "[DATABASEEX]");
    if (result)
        *result = read;
    return read == LinkageRead::kOk ? "" : "damaged";
}

// The tests that write or copy a linkage start from this state, and their literals and indexes
// depend on it. Changing a value or the order of the calls here means changing the expected texts
// too.
void Fill(CDBExRpc& linkage)
{
    linkage.SetLinkageName("Recipes");
    linkage.SetActiveFlag(1);
    linkage.SetDsn("plant");
    linkage.SetDbType(0);
    linkage.SetHasTableName(1);
    linkage.SetLogTimes(50);
    // The order decides the indexes used later: Press becomes request record 0 and Mixer record 1
    // once OnLoaded has run.
    for (const char* name : {"Press", "Mixer"}) {
        auto* hmi = linkage.AddHmi(std::make_unique<CHmi>());
        hmi->SetName(name);
        hmi->SetIPAddress("127.0.0.1");
    }
    // The table is filled while the test still owns it, because AddTableset takes the pointer over
    // and leaves the local one null.
    auto table = std::make_unique<CTableset>();
    table->SetTableName("Orders");
    table->AddColumn("Code", 0);
    table->AddColumn("Qty", 0);
    table->SetQueryItem("CHAR", "Code");
    table->SetHasQueryResult(1);
    table->SetHasUpdateResult(1);
    linkage.AddTableset(std::move(table));
    // The rows are kept in the order of these calls, so the column row "Qty" is the one at index 2
    // after a round trip.
    linkage.AddAddrData(dbtest::AddressRow("Orders", "Query Target", "$100", "8", kAddrKey));
    linkage.AddAddrData(dbtest::AddressRow("Orders", "Query Result", "$200", "1", kAddrResult));
    linkage.AddAddrData(dbtest::AddressRow("Orders", "Qty", "$300", "4", kAddrColumn));
    // The helper's fourth argument is a column number. Number1 is then overwritten on the returned
    // item, because this linkage keeps the kind of address row there, and the round trip expects
    // kAddrColumn back.
    linktest::AddMemoryItem(linkage, "Press", "Orders", 1, "Press:W8[CHAR|$300]")->Number1 = kAddrColumn;
    // Number1 holds the direction that the condition triggers. It is written as
    // LogCondTriggerAction00000, and the value 1 for that key reads back as kDirectionQuery.
    linktest::AddConditionItem(linkage, "Press", "Press", "Press:B[RISING EDGE|$M11]")->Number1 = kDirectionUpdate;
}

TEST(DatabaseExSettings, RoundTripKeepsEveryValue)
{
    CDBExRpc original;
    Fill(original);
    const std::string text = dbtest::Written(original);
    // rfind with start position 0 can match at the very beginning only, so this checks that the
    // section header is the first thing written.
    EXPECT_EQ(text.rfind("[DATABASEEX]\r\n", 0), 0u);
    // Columns carry no type here; the exchange keys follow each table.
    EXPECT_EQ(text.find("DB_FieldType"), std::string::npos);
    // The keys are searched as one run of text, which fixes their order and line ends as well as
    // their values. HasTableName follows the last key of table 00000 directly, so a key added
    // between them breaks this check.
    EXPECT_NE(text.find("HasQueryResult00000=1\r\nHasUpdateResult00000=1\r\nQueryItemFormat00000=CHAR\r\n"
                        "QueryItemField00000=Code\r\nHasTableName=1\r\nLogLimited=0\r\nLogTimes=50\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("LogMemHMI00000=Press\r\nLogMemType00000=2\r\nLogMem00000=Press:W8[CHAR|$300]\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("LogCondHMI00000=Press\r\nLogCondTriggerAction00000=2\r\nLogCond00000="), std::string::npos);
    // Unlike the table and log keys, address rows carry no index. The reader can tell them apart
    // only by order, with DBExAddrDataFinish closing each row.
    EXPECT_NE(text.find("DBExAddrDataLink=0\r\nDBExAddrDataType=1\r\nDBExAddrDataAddress=$200\r\n"
                        "DBExAddrDataController=Internal Memory\r\nDBExAddrDataItemName=Query Result\r\n"
                        "DBExAddrDataReadCount=1\r\nDBExAddrDataTableName=Orders\r\nDBExAddrDataFinish=Finish\r\n"),
              std::string::npos);

    // The defaults and the file version are set before the read, so that values missing from the
    // text have a known state. LogTimes shows this: the text says 50, yet the linkage still holds
    // 0 afterwards.
    CDBExRpc read;
    read.ResetDefaults();
    read.SetFileVersion(kCurrentVersion);
    ASSERT_EQ(ReadSectionEx(read, text), "");
    EXPECT_EQ(read.GetKind(), kLinkageDatabaseEx);
    EXPECT_EQ(read.GetHasTableName(), 1);
    EXPECT_EQ(read.GetLogTimes(), 0); // the run count keeps its default
    ASSERT_EQ(read.GetAddrDataCount(), 3);
    EXPECT_EQ(read.GetAddrData(2)->ItemName, "Qty");
    EXPECT_EQ(read.GetLogMem(0)->Number1, kAddrColumn);
    EXPECT_EQ(read.GetLogCond(0)->Number1, kDirectionUpdate);
    const CTableset* table = read.GetTableset(0);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetQueryItemField(), "Code");
    EXPECT_EQ(table->HasUpdateResult(), 1);
    // The HMIs come back through their own "[HMIScheme]" sections, which the project reader reads.
    read.SetLogTimes(50);
    // The linkage that was read has no HMIs and so writes no "[HMIScheme]" part; the original's
    // text is cut there to make the two comparable. The run count was set to 50 by hand just
    // before, since the reader leaves it at 0 and the texts would differ in LogTimes.
    const std::string section = text.substr(0, text.find("[HMIScheme]"));
    EXPECT_EQ(dbtest::Written(read), section);
}

TEST(DatabaseExSettings, ReaderCarriesValuesOverAndChecksBlocks)
{
    // The values of DBExAddrDataFinish differ on purpose, "x" and then nothing: the key itself
    // ends a row, whatever its value. HasQueryResult00007 names table 7 while only table 0 exists,
    // and the table count must stay 1.
    const std::string text = "[DATABASEEX]\r\n" + BlockLine("DB_TableNameLen00000", "Orders") +
                             "DBExAddrDataType=2\r\nDBExAddrDataController=Internal Memory\r\n"
                             "DBExAddrDataItemName=Code\r\nDBExAddrDataFinish=x\r\n"
                             // the second row names no controller: it takes the first row's
                             "DBExAddrDataItemName=Qty\r\nDBExAddrDataFinish=\r\n"
                             "LogCondTable00000=\r\nLogCondHMI00000=Press\r\nLogCondTriggerAction00000=1\r\n"
                             "LogCond00000=Press:B[RISING EDGE|$M10]\r\n"
                             "HasQueryResult00007=1\r\n";
    CDBExRpc linkage;
    linkage.ResetDefaults();
    linkage.SetFileVersion(kCurrentVersion);
    ASSERT_EQ(ReadSectionEx(linkage, text), "");
    ASSERT_EQ(linkage.GetAddrDataCount(), 2);
    // Between the two finish keys only the item name is given, so "Internal Memory" and type 2 can
    // come only from the row before.
    EXPECT_EQ(linkage.GetAddrData(1)->Controller, "Internal Memory");
    EXPECT_EQ(linkage.GetAddrData(1)->Type, 2);
    // An empty trigger table takes the first table's name; an index with no table is dropped.
    EXPECT_EQ(linkage.GetLogCond(0)->TableName, "Orders");
    EXPECT_EQ(linkage.GetLogCond(0)->Number1, kDirectionQuery);
    EXPECT_EQ(linkage.GetTablesetCount(), 1);

    // A length that runs past the text is damage, not a read beyond it.
    CDBExRpc damaged;
    // The block claims 4000 bytes, but only the two bytes "AB" follow. The returned text is
    // ignored here because the test needs the exact result.
    damaged.ResetDefaults();
    // Starts as kOk, so the check below passes only if the read itself reports the damage.
    LinkageRead read = LinkageRead::kOk;
    ReadSectionEx(damaged, "[DATABASEEX]\r\nLogMemTableNameLen00000=4000\r\nAB", &read);
    EXPECT_EQ(read, LinkageRead::kDamaged);
}

TEST(DatabaseExSettings, RequestsAreRebuiltAndCopiesStandAlone)
{
    CDBExRpc original;
    Fill(original);
    // OnLoaded makes one request record for each HMI. With no records read from a file, each
    // starts with a 5000 ms interval and the trigger flag alone.
    original.OnLoaded();
    ASSERT_EQ(original.GetStationSetCount(), 2);
    CStationSet* press = original.GetStationSet(0);
    EXPECT_EQ(press->GetHmiName(), "Press");
    EXPECT_EQ(press->interval, 5000u);
    EXPECT_EQ(press->flags, kStationTrigger);
    // The flag and the event are both changed before copying to tell settings from run state: the
    // copy must take over the periodic flag, but its own event must start unset.
    press->flags |= kStationPeriodic;
    press->EventFor(kDirectionQuery)->Set();

    // The copy has its own HMIs, records and events.
    CDBExRpc copy(original);
    EXPECT_EQ(copy.GetKeepLogin(), 0);
    ASSERT_EQ(copy.GetStationSetCount(), 2);
    // A record points to its HMI, so the copy has to look the HMI up again among its own. A
    // pointer carried over from the original would refer to an object that the original owns.
    EXPECT_EQ(copy.GetStationSet(0)->GetHmi(), copy.FindHmi("Press"));
    EXPECT_NE(copy.GetStationSet(0)->GetHmi(), press->GetHmi());
    EXPECT_EQ(copy.GetStationSet(0)->flags, kStationTrigger | kStationPeriodic);
    EXPECT_FALSE(copy.GetStationSet(0)->EventFor(kDirectionQuery)->IsSet());
    EXPECT_EQ(copy.GetAddrDataCount(), 3);

    // Loading again gives every HMI the defaults back.
    original.OnLoaded();
    EXPECT_EQ(original.GetStationSet(0)->flags, kStationTrigger);
}

TEST(DatabaseExSettings, RequestRecordsFollowTheirHmisThroughTheFile)
{
    CDBExRpc original;
    Fill(original);
    original.OnLoaded();
    // These flags are written as 48. Since 16 reads back as kStationPeriodic below, the trigger
    // flag accounts for the other 32.
    original.GetStationSet(1)->flags = kStationPeriodic | kStationTrigger;
    original.GetStationSet(1)->interval = 2000;
    // Zero flags must survive the file as a real setting. Press is expected back with 0, while
    // New, which has no record, gets the trigger flag by default.
    original.GetStationSet(0)->flags = 0;
    const std::string text = dbtest::Written(original);
    EXPECT_NE(text.find("DBExStationHmi=Mixer\r\nDBExStationInterval=2000\r\nDBExStationFlags=48\r\n"
                        "DBExStationFinish=Finish\r\n"),
              std::string::npos);

    // The records are matched by HMI name, whatever the order of the HMIs read back; an HMI the
    // file has no record for gets the defaults, and a 0 ms period is never taken.
    const std::string extra = "DBExStationHmi=Spare\r\nDBExStationInterval=0\r\nDBExStationFlags=16\r\n"
                              "DBExStationFinish=Finish\r\n";
    CDBExRpc read;
    read.ResetDefaults();
    read.SetFileVersion(kCurrentVersion);
    // The text is cut before "[HMIScheme]" so that the added record still belongs to the
    // "[DATABASEEX]" section.
    ASSERT_EQ(ReadSectionEx(read, text.substr(0, text.find("[HMIScheme]")) + extra), "");
    // The HMIs are added after the section is read but before OnLoaded, which pairs them with the
    // records by name. Matching by position would give Spare the record of Press.
    for (const char* name : {"Spare", "Mixer", "Press", "New"})
        read.AddHmi(std::make_unique<CHmi>())->SetName(name);
    read.OnLoaded();
    ASSERT_EQ(read.GetStationSetCount(), 4);
    // Spare shows that a refused interval does not cost the whole record: its 0 ms becomes 5000,
    // while its flags of 16 are kept.
    struct Expected {
        const char* hmi;
        uint32_t interval, flags;
    } expected[] = {{"Spare", 5000, kStationPeriodic},
                    {"Mixer", 2000, kStationPeriodic | kStationTrigger},
                    {"Press", 5000, 0},
                    {"New", 5000, kStationTrigger}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(read.GetStationSet(i)->GetHmiName(), expected[i].hmi);
        EXPECT_EQ(read.GetStationSet(i)->interval, expected[i].interval) << expected[i].hmi;
        EXPECT_EQ(read.GetStationSet(i)->flags, expected[i].flags) << expected[i].hmi;
    }
}

TEST(DatabaseExSettings, KindRegistersWithTheProjectReader)
{
    // The registry outlives this test, so the kind is removed at the end only if this call reports
    // that it registered it.
    const int registered = RegisterDatabaseExLinkageKind();
    const LinkageKindEntry* entry = FindLinkageKind("DATABASEEX");
    ASSERT_NE(entry, nullptr);
    auto made = entry->create(0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetKind(), kLinkageDatabaseEx);
    if (registered)
        UnregisterLinkageKind("DATABASEEX");
}

} // namespace
