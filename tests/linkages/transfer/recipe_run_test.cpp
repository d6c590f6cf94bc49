// The recipe linkage's run against the HMI simulator over loopback: imports and exports of each
// layout, fixed and HMI-given file names, the schedule, pieces, and a panel that goes away.
#include <gtest/gtest.h>

#include <filesystem>

#include "hmi/hmi.h"
#include "linkage/linkage_registry.h"
#include "linkages/transfer/recipe_data.h"
#include "linkages/transfer/recipe_rpc.h"
#include "platform/clock.h"
#include "platform/daily_log.h"
#include "platform/ui_hooks.h"
#include "tests/linkages/transfer/recipe_test_support.h"
#include "tests/support/test_support.h"
#include "tools/hmisim/hmi_simulator.h"
#include "tests/support/linkage_items.h"

using namespace recipetest;
using hmisim::RecipeKind;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// Given both to the simulated HMI and to the login, which have to agree for ConnectHmi to succeed.
constexpr const char* kPassword = "1234";

// Neighbouring words differ by 7, so a piece that is lost, repeated or put in the wrong place
// changes the result. For the 2000 words used here the largest value is 1999 * 7 + 1 = 13994, so
// nothing wraps and no value occurs twice.
std::vector<uint16_t> Counting(size_t n)
{
    std::vector<uint16_t> values(n);
    for (size_t i = 0; i < n; ++i)
        values[i] = static_cast<uint16_t>(i * 7 + 1);
    return values;
}

// 100 x 20 words: 4004 bytes, more than one piece.
std::vector<uint8_t> Big16()
{
    return Table16(100, 20, Counting(2000));
}

// One row of two columns, a word and a text of three words, 2 + 6 = 8 bytes. A shorter name is
// filled with zeros and a longer one cut to 6 characters. Tables made here share one layout, which
// an enhanced export needs in order to match the HMI's table.
std::vector<uint8_t> Enhanced(uint16_t a, const std::string& name)
{
    std::vector<uint8_t> row;
    U16(row, a);
    std::string text = name;
    text.resize(6, '\0');
    row.insert(row.end(), text.begin(), text.end());
    return TableEnhanced({{2, 1, 0, 0}, {8, 3, 0, 0}}, 1, row);
}

// Gives each test a link with one connected HMI named Oven and an empty folder. A test either sets
// an item's Event itself and calls Transfer, which leaves the schedule out, or prepares the run
// and lets Tick decide what is due.
class RecipeRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion inside the helper only returns from the helper. The macro makes SetUp
        // stop as well, before ConnectHmi dereferences an hmi that may still be null.
        ASSERT_NO_FATAL_FAILURE(linktest::AddSimulatedHmi(link, sim, "Oven", kPassword, hmi));
        ConnectHmi();
    }

    void TearDown() override
    {
        // The link lets go of its connection first, while the simulator at the other end is still
        // running.
        link.CloseHmis(-1);
        sim.Stop();
    }

    void ConnectHmi() { linktest::ConnectAndLogIn(*hmi, sim.Port(), kPassword); }

    // Adds an import into the test folder with Usage set and nothing else of its schedule changed.
    // The link keeps the item, so the pointer must not be used after RemoveAllImportItems.
    CRecipeImportItem* Import(const std::string& name, int type, const std::string& pattern,
                              const std::string& format = "RCP")
    {
        CRecipeImportItem* item = link.AddImportItemRecord(name, type, "Oven", pattern, dir.path().string());
        item->Usage = 1;
        item->Format = format;
        return item;
    }

    // The path is the file itself for a fixed export, but the folder to look in when the HMI gives
    // the name.
    CRecipeExportItem* Export(const std::string& name, int type, const std::string& path)
    {
        CRecipeExportItem* item = link.AddExportItemRecord(name, type, "Oven", path);
        item->Usage = 1;
        return item;
    }

    // The job of a tick once its item is due.
    void Transfer() { link.RunTransfers(link.GetWordBuffer(), link.GetWordBufferSize()); }

    // One tick as run control does it: schedule, cache reads, then the transfers once the reads
    // were reaped; it waits for a cache read it started so that the next tick sees it done.
    void Tick()
    {
        // The schedule comes first because it decides which items are due, and so whether the
        // HMI's memory has to be read in this tick.
        link.CheckSchedule();
        if (link.CanStartRead() != 1)
            return;
        // On -1 the reads are finished off and the tick ends without a transfer, so no item works
        // with memory that was not read.
        if (link.StartCacheReads() == -1) {
            link.FinishCacheReads();
            return;
        }
        // The read runs beside the test. Waiting here, for at most ten seconds, makes the number
        // of ticks a test needs independent of the machine's speed.
        if (hmi->IsCacheReading())
            hmi->WaitCacheReady(10000);
        // Transfers run only when no read is outstanding. An item that needs the HMI's memory may
        // therefore take more than one tick, which is why tests with names from the HMI tick up to
        // three times.
        if (link.IsReadyToWrite() == 1) {
            link.FinishCacheReads();
            Transfer();
        }
    }

    // The HMI memory that holds the file name of the item of that name: 16 characters at $110.
    void AddNameCell(const std::string& item)
    {
        linktest::AddMemoryItem(link, "Oven", item, 0, "Oven:W8[CHAR%16.0|$110]");
    }

    // Writes the bytes into the simulated memory at the first memory cell of the HMI.
    void SetNameCell(const std::string& name)
    {
        ASSERT_GT(hmi->GetMemoryItemCount(), 0);
        const tagXCell* cell = hmi->GetMemoryItem(0);
        // The cell's packet starts with the address record that the simulator's write needs. Its
        // size is checked first because the span below would otherwise reach past the packet.
        ASSERT_GE(cell->packet.size(), kAddressRecordSize);
        std::vector<uint8_t> bytes(name.begin(), name.end());
        // All 16 characters are written each time. Without the zeros, ".." written after "Batch7"
        // would leave "tch7" behind it and give a different name.
        bytes.resize(16, 0);
        sim.Memory().Write(MakeAddressRecord(std::span(cell->packet.data(), kAddressRecordSize)), bytes);
    }

    // The length asked for in each request of the command, in the order sent. It is the
    // little-endian 32-bit number at byte 4 of the payload, and a payload too short to hold it
    // counts as 0.
    std::vector<uint32_t> PieceLengths(uint32_t command)
    {
        std::vector<uint32_t> lengths;
        for (const auto& request : sim.RequestsFor(command))
            lengths.push_back(request.payload.size() >= 8 ? GetU32LE(request.payload.data() + 4) : 0);
        return lengths;
    }

    // Members are destroyed in reverse order, so the link goes before the simulator and the folder
    // it uses, and the scoped hooks go before the recorder they refer to.
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scopedUi{ui};
    testsupport::TempDir dir;
    hmisim::HmiSimulator sim;
    CRARpc link;
    CHmi* hmi = nullptr;
};

} // namespace

TEST_F(RecipeRun, ImportsEachLayoutIntoFixedFiles)
{
    const auto t32a = Table32(2, 2, 8, 2, 1, {FloatBits(1.5f), FloatBits(2.5f), FloatBits(3.5f), FloatBits(4.5f)});
    const auto t32b = Table32(1, 1, 5, 1, 3, {4000000000u});
    // The single 16-bit recipe is table 0, while 32-bit and enhanced tables are numbered from 1.
    // Big16 needs more than one piece, and the other two kinds have two tables each, so joining
    // pieces and joining tables are both covered.
    sim.Recipes().SetTable(RecipeKind::k16, 0, Big16());
    sim.Recipes().SetTable(RecipeKind::k32, 1, t32a);
    sim.Recipes().SetTable(RecipeKind::k32, 2, t32b);
    sim.Recipes().SetTable(RecipeKind::kEnhanced, 1, Enhanced(5, "Rye"));
    sim.Recipes().SetTable(RecipeKind::kEnhanced, 2, Enhanced(6, "Oat"));

    struct Case {
        int type;
        const char* format;
        std::vector<uint8_t> raw;
    };
    // A file holds the tables of its kind one after the other in the order of their numbers, with
    // nothing between them.
    const std::vector<Case> cases = {
        {16, "RCP", Big16()},
        {32, "RCP", Concat(t32a, t32b)},
        {0xFFFF, "RCP", Concat(Enhanced(5, "Rye"), Enhanced(6, "Oat"))},
        {16, "CSV", Big16()},
        {32, "CSV", Concat(t32a, t32b)},
        {0xFFFF, "CSV", Concat(Enhanced(5, "Rye"), Enhanced(6, "Oat"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + c.format);
        // Transfer serves every item whose Event is set, so the item of the previous case is
        // removed to leave just one.
        link.RemoveAllImportItems();
        const std::string name = "T" + std::to_string(c.type) + c.format;
        CRecipeImportItem* item = Import(name, c.type, name, c.format);
        item->Event->Set();
        sim.ClearRequests();
        Transfer();
        EXPECT_FALSE(item->Event->IsSet());
        EXPECT_EQ(hmi->IsDisconnected(), 0u);
        const auto base = dir.path() / name;
        if (std::string(c.format) == "RCP") {
            EXPECT_EQ(Bytes(ReadFile(base.string() + ".rcp")), c.raw);
            EXPECT_FALSE(std::filesystem::exists(base.string() + ".csv"));
        } else {
            std::string text;
            // The expected text comes from the writer for that type, so this checks that the
            // import hands it the right bytes and the comma, not how the text itself looks.
            ASSERT_TRUE(c.type == 16   ? FormatRecipe16Csv(c.raw, ',', text)
                        : c.type == 32 ? FormatRecipe32Csv(c.raw, ',', text)
                                       : FormatEnhancedRecipeCsv(c.raw, ',', text));
            EXPECT_EQ(ReadFile(base.string() + ".csv"), text);
            EXPECT_FALSE(std::filesystem::exists(base.string() + ".rcp"));
        }
        // Enhanced tables are read with a command of their own. Whatever the layout, no request
        // may ask for more than 2048 bytes at once.
        for (uint32_t length : PieceLengths(c.type == 0xFFFF ? kRpcRecipeReadEnhanced : kRpcRecipeRead))
            EXPECT_LE(length, 2048u);
    }
    // The 16-bit recipe came in pieces: 2048 + 1956 bytes of table 0.
    link.RemoveAllImportItems();
    Import("P", 16, "P")->Event->Set();
    sim.ClearRequests();
    Transfer();
    EXPECT_EQ(PieceLengths(kRpcRecipeRead), (std::vector<uint32_t>{2048, 1956}));
    // Both pieces must name the same table: the second request continues table 0 and does not move
    // on to a table 1.
    for (const auto& request : sim.RequestsFor(kRpcRecipeRead))
        EXPECT_EQ(request.header.param1, 0u);
}

// Tables whose own sizes do not fit their bytes, as a faulty or hostile panel may send them: the
// text import fails as a transfer does, writes no file, and never reads past the data.
TEST_F(RecipeRun, CsvImportOfTablesWhoseSizesDoNotFitTheirBytesFails)
{
    // The record size is the 32-bit number at byte 6 of an enhanced header. The good table's
    // columns need 8 bytes, so 10 and 6 are one word too many and one too few.
    auto withRecord = [](std::vector<uint8_t> table, uint32_t record) {
        PutU32LE(table.data() + 6, record);
        return table;
    };
    auto cut = [](std::vector<uint8_t> table, size_t bytes) {
        table.resize(table.size() - bytes);
        return table;
    };
    const std::vector<uint8_t> good = Enhanced(5, "Rye");
    struct Case {
        const char* name;
        int type;
        std::vector<std::vector<uint8_t>> tables; // numbered as the panel numbers them
    };
    // Examples of the mismatch: a 16-bit table of 3 x 2 needs 12 bytes of values and has 10, and a
    // 32-bit one of 2 x 2 needs 16 and has 12. Columns of no words are included because a row made
    // only of them has no size at all. In two cases a good table comes first, and it must not be
    // written on its own either.
    const std::vector<Case> cases = {
        {"a lone column of no words", 0xFFFF, {TableEnhanced({{2, 0, 0, 0}}, 1, {})}},
        {"a column of no words among others", 0xFFFF, {TableEnhanced({{1, 0, 0, 0}, {2, 1, 0, 0}}, 1, {7, 0})}},
        {"a text column of no words", 0xFFFF, {TableEnhanced({{8, 0, 0, 0}, {3, 2, 0, 0}}, 1, {1, 2, 3, 4})}},
        {"a record larger than its columns", 0xFFFF, {withRecord(good, 10)}},
        {"a record smaller than its columns", 0xFFFF, {withRecord(good, 6)}},
        {"rows cut short", 0xFFFF, {cut(good, 1)}},
        {"a column table cut short", 0xFFFF, {cut(TableEnhanced({{2, 1, 0, 0}, {2, 1, 0, 0}}, 1, {}), 1)}},
        {"a header cut short", 0xFFFF, {std::vector<uint8_t>(good.begin(), good.begin() + 9)}},
        {"a good table, then a damaged one", 0xFFFF, {good, TableEnhanced({{2, 0, 0, 0}}, 1, {})}},
        {"16-bit values cut short", 16, {Table16(3, 2, {1, 2, 3, 4, 5})}},
        {"16-bit header cut short", 16, {{3, 0, 2}}},
        {"32-bit values cut short", 32, {Table32(2, 2, 8, 2, 1, {1, 2, 3})}},
        {"32-bit table of no rows", 32, {Table32(1, 0, 8, 2, 1, {})}},
        {"32-bit header cut short", 32, {Table32(1, 1, 8, 2, 1, {1}), {1, 0, 1, 0, 8}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.Recipes().Clear();
        const RecipeKind kind = c.type == 16 ? RecipeKind::k16 : c.type == 32 ? RecipeKind::k32 : RecipeKind::kEnhanced;
        // The 16-bit table goes in as number 0 and the other kinds start at 1, as the HMI numbers
        // them.
        for (size_t k = 0; k < c.tables.size(); ++k)
            sim.Recipes().SetTable(kind, static_cast<uint32_t>(c.type == 16 ? k : k + 1), c.tables[k]);
        link.RemoveAllImportItems();
        CRecipeImportItem* item = Import("Bad", c.type, "Bad", "CSV");
        item->Event->Set();
        // All cases share one log and one item name, so the line looked for may already be there
        // from an earlier case. Searching from the old end of the log finds only what this
        // transfer wrote.
        const size_t logged = ReadFile(platform::DailyLogPath("Rpc", platform::LocalTime())).size();
        Transfer();
        EXPECT_FALSE(item->Event->IsSet());
        EXPECT_NE(hmi->IsDisconnected(), 0u);
        EXPECT_NE(ReadFile(platform::DailyLogPath("Rpc", platform::LocalTime())).find("[Oven:Bad]Fixed Import:[0]", logged),
                  std::string::npos);
        // The whole folder has to be empty, so neither the CSV file nor a raw file on the way to
        // it may be left.
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
        // The failed transfer left the HMI marked as disconnected. Without a new login the next
        // case would fail for that reason and not because of its table.
        ConnectHmi();
    }
}

TEST_F(RecipeRun, FixedNamePatternExpandsAndNothingComesOfAnEmptyHmi)
{
    // The pattern is expanded from this fixed time, 14:05, so %H%M must give 1405 whenever the
    // test runs.
    platform::FakeClock clock(1000, platform::MakeTime(2026, 12, 9, 14, 5, 0, 0));
    platform::ScopedClock scoped(clock);
    sim.Recipes().SetTable(RecipeKind::k16, 0, Table16(1, 1, {9}));
    CRecipeImportItem* item = Import("Default", 16, "Recipe_%H%M");
    item->Event->Set();
    Transfer();
    EXPECT_EQ(Bytes(ReadFile(dir / "Recipe_1405.rcp")), Table16(1, 1, {9}));

    // No 32-bit tables: no file, no failure.
    link.RemoveAllImportItems();
    // The simulator holds only a 16-bit table. Having no table of the wanted kind counts as a
    // finished import, so the connection must stay up although no file is written.
    Import("None", 32, "None32")->Event->Set();
    Transfer();
    EXPECT_FALSE(std::filesystem::exists(dir / "None32.rcp"));
    EXPECT_EQ(hmi->IsDisconnected(), 0u);
}

TEST_F(RecipeRun, ExportsEachLayoutIntoTheHmi)
{
    // An enhanced export compares its tables with those in the HMI and refuses a different layout,
    // so tables with the same columns must be there beforehand. The 16-bit and 32-bit exports need
    // nothing in place.
    sim.Recipes().SetTable(RecipeKind::kEnhanced, 1, Enhanced(1, "old"));
    sim.Recipes().SetTable(RecipeKind::kEnhanced, 2, Enhanced(2, "old"));
    const auto t16 = Big16();
    // Two tables of different length in one file. The export has to find where the first ends,
    // after 7 + 4 = 11 bytes, and send them as tables 1 and 2.
    const auto t32 = Concat(Table32(1, 1, 5, 1, 2, {static_cast<uint32_t>(-5)}), Table32(2, 1, 5, 1, 3, {1, 2}));
    const auto te = Concat(Enhanced(7, "new1"), Enhanced(8, "new2"));
    WriteFile(dir / "a.rcp", Text(t16));
    WriteFile(dir / "b.rcp", Text(t32));
    WriteFile(dir / "c.rcp", Text(te));
    Export("A", 16, (dir / "a.rcp").string());
    Export("B", 32, (dir / "b.rcp").string());
    Export("C", 0xFFFF, (dir / "c.rcp").string());
    ASSERT_EQ(link.ConvertExportCsvFiles(), 1);
    for (int i = 0; i < 3; ++i)
        link.GetExportItem(i)->Event->Set();
    Transfer();
    EXPECT_EQ(hmi->IsDisconnected(), 0u);
    EXPECT_EQ(sim.Recipes().Table(RecipeKind::k16, 0), t16);
    EXPECT_EQ(sim.Recipes().Table(RecipeKind::k32, 1), Table32(1, 1, 5, 1, 2, {static_cast<uint32_t>(-5)}));
    EXPECT_EQ(sim.Recipes().Table(RecipeKind::k32, 2), Table32(2, 1, 5, 1, 3, {1, 2}));
    EXPECT_EQ(sim.Recipes().Table(RecipeKind::kEnhanced, 1), Enhanced(7, "new1"));
    EXPECT_EQ(sim.Recipes().Table(RecipeKind::kEnhanced, 2), Enhanced(8, "new2"));
    // The 16-bit file of 4004 bytes belongs to the first item, so the first write must be a full
    // piece of 2048 bytes.
    EXPECT_EQ(PieceLengths(kRpcRecipeWrite).front(), 2048u);
}

TEST_F(RecipeRun, CsvExportIsConvertedAtRunAndItsTempFileGoesAtStop)
{
    WriteFile(dir / "e.csv", "RCP16-1.0,,,,\r\n\"2\",\"1\",\r\n\"11\",\"-1\",\r\n");
    CRecipeExportItem* item = Export("E", 16, (dir / "e.csv").string());
    ASSERT_EQ(link.ConvertExportCsvFiles(), 1);
    // A copy is kept because DeleteTempRcpFiles clears the item's own name, and the test still has
    // to check that the file is gone.
    const std::string temp = item->RcpFileName;
    ASSERT_TRUE(std::filesystem::exists(temp));
    item->Event->Set();
    Transfer();
    EXPECT_EQ(sim.Recipes().Table(RecipeKind::k16, 0), Table16(2, 1, {11, 0xFFFF}));
    link.DeleteTempRcpFiles();
    EXPECT_FALSE(std::filesystem::exists(temp));
    EXPECT_TRUE(item->RcpFileName.empty());

    // A text that cannot be converted stops the Run with its message.
    WriteFile(dir / "e.csv", "RCP16-1.0,,,,\r\n0,0,\r\n");
    // A length and group of 0 cannot be converted. The call reports this both by returning 0 and
    // by one message that names the CSV file, not the temporary one.
    EXPECT_EQ(link.ConvertExportCsvFiles(), 0);
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, "Can't open the CSV file: [" + (dir / "e.csv").string() + "].");
}

TEST_F(RecipeRun, FailedExportsSendNothing)
{
    // The same size as the file's table, its first column signed where the file's is unsigned.
    sim.Recipes().SetTable(RecipeKind::kEnhanced, 1, TableEnhanced({{1, 1, 0, 0}, {8, 3, 0, 0}}, 1, std::vector<uint8_t>(8)));
    const auto good16 = Table16(1, 1, {3});
    // The first table is whole, while the second promises four values and has one. Nothing at all
    // may be sent, so the file has to be checked to its end before the first write.
    auto damaged32 = Concat(Table32(1, 1, 5, 1, 2, {1}), Table32(2, 2, 5, 1, 2, {1}));
    WriteFile(dir / "d32.rcp", Text(damaged32));
    WriteFile(dir / "bad16.rcp", Text(Table16(2, 2, {1, 2})));
    WriteFile(dir / "layout.rcp", Text(Enhanced(1, "x")));
    WriteFile(dir / "unknown.rcp", Text(good16));
    struct Case {
        const char* file;
        int type;
    };
    for (const Case& c : std::vector<Case>{{"d32.rcp", 32}, {"bad16.rcp", 16}, {"missing.rcp", 16},
                                           {"layout.rcp", 0xFFFF}, {"unknown.rcp", 8}}) {
        SCOPED_TRACE(c.file);
        link.RemoveAllExportItems();
        CRecipeExportItem* item = Export("X", c.type, (dir / c.file).string());
        // ConvertExportCsvFiles is not called in this test, so the name of the file to send is set
        // by hand.
        item->RcpFileName = item->PathName;
        ConnectHmi();
        // Cleared after the login, so the two checks below see only what this export sent.
        sim.ClearRequests();
        // Called directly to see its result. Four of the cases fail on the file or the type alone,
        // but layout.rcp is a sound file that fails only when compared with the table in the HMI.
        EXPECT_EQ(link.ExportRecipe(*item, item->RcpFileName), 0);
        EXPECT_TRUE(sim.RequestsFor(kRpcRecipeWrite).empty());
        EXPECT_TRUE(sim.RequestsFor(kRpcRecipeWriteEnhanced).empty());
    }
    // Read once after the loop, since the log gathers the lines of all five cases. The item left
    // in the link is the last one, of type 8, and it is the one transferred below.
    const std::string log = ReadFile(platform::DailyLogPath("Rpc", platform::LocalTime()));
    EXPECT_NE(log.find("[Oven:X]Export FAILURE : The format is different in Enhance Recipe of HMI"), std::string::npos);
    EXPECT_NE(log.find("[Oven:X]Export FAILURE : unknown recipe type 8"), std::string::npos);
    EXPECT_NE(log.find("missing.rcp] is missing or damaged"), std::string::npos);
    // The transfer marks the HMI disconnected, so the keep-alive pass reconnects it.
    link.GetExportItem(0)->Event->Set();
    Transfer();
    EXPECT_NE(hmi->IsDisconnected(), 0u);
    EXPECT_FALSE(link.GetExportItem(0)->Event->IsSet());
}

TEST_F(RecipeRun, HmiThatGoesAwayMidImportLeavesNoHalfFile)
{
    sim.Recipes().SetTable(RecipeKind::k16, 0, Big16());
    WriteFile(dir / "Keep.rcp", "previous");
    // Two imports are due in the same transfer. The first breaks off after one of its two pieces
    // and must leave the earlier Keep.rcp as it was; the second has no earlier file and must not
    // create one.
    Import("Keep", 16, "Keep")->Event->Set();
    Import("Gone", 16, "Gone", "CSV")->Event->Set();
    sim.Recipes().SetCloseAfterPieces(1); // the second piece finds the panel gone
    Transfer();
    EXPECT_EQ(ReadFile(dir / "Keep.rcp"), "previous");
    EXPECT_FALSE(std::filesystem::exists(dir / "Gone.csv"));
    EXPECT_NE(hmi->IsDisconnected(), 0u);
    EXPECT_FALSE(link.GetImportItem(0)->Event->IsSet());
    // Counting the files also catches a temporary or partial file under some other name: only
    // Keep.rcp may be there.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u);
}

TEST_F(RecipeRun, VariableNamesComeFromHmiMemoryAndStayInTheFolder)
{
    sim.Recipes().SetTable(RecipeKind::k16, 0, Table16(1, 1, {42}));
    // In this mode the file name comes from the memory cell that belongs to the item's name, so
    // the pattern given to Import plays no part.
    link.SetImportMode(2);
    AddNameCell("Var");
    CRecipeImportItem* item = Import("Var", 16, "unused");
    item->TrgMethod = 0x10;
    item->ScanTime = 500;
    ASSERT_EQ(link.PrepareRun(), 1);
    ASSERT_EQ(hmi->GetMemoryItemCount(), 1);
    platform::FakeClock clock;
    // The fake clock is in place before the scan timers start, so their 500 ms are counted on it
    // and pass only when the test advances it.
    platform::ScopedClock scoped(clock);
    link.RestartScanTimers();
    link.StartAutoRunItems();

    // Only the first name may give a file. The others consist of dots or hold a path separator and
    // could lead out of the folder, so they must be refused.
    for (const std::string& name : {std::string("Batch7"), std::string(".."), std::string("a/b"), std::string(".")}) {
        SCOPED_TRACE(name);
        SetNameCell(name);
        clock.Advance(500);
        Tick(); // due: the HMI's memory is read first
        for (int i = 0; i < 3 && item->Event->IsSet(); ++i)
            Tick();
        // A refused name still ends the item's turn. If the Event stayed set, the same name would
        // be tried again on each tick.
        EXPECT_FALSE(item->Event->IsSet());
    }
    EXPECT_EQ(Bytes(ReadFile(dir / "Batch7.rcp")), Table16(1, 1, {42}));
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u);
    // The single file counted above is in the item's folder; this looks beside that folder, where
    // a name of dots could have put one.
    EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / ".rcp"));
}

TEST_F(RecipeRun, ScheduleServesPeriodicTriggeredAndAutoRunItems)
{
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    sim.Recipes().SetTable(RecipeKind::k16, 0, Table16(1, 1, {1}));
    CRecipeImportItem* periodic = Import("Periodic", 16, "Periodic");
    periodic->ScanTime = 800; // below 1000 ms: never near, still due
    CRecipeImportItem* triggered = Import("Trig", 16, "Trig");
    // With this method the item does not run on a period. It waits for its condition item, which
    // is tied to it by the shared name Trig, while the next item with the same method runs once at
    // start through AutoRun.
    triggered->TrgMethod = 0x20;
    CRecipeImportItem* autoRun = Import("Auto", 16, "Auto");
    autoRun->AutoRun = 1;
    autoRun->TrgMethod = 0x20;
    linktest::AddConditionItem(link, "Oven", "Trig", "Oven:B[RISING EDGE|$M10.0]");
    ASSERT_EQ(link.PrepareRun(), 1);
    link.RestartScanTimers();
    link.StartAutoRunItems();

    // The first tick serves only the item that runs at start. The period of 800 ms has just begun,
    // so the periodic file must not exist yet.
    Tick();
    EXPECT_TRUE(std::filesystem::exists(dir / "Auto.rcp"));
    EXPECT_FALSE(std::filesystem::exists(dir / "Periodic.rcp"));
    EXPECT_EQ(link.IsScheduleNear(), 0);
    // Stops one millisecond short of the period, and the step of 1 that follows reaches it: the
    // item is due at exactly 800 ms and not before.
    clock.Advance(799);
    Tick();
    EXPECT_FALSE(std::filesystem::exists(dir / "Periodic.rcp"));
    clock.Advance(1);
    Tick();
    EXPECT_TRUE(std::filesystem::exists(dir / "Periodic.rcp"));
    EXPECT_FALSE(std::filesystem::exists(dir / "Trig.rcp"));

    ASSERT_EQ(hmi->GetConditionItemCount(), 1);
    // The trigger is set on the condition item itself, with no change of the HMI's memory, so the
    // test covers what the schedule does with a trigger and not how an edge is found.
    MarkTrigger(*hmi->GetConditionItem(0));
    Tick();
    EXPECT_TRUE(std::filesystem::exists(dir / "Trig.rcp"));
    // The run uses the trigger up. If it stayed set, one edge would start the import again on
    // later ticks.
    EXPECT_EQ(link.IsTriggerSet("Trig"), 0);
}

TEST_F(RecipeRun, UnansweredSizeQuestionIsAFailedImport)
{
    sim.Recipes().SetTable(RecipeKind::k16, 0, Table16(1, 1, {1}));
    CRecipeImportItem* item = Import("Lost", 16, "Lost");
    // The connection closes in the middle of the reply to the size request, before any recipe data
    // is asked for. The import must report 0 and not take the missing answer for an HMI without
    // recipes.
    sim.InjectFault(hmisim::Fault{hmisim::FaultKind::CloseMidReply, kRpcRecipeSize});
    EXPECT_EQ(link.ImportRecipe(*item, (dir / "Lost.rcp").string()), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "Lost.rcp"));
}

TEST_F(RecipeRun, ChangedCsvIsConvertedAgainBeforeTheNextFixedExport)
{
    WriteFile(dir / "c.csv", "RCP16-1.0,,,,\r\n1,1,\r\n5,\r\n");
    CRecipeExportItem* item = Export("C", 16, (dir / "c.csv").string());
    // A CSV file counts as changed when it is newer than the start of the run. Putting the start
    // 100 seconds back makes the files written from here on newer, with enough margin for coarse
    // file times.
    link.SetRunStartTime(std::time(nullptr) - 100);
    ASSERT_EQ(link.ConvertExportCsvFiles(), 1);
    ASSERT_EQ(link.ExportRecipe(*item, item->RcpFileName), 1);
    EXPECT_EQ(sim.Recipes().Table(RecipeKind::k16, 0), Table16(1, 1, {5}));

    // Changed after Run: sent as it is now.
    WriteFile(dir / "c.csv", "RCP16-1.0,,,,\r\n1,1,\r\n6,\r\n");
    ASSERT_EQ(link.ExportRecipe(*item, item->RcpFileName), 1);
    EXPECT_EQ(sim.Recipes().Table(RecipeKind::k16, 0), Table16(1, 1, {6}));

    // Not changed since Run (the run started after its last change): the converted file goes.
    link.SetRunStartTime(std::time(nullptr) + 100);
    // The file now holds 7, but its time is before the start of the run set above. The export must
    // therefore send the file converted earlier, and the HMI keeps 6.
    WriteFile(dir / "c.csv", "RCP16-1.0,,,,\r\n1,1,\r\n7,\r\n");
    ASSERT_EQ(link.ExportRecipe(*item, item->RcpFileName), 1);
    EXPECT_EQ(sim.Recipes().Table(RecipeKind::k16, 0), Table16(1, 1, {6}));
    link.DeleteTempRcpFiles();
}

TEST_F(RecipeRun, VariableExportSendsTheFileTheHmiNames)
{
    WriteFile(dir / "Batch9.rcp", Text(Table16(2, 1, {4, 5})));
    link.SetExportMode(2);
    AddNameCell("Send");
    // The path is only the folder here. The export takes the name Batch9 from the HMI's memory and
    // sends Batch9.rcp from that folder.
    CRecipeExportItem* item = Export("Send", 16, dir.path().string());
    item->TrgMethod = 0x20;
    item->AutoRun = 1;
    ASSERT_EQ(link.PrepareRun(), 1);
    link.RestartScanTimers();
    link.StartAutoRunItems();
    // The name can be set only after PrepareRun, because SetNameCell needs the HMI's memory cell
    // and the address in its packet.
    SetNameCell("Batch9");
    // The Event was set when the run started. One tick may be spent reading the name, so the
    // export gets up to three, and the check after the loop fails if it is still waiting.
    for (int i = 0; i < 3 && item->Event->IsSet(); ++i)
        Tick();
    EXPECT_FALSE(item->Event->IsSet());
    EXPECT_EQ(sim.Recipes().Table(RecipeKind::k16, 0), Table16(2, 1, {4, 5}));
}
