// The "[DATABASE]" section: written and read back whole, the older layouts it still reads, a
// damaged raw block, and the kind's registration with the project reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "core/settings_text.h"
#include "linkage/project.h"
#include "linkages/database/ado_database.h"
#include "linkages/database/db_rpc.h"
#include "platform/ui_hooks.h"
#include "tests/linkages/database/section_test_support.h"
#include "tests/support/test_support.h"
#include "tests/support/linkage_items.h"

using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kCurrentVersion = 0x10021; // the project files this program writes

using dbtest::Block;
using dbtest::BlockLine;
using dbtest::ReadSection;
using dbtest::Written;

void Fill(CDBRpc& linkage)
{
    linkage.SetLinkageName("Line 3");
    linkage.SetActiveFlag(1);
    linkage.SetDsn("plant");
    linkage.SetUid("logger");
    linkage.SetPwd("p=w;d");
    linkage.SetDbType(0);
    linkage.SetLogTimes(50);
    auto* press = linkage.AddHmi(std::make_unique<CHmi>());
    press->SetName("Press");
    press->SetIPAddress("127.0.0.1");
    auto log = std::make_unique<CTableset>();
    log->SetTableName("Log \xC3\xA4");
    log->SetScanTime(1000);
    log->AddField("Stamp", "%y-%m-%d %H:%M:%S", 1);
    log->AddField("Day", "%d", 1);
    log->AddColumn("Stamp", 93);
    log->AddColumn("Value", 4);
    linkage.AddTableset(std::move(log));
    auto events = std::make_unique<CTableset>();
    events->SetTableName("Events");
    events->SetTrgMethod(kTrgTrigger);
    events->AddField("At", "%H%M", 7); // stored but never written
    linkage.AddTableset(std::move(events));
    for (int i = 0; i < 2; ++i) {
        linktest::AddMemoryItem(linkage, "Press", i == 0 ? "Log \xC3\xA4" : "Events", i + 1,
                                "Press:W[SIGNED%5.0|$" + std::to_string(100 + i) + "]");
    }
    linktest::AddConditionItem(linkage, "Press", "Events", "Press:B[RISING EDGE|$M10]");
}

TEST(DatabaseSettings, RoundTripKeepsEveryValue)
{
    CDBRpc original;
    Fill(original);
    const std::string text = Written(original);
    // The per-table keys carry the table's index, the time-stamp type its space-padded form.
    EXPECT_NE(text.find("HasTimeStamp    1=7\r\n"), std::string::npos);
    EXPECT_NE(text.find("DB_TableNameLen00001=14\r\n" + Block("Events") + "\r\n"), std::string::npos);
    EXPECT_NE(text.find("LogLimited=0\r\nLogTimes=50\r\n"), std::string::npos);
    EXPECT_NE(text.find("LogCondTable00000=Events\r\nLogCondHMI00000=Press\r\nLogCond00000=Press:B[RISING EDGE|$M10]"),
              std::string::npos);
    EXPECT_NE(text.find("[HMIScheme]"), std::string::npos);

    CDBRpc read;
    read.ResetDefaultTable();
    read.SetFileVersion(kCurrentVersion);
    ASSERT_EQ(ReadSection(read, text), LinkageRead::kOk);
    EXPECT_EQ(read.GetLinkageName(), "Line 3");
    EXPECT_EQ(read.GetDsn(), "plant");
    EXPECT_EQ(read.GetUid(), "logger");
    EXPECT_EQ(read.GetPwd(), "p=w;d");
    EXPECT_EQ(read.GetDbType(), 0);
    // The run-count limit is not read back; the section always says 0.
    EXPECT_EQ(read.GetLogTimes(), 0);
    ASSERT_EQ(read.GetTablesetCount(), 2);
    const CTableset* log = read.GetTableset(0);
    EXPECT_EQ(log->GetTableName(), "Log \xC3\xA4");
    EXPECT_EQ(log->GetScanTime(), 1000);
    ASSERT_EQ(log->GetFieldCount(), 2);
    EXPECT_EQ(*log->GetFieldFormatAt(1), "%d");
    EXPECT_EQ(log->GetColumnTypeByName("Value"), 4);
    EXPECT_EQ(read.GetTableset(1)->GetTrgMethod(), kTrgTrigger);
    EXPECT_EQ(read.GetTableset(1)->GetFieldTypeAt(0), 7);
    ASSERT_EQ(read.GetLogMemCount(), 2);
    EXPECT_EQ(read.GetLogMem(1)->TargetIndex, 2);
    EXPECT_EQ(read.GetLogMem(1)->TableName, "Events");
    EXPECT_EQ(*read.FindLogMemDescriptor("Log \xC3\xA4", 1), "Press:W[SIGNED%5.0|$100]");
    ASSERT_EQ(read.GetLogCondCount(), 1);
    EXPECT_EQ(read.GetLogCond(0)->TableName, "Events");

    // What was read writes the same section again (the HMI sections are the HMI reader's).
    read.AddHmi(std::make_unique<CHmi>(*original.GetHmi(0)));
    read.SetLogTimes(50);
    EXPECT_EQ(Written(read), text);
}

TEST(DatabaseSettings, OlderLayoutsAndLooseOrder)
{
    CDBRpc linkage;
    linkage.ResetDefaultTable();
    linkage.SetFileVersion(65540);
    const std::string text = "[DATABASE]\r\n"
                             // a scan time before any name makes the first table
                             "TableScanTime00002=1000\r\n" +
                             BlockLine("DB_TableNameLen00001", "Second") +
                             // a time stamp of a table that is not there is dropped
                             "HasTimeStamp    7=1\r\n" + BlockLine("TimeStampFieldNameLen00007", "Ghost") +
                             "TimeStampFormat00007=%H\r\n"
                             // one trigger method for every table, as older files kept it
                             "TrgMethod=1\r\n"
                             // a condition without its table line takes the first table's name
                             "LogCondHMI00000=Press\r\nLogCond00000=Press:B[RISING EDGE|$M10]\r\n"
                             "LogCond00001=Press:B[FALLING EDGE|$M11]\r\n"
                             // an older descriptor is rewritten
                             "LogMemHMI00000=Press\r\nLogMem00000=Press:W3[100|SIGNED%5.2]\r\n"
                             "LogTimes=9\r\n";
    ASSERT_EQ(ReadSection(linkage, text), LinkageRead::kOk);
    ASSERT_EQ(linkage.GetTablesetCount(), 2);
    EXPECT_EQ(linkage.GetTableset(0)->GetScanTime(), 1000);
    EXPECT_EQ(linkage.GetTableset(0)->GetTableName(), "");
    EXPECT_EQ(linkage.GetTableset(1)->GetTableName(), "Second");
    EXPECT_EQ(linkage.GetTableset(0)->GetFieldCount() + linkage.GetTableset(1)->GetFieldCount(), 0);
    EXPECT_EQ(linkage.GetTableset(0)->GetTrgMethod(), kTrgTrigger);
    EXPECT_EQ(linkage.GetTableset(1)->GetTrgMethod(), kTrgTrigger);
    ASSERT_EQ(linkage.GetLogCondCount(), 2);
    EXPECT_EQ(linkage.GetLogCond(1)->TableName, "");
    EXPECT_EQ(linkage.GetLogMem(0)->Descriptor, "Press:W3[SIGNED%5.2|100]");
    // An item without its own target index line takes the reader's start value.
    EXPECT_EQ(linkage.GetLogMem(0)->TargetIndex, 1);
    EXPECT_EQ(linkage.GetLogTimes(), 0);
}

// A project that opens writes a text that opens again to the same project: the second save is
// the first byte for byte, whatever odd but readable lines the file had.
TEST(DatabaseSettings, AnOpenedProjectSavesTheSameTextTheSecondTime)
{
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scoped(ui);
    const int registered = RegisterDatabaseLinkageKind();
    const std::string head = "[Application]\r\nVersion=1.00.21\r\n[DATABASE]\r\nLinkageName=Line\r\n";
    const std::string tail = "[HMIScheme]\r\nHMIName=Press\r\n[END]\r\n";
    const std::string cond = "LogCondHMI00000=Press\r\nLogCond00000=Press:B[RISING EDGE|$M10]\r\n";
    const struct {
        const char* what;
        std::string section;
        std::string condTable; // of the first condition after the first open
        std::string password;
    } cases[] = {
        // Read before any table: it takes the first table's name, as it does once saved.
        {"condition before the tables", cond + BlockLine("DB_TableNameLen00000", "Log") +
                                            BlockLine("DB_TableNameLen00001", "Events"),
         "Log", ""},
        {"condition before the tables, none after", cond, "", ""},
        // A table name that ends in CR, taken by a condition, whose table goes into a key line.
        {"first table's name ends in CR", BlockLine("DB_TableNameLen00000", "Log\r") + cond, "Log", ""},
        // A password cut to its eight characters right after a CR inside it.
        {"password cut after a CR", BlockLine("DB_TableNameLen00000", "Log") + cond + "[HMIScheme]\r\nHMIName=Panel\r\n"
                                        "RpcPassword=1234567\r9\r\n",
         "Log", "1234567"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CProject first;
        ASSERT_EQ(first.OpenProjectText(head + c.section + tail, "/x/line.tdx"), 1);
        const auto& linkage = static_cast<const CDBRpc&>(*first.GetLinkage(0));
        ASSERT_EQ(linkage.GetLogCondCount(), 1);
        EXPECT_EQ(linkage.GetLogCond(0)->TableName, c.condTable);
        if (!c.password.empty()) {
            EXPECT_EQ(linkage.GetHmi(0)->GetPassword(), c.password);
        }
        std::string saved, again;
        ASSERT_EQ(first.BuildSettingsText(saved), 1);
        CProject second;
        ASSERT_EQ(second.OpenProjectText(saved, "/x/line.tdx"), 1);
        ASSERT_EQ(second.BuildSettingsText(again), 1);
        EXPECT_EQ(again, saved);
        EXPECT_EQ(static_cast<const CDBRpc&>(*second.GetLinkage(0)).GetLogCond(0)->TableName, c.condTable);
    }
    EXPECT_EQ(ui.MessageCount(), 0u);
    if (registered)
        UnregisterLinkageKind("DATABASE");
}

// A log-in of any length the connect takes is saved whole and opens again as it was: a value a
// key line holds stays a key line (as older files have it), a longer one (an access token) or one
// a line would change goes into a block. One past the limit is not saved as if it were, and a
// file that holds one is not opened; both say the limit.
TEST(DatabaseSettings, ALogInOfAnyLengthIsSavedWhole)
{
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scoped(ui);
    const int registered = RegisterDatabaseLinkageKind();
    testsupport::TempDir dir;
    const fs::path path = dir.path() / "line.tdx";
    std::string token, wide;
    for (int i = 0; i < 2048 / 8; ++i)
        token += "eyJ+a%2F";
    for (int i = 0; i < 700; ++i)
        wide += "\xc3\xa4\xe2\x82\xac";
    const struct {
        const char* what;
        std::string uid, pwd;
        bool inLines; // both values as key lines
    } cases[] = {
        {"short", "logger", "p=w;d", true},
        {"a full line", "logger", std::string(kMaxLineLength - 9, 'p'), true},
        {"one past a line", "logger", std::string(kMaxLineLength - 8, 'p'), false},
        {"2 KB token", "logger", token, false},
        {"2 KB user name", token, "pw", false},
        {"the longest", "logger", std::string(kMaxCredentialLength, 'x'), false},
        {"non-ASCII past a line", wide, wide, false},
        {"line breaks", "logger", "\r\nab\r\ncd\r", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            CProject writer;
            auto linkage = std::make_unique<CDBRpc>();
            linkage->ResetDefaultTable();
            linkage->SetLinkageName("Line");
            linkage->SetDsn("plant");
            linkage->SetUid(c.uid);
            linkage->SetPwd(c.pwd);
            writer.AddLinkage(std::move(linkage));
            ASSERT_EQ(writer.SaveProject(path, true), 1);
            std::string text;
            ASSERT_EQ(writer.BuildSettingsText(text), 1);
            EXPECT_EQ(text.find("ODBC_UID=" + c.uid + "\r\n") != std::string::npos &&
                          text.find("ODBC_PWD=" + c.pwd + "\r\n") != std::string::npos,
                      c.inLines);
        }
        CProject reader;
        ASSERT_EQ(reader.OpenProject(path), 1);
        const auto& read = static_cast<const CDBRpc&>(*reader.GetLinkage(0));
        EXPECT_EQ(read.GetUid(), c.uid);
        EXPECT_EQ(read.GetPwd(), c.pwd);
    }
    EXPECT_EQ(ui.MessageCount(), 0u) << ui.Messages()[0].text;

    // One byte past the limit: the save fails and the file stays as it was.
    const std::string before = testsupport::ReadFile(path);
    for (const bool user : {false, true}) {
        CProject writer;
        auto linkage = std::make_unique<CDBRpc>();
        linkage->ResetDefaultTable();
        linkage->SetLinkageName("Line");
        linkage->SetDsn("plant");
        if (user)
            linkage->SetUid(std::string(kMaxCredentialLength + 1, 'u'));
        else
            linkage->SetPwd(std::string(kMaxCredentialLength + 1, 'p'));
        writer.AddLinkage(std::move(linkage));
        EXPECT_EQ(writer.SaveProject(path, true), 0) << user;
        EXPECT_EQ(testsupport::ReadFile(path), before);
        const std::string refused = CDBRpc::ConnectSettingRefusal("Line", "plant", user ? std::string(32768, 'u') : "",
                                                                  user ? "" : std::string(32768, 'p'));
        EXPECT_NE(refused.find("longer than the 32767 bytes"), std::string::npos) << refused;
    }
    // A file that holds one is not opened, and says why.
    const std::string over = std::string(kMaxCredentialLength + 1, 'p');
    const std::string text = "[Application]\r\nVersion=1.00.21\r\n[DATABASE]\r\nLinkageName=Line\r\nODBC_DSN=plant\r\n" +
                             BlockLine("ODBC_PWDLen", over) + "[END]\r\n";
    CProject reader;
    EXPECT_EQ(reader.OpenProjectText(text, (dir.path() / "over.tdx").string()), 0);
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_NE(ui.Messages()[0].text.find("longer than the 32767 bytes"), std::string::npos) << ui.Messages()[0].text;
    if (registered)
        UnregisterLinkageKind("DATABASE");
}

TEST(DatabaseSettings, RawBlockPastTheEndIsDamage)
{
    for (const char* key : {"DB_TableNameLen00000", "TimeStampFieldNameLen00000", "DB_FieldNameLen00000",
                            "LogMemTableNameLen00000"}) {
        SCOPED_TRACE(key);
        CDBRpc linkage;
        linkage.ResetDefaultTable();
        const std::string text = "[DATABASE]\r\n"s + key + "=4000\r\n" + Block("Log") + "\r\n";
        EXPECT_EQ(ReadSection(linkage, text), LinkageRead::kDamaged);
    }
}

TEST(DatabaseSettings, RegisteredForItsSection)
{
    const int registered = RegisterDatabaseLinkageKind();
    const LinkageKindEntry* kind = FindLinkageKind("DATABASE");
    ASSERT_NE(kind, nullptr);
    std::unique_ptr<CCRpc> linkage = kind->create(0);
    ASSERT_NE(linkage, nullptr);
    EXPECT_EQ(linkage->GetKind(), kLinkageDatabase);
    EXPECT_EQ(linkage->GetLinkageName(), "ODBC");
    TextCursor cursor("");
    EXPECT_EQ(kind->read(*linkage, cursor, "ODBC_DSN", "plant"), LinkageRead::kOk);
    EXPECT_EQ(static_cast<CDBRpc&>(*linkage).GetDsn(), "plant");
    if (registered)
        UnregisterLinkageKind("DATABASE");
}

TEST(DatabaseTables, CopiesAreIndependent)
{
    CDBRpc source;
    Fill(source);
    source.GetTableset(0)->Event->Set();
    source.GetTableset(0)->FirstRecord = 0;
    CDBRpc copy(source);
    EXPECT_EQ(copy.GetDsn(), "plant");
    EXPECT_EQ(copy.GetHmiCount(), 1);
    EXPECT_NE(copy.GetHmi(0), source.GetHmi(0));
    ASSERT_EQ(copy.GetTablesetCount(), 2);
    const CTableset* table = copy.GetTableset(0);
    EXPECT_FALSE(table->IsSignalled());
    EXPECT_EQ(table->FirstRecord, 1);
    EXPECT_EQ(table->Mode, kTrgPeriodic);
    EXPECT_EQ(table->GetFieldCount(), 2);
    EXPECT_EQ(copy.GetWordBuffer(), nullptr);
    EXPECT_EQ(copy.GetLogCond(0)->Number1, 0);
    // Lookups are exact and give their missing values past the end.
    EXPECT_EQ(copy.FindTableset("events"), nullptr);
    EXPECT_EQ(copy.FindTableIndex("Events"), 1);
    EXPECT_EQ(table->GetFieldTypeAt(9), 0);
    EXPECT_EQ(table->GetColumnTypeAt(9), -1);
    EXPECT_EQ(copy.FindLogMemDescriptor("Events", -1), nullptr);
    EXPECT_EQ(copy.HasTableField("Events", "At"), 1);
}

} // namespace
