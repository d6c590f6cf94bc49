// The recipe linkage's "[RECIPEACCESS]" section, its item lists and its default items per HMI.
#include <gtest/gtest.h>

#include "hmi/hmi.h"
#include "linkages/transfer/recipe_rpc.h"
#include "tests/support/linkage_items.h"
#include "tests/support/linkage_section.h"

namespace {

// Fixes the section name, so a test passes just the linkage and the raw text.
LinkageRead ReadSection(CRARpc& linkage, const std::string& text)
{
    return linktest::ReadSection(linkage, text, "[RECIPEACCESS]");
}

using linktest::Written;

// Compares the fields that import and export items share through their base. FileName, Format and
// the length pairs live in the derived types, so a caller has to check those itself. EXPECT is
// used throughout so that one run reports every field that differs.
void ExpectSameItem(const RecipeItemBase& a, const RecipeItemBase& b)
{
    EXPECT_EQ(a.Usage, b.Usage);
    EXPECT_EQ(a.AutoRun, b.AutoRun);
    EXPECT_EQ(a.Name, b.Name);
    EXPECT_EQ(a.PathName, b.PathName);
    EXPECT_EQ(a.HMIName, b.HMIName);
    EXPECT_EQ(a.Address, b.Address);
    EXPECT_EQ(a.ReadCount, b.ReadCount);
    EXPECT_EQ(a.Controller, b.Controller);
    EXPECT_EQ(a.Type, b.Type);
    EXPECT_EQ(a.ScanTime, b.ScanTime);
    EXPECT_EQ(a.TrgMethod, b.TrgMethod);
}

} // namespace

TEST(RecipeSettings, EmptyLinkageWritesOnlyTheHeadBaseAndModes)
{
    CRARpc linkage;
    EXPECT_EQ(linkage.GetKind(), kLinkageRecipe);
    EXPECT_EQ(linkage.GetLinkageName(), "Recipe");
    // The whole text is compared, so key order, CRLF line ends and the default values (a retry of
    // 0:00:15, all three modes at 1) are fixed here. A key that is newly written for an empty
    // linkage has to be added to this string.
    EXPECT_EQ(Written(linkage), "[RECIPEACCESS]\r\nActiveFlag=0\r\nLinkageName=Recipe\r\nKeepLogin=1\r\n"
                                "RetryHour=0\r\nRetryMinute=0\r\nRetrySecond=15\r\n"
                                "ImportMode=1\r\nExportMode=1\r\nConstCondition=1\r\n");
}

TEST(RecipeSettings, RoundTripKeepsEveryItemPairAndEntry)
{
    CRARpc linkage;
    // The three modes get values other than their default of 1, so the checks after the read
    // cannot pass on defaults alone.
    linkage.SetImportMode(2);
    linkage.SetExportMode(2);
    linkage.SetConstCondition(0);
    auto node = std::make_unique<CHmi>();
    node->SetName("Oven");
    linkage.AddHmi(std::move(node));
    // This pointer is still used after a second item is added and again in the final comparison,
    // so the linkage has to keep an item at the same address while its list grows.
    CRecipeImportItem* in = linkage.AddImportItemRecord("Dough", 32, "Oven", "D_%H%M", "/data/in");
    in->Usage = 1;
    in->AutoRun = 1;
    in->Address = "LW100";
    in->ReadCount = 3;
    in->Format = "CSV";
    in->Controller = "PLC 1";
    in->ScanTime = 7000;
    in->TrgMethod = 0x30;
    linkage.AddImportItemRecord("Second", 16, "Oven", "S", "/s");
    CRecipeExportItem* out = linkage.AddExportItemRecord("Bake", 0xFFFF, "Oven", "/data/bake.csv");
    out->AddLenGroup(4, 2);
    out->AddLenGroup(12, 3);
    out->Usage = 1;
    out->TrgMethod = 0x20;
    linkage.AddExportItemRecord("Plain", 16, "Oven", "/p.rcp"); // no pairs after one with pairs
    linktest::AddMemoryItem(linkage, "Oven", "Dough", 4, "Oven:W8[CHAR%16.0|LW10]");
    linktest::AddConditionItem(linkage, "Oven", "Bake", "Oven:B[LEVEL|LB5]");

    const std::string text = Written(linkage);
    // The five digits number the item, not the pair: both pairs of item 0 repeat the key
    // RecipeExportLenGroup00000, in the order they were added. The type 0xFFFF is written in
    // decimal, as 65535.
    EXPECT_NE(text.find("RecipeExportType00000=65535\r\nRecipeExportLenGroup00000=4,2\r\n"
                        "RecipeExportLenGroup00000=12,3\r\nRecipeExportName00000=Bake\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("[HMIScheme]"), std::string::npos);

    CRARpc back;
    back.SetFileVersion(0x10021); // the project files this program writes
    ASSERT_EQ(ReadSection(back, text), LinkageRead::kOk);
    EXPECT_EQ(back.GetImportMode(), 2);
    EXPECT_EQ(back.GetExportMode(), 2);
    EXPECT_EQ(back.GetConstCondition(), 0);
    // The counts are asserted because the lines below dereference items 0 and 1 of both lists.
    ASSERT_EQ(back.GetImportCount(), 2);
    ASSERT_EQ(back.GetExportCount(), 2);
    ExpectSameItem(*back.GetImportItem(0), *in);
    EXPECT_EQ(back.GetImportItem(0)->FileName, "D_%H%M");
    EXPECT_EQ(back.GetImportItem(0)->Format, "CSV");
    EXPECT_EQ(back.GetImportItem(1)->Name, "Second");
    ExpectSameItem(*back.GetExportItem(0), *out);
    EXPECT_EQ(back.GetExportItem(0)->LenGroups(), out->LenGroups());
    // Omitted keys take the previous item's values, but length pairs must not: the two pairs of
    // "Bake" may not turn up in "Plain".
    EXPECT_EQ(back.GetExportItem(1)->GetLenGroupCount(), 0);
    ASSERT_EQ(back.GetLogMemCount(), 1);
    EXPECT_EQ(back.GetLogMem(0)->TableName, "Dough");
    EXPECT_EQ(back.GetLogMem(0)->TargetIndex, 4);
    EXPECT_EQ(back.GetLogMem(0)->Descriptor, "Oven:W8[CHAR%16.0|LW10]");
    ASSERT_EQ(back.GetLogCondCount(), 1);
    EXPECT_EQ(back.GetLogCond(0)->TableName, "Bake");
    EXPECT_EQ(back.GetLogCond(0)->HmiName, "Oven");

    // The copy of the wizard is independent and complete.
    CRARpc copy(linkage);
    // Equal text covers everything the linkage writes, including the items, pairs, entries and
    // HMIs, without comparing them field by field.
    EXPECT_EQ(Written(copy), text);
}

TEST(RecipeSettings, OmittedKeysTakeThePreviousItemsValuesWithinOneLinkageOnly)
{
    // The path line is what completes an item. Item 0 gives the address LW7 and item 1 gives none,
    // so B inherits LW7 but keeps its own name. Of the three length lines, "12" and ",3" each lack
    // one half and add no pair, which leaves just {12, 3}.
    const std::string text = "[RECIPEACCESS]\r\nRecipeImportAddress00000=LW7\r\nRecipeImportName00000=A\r\n"
                             "RecipeImportPathName00000=/a\r\nRecipeImportName00001=B\r\nRecipeImportPathName00001=/b\r\n"
                             "RecipeExportLenGroup00000=12\r\nRecipeExportLenGroup00000=,3\r\n"
                             "RecipeExportLenGroup00000=12,3\r\nRecipeExportPathName00000=/e\r\n"
                             "RecipeImportName00002=C\r\n";
    CRARpc linkage;
    ASSERT_EQ(ReadSection(linkage, text), LinkageRead::kOk);
    ASSERT_EQ(linkage.GetImportCount(), 2); // the third item has no closing path line
    EXPECT_EQ(linkage.GetImportItem(1)->Address, "LW7");
    EXPECT_EQ(linkage.GetImportItem(1)->Name, "B");
    ASSERT_EQ(linkage.GetExportCount(), 1);
    EXPECT_EQ(linkage.GetExportItem(0)->LenGroups(), (std::vector<std::pair<int, int>>{{12, 3}}));

    // Another linkage read later starts from the defaults, not from what this one left.
    CRARpc other;
    // A path line alone is enough to make an item, and the fields it leaves out show the defaults:
    // address "None" and name "Recipe".
    ASSERT_EQ(ReadSection(other, "[RECIPEACCESS]\r\nRecipeImportPathName00000=/x\r\n"), LinkageRead::kOk);
    EXPECT_EQ(other.GetImportItem(0)->Address, "None");
    EXPECT_EQ(other.GetImportItem(0)->Name, "Recipe");
}

TEST(RecipeSettings, SymbolBlockPastTheEndIsDamage)
{
    CRARpc linkage;
    // The key announces a block of 40 bytes, but only the four bytes of "AB" and its line end
    // follow. The read has to report damage instead of accepting a shortened block.
    EXPECT_EQ(ReadSection(linkage, "[RECIPEACCESS]\r\nLogMemSymbolNameLen00000=40\r\nAB\r\n"), LinkageRead::kDamaged);
}

TEST(RecipeItems, DefaultItemsFollowTheHmis)
{
    CRARpc linkage;
    for (const char* name : {"A", "B"}) {
        auto node = std::make_unique<CHmi>();
        node->SetName(name);
        linkage.AddHmi(std::move(node));
    }
    // An HMI that already has an import item gets no default ones. A keeps just "Mine" and B
    // receives three, making four. Neither HMI has an export item, so both get three there, making
    // six.
    linkage.AddImportItemRecord("Mine", 16, "A", "x", "");
    linkage.SyncImportItems();
    linkage.SyncExportItems();
    ASSERT_EQ(linkage.GetImportCount(), 4); // A had an item already
    // The number in brackets follows the HMI's position, not a clash of names: B is second, so its
    // item is "Import16(2)" although no "Import16(1)" exists.
    EXPECT_EQ(linkage.GetImportItem(1)->Name, "Import16(2)");
    EXPECT_EQ(linkage.GetImportItem(2)->FileName, "Import32_%H%M");
    EXPECT_EQ(linkage.GetImportItem(3)->Type, 0xFFFF);
    ASSERT_EQ(linkage.GetExportCount(), 6);
    EXPECT_EQ(linkage.GetExportItem(3)->Name, "Export16(2)");
    EXPECT_EQ(linkage.GetExportItem(5)->Name, "ExportEnhance(2)");

    // Once A is gone, the syncs leave no items of A, not even "Mine", which was added by hand. B's
    // three items in each list remain.
    linkage.RemoveHmiAt(0);
    linkage.SyncImportItems();
    linkage.SyncExportItems();
    EXPECT_EQ(linkage.GetImportCount(), 3);
    EXPECT_EQ(linkage.GetExportCount(), 3);
    EXPECT_EQ(linkage.GetImportItem(0)->HMIName, "B");

    linkage.GetExportItem(0)->Usage = 1;
    // The item is found by name. B is now the first HMI, yet its item is still called
    // "Export16(2)", because syncing does not rename items that exist.
    linkage.SetItemSchedule("Export16(2)", 0x20, 900);
    EXPECT_EQ(linkage.GetExportItem(0)->TrgMethod, 0x20);
    EXPECT_EQ(linkage.GetExportItem(0)->ScanTime, 900);
    // Renaming through the linkage, with the old name before the new one, also has to update
    // HMIName in both item lists, since items refer to their HMI by name.
    linkage.RenameHmi(linkage.GetHmi(0), "B", "C");
    EXPECT_EQ(linkage.GetImportItem(2)->HMIName, "C");
    EXPECT_EQ(linkage.GetExportItem(1)->HMIName, "C");

    CRecipeExportItem item;
    item.PathName = "/data/r/bake.Csv";
    // Only the extension is put in upper case; the file name keeps its "Csv". The folder keeps its
    // closing slash, so folder and file name joined give the full path again.
    EXPECT_EQ(item.GetPathExtension(), "CSV");
    EXPECT_EQ(item.GetPathFolder(), "/data/r/");
    EXPECT_EQ(item.GetPathFileName(), "bake.Csv");
}

TEST(RecipeItems, RegisteredForItsSectionAndRun)
{
    ASSERT_EQ(RegisterRecipeLinkageKind(), 1);
    // The registry is keyed by the section name without the brackets that the file text has.
    const LinkageKindEntry* kind = FindLinkageKind("RECIPEACCESS");
    ASSERT_NE(kind, nullptr);
    std::unique_ptr<CCRpc> made = kind->create(0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetKind(), kLinkageRecipe);
    const LinkageRunEntry* run = FindLinkageRun(kLinkageRecipe);
    ASSERT_NE(run, nullptr);
    EXPECT_TRUE(run->run && run->job && run->beforeRun && run->stop && run->resume);
    // Both registrations are held outside the linkage objects, so they are removed here to keep
    // them from reaching other tests in the same process.
    UnregisterLinkageKind("RECIPEACCESS");
    UnregisterLinkageRun(kLinkageRecipe);
}
