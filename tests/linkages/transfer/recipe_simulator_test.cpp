// The simulator's recipe tables: read from and written to its memory file beside the memory cells.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/test_support.h"
#include "tools/hmisim/hmi_simulator.h"

using hmisim::RecipeKind;

TEST(SimulatorRecipes, MemoryFileHoldsRecipeLinesBesideMemoryCells)
{
    testsupport::TempDir dir;
    // One file serves both loaders, and each has to pass over the other's lines without an error.
    testsupport::WriteFile(dir / "panel.mem", "# panel\n"
                                              "01 02 = 3412\n"
                                              "recipe 16 0 = 0100 0200 0900 0800\n"
                                              "recipe 32 1 = 01000100050102 07000000\n"
                                              "recipe E 2 = 1000\n");
    hmisim::HmiSimulator sim;
    std::string error;
    ASSERT_TRUE(sim.Memory().LoadFile(dir / "panel.mem", &error)) << error;
    ASSERT_TRUE(sim.Recipes().LoadFile(dir / "panel.mem", &error)) << error;
    EXPECT_EQ(sim.Recipes().Table(RecipeKind::k16, 0), (std::vector<uint8_t>{1, 0, 2, 0, 9, 0, 8, 0}));
    // The blank between the hex groups does not count: 7 bytes and 4 bytes make one table of 11.
    EXPECT_EQ(sim.Recipes().Table(RecipeKind::k32, 1).size(), 11u);
    EXPECT_EQ(sim.Recipes().Table(RecipeKind::kEnhanced, 2), (std::vector<uint8_t>{0x10, 0}));
    // Only "01 02 = 3412" is a memory line, so a single entry shows that no recipe line was taken
    // for a cell.
    EXPECT_EQ(sim.Memory().Snapshot().size(), 1u);

    std::ostringstream saved;
    sim.Recipes().SaveLines(saved);
    hmisim::RecipeTables again;
    std::istringstream lines(saved.str());
    for (std::string line; std::getline(lines, line);)
        ASSERT_TRUE(again.ApplyLine(line, &error));
    EXPECT_EQ(again.Tables(RecipeKind::k32), sim.Recipes().Tables(RecipeKind::k32));

    // In turn: an unknown kind, a missing table number, and an odd count of hex digits.
    for (const char* bad : {"recipe 64 1 = 00", "recipe 16 = 00", "recipe 32 1 = 0"}) {
        testsupport::WriteFile(dir / "bad.mem", std::string(bad) + "\n");
        // Cleared so that the message of the previous round cannot satisfy the search below, which
        // expects the file name and a line number counted from 1.
        error.clear();
        EXPECT_FALSE(sim.Recipes().LoadFile(dir / "bad.mem", &error)) << bad;
        EXPECT_NE(error.find("bad.mem:1"), std::string::npos);
    }
}
