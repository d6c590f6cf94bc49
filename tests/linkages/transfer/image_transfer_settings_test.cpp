// The "[IMAGETRANSFER]" and "[RealImageInfo]" sections: written and read back through a project
// file, the reader's rules for older and partial files, and the linkage's copy.
#include <gtest/gtest.h>

#include "core/settings_text.h"
#include "linkage/project.h"
#include "linkages/transfer/image_transfer_rpc.h"
#include "tests/support/linkage_items.h"
#include "tests/support/linkage_section.h"

using namespace std::string_literals;

namespace {

using linktest::BlockLine;
using linktest::Written;

// Feeds the key lines of a section text to the reader, as the project reader does.
LinkageRead ReadLines(CITRpc& linkage, const std::string& text)
{
    // The same cursor feeds the line loop and ReadSettingChecked, because a key such as
    // LogMemTableNameLen00000 is followed by a raw block that the reader takes from the text
    // itself. With a cursor of its own, the loop would meet the block's content again as a key
    // line.
    TextCursor cursor(text);
    std::string line, key, value;
    while (ReadCrLfLine(cursor, line) == LineRead::kLine) {
        // Section headers and blank lines are passed over, not dispatched, so a text given here
        // can hold the lines of one section only.
        if (line.empty() || line[0] == '[')
            continue;
        SplitKeyValue(line, key, value);
        // The first result other than kOk ends the reading and goes back to the caller; settings
        // from the lines before it stay in the linkage.
        if (const LinkageRead read = linkage.ReadSettingChecked(cursor, key, value); read != LinkageRead::kOk)
            return read;
    }
    return LinkageRead::kOk;
}

// The node moves into the linkage, which owns it from then on; the returned pointer is only for
// filling the node further, as Fill does with the screen images.
CHmi* AddHmi(CITRpc& linkage, const std::string& name)
{
    auto node = std::make_unique<CHmi>();
    node->SetName(name);
    node->SetIPAddress("127.0.0.1");
    return linkage.AddHmi(std::move(node));
}

void AddImage(CHmi& hmi, int screen, int image, int elements)
{
    auto info = std::make_unique<CRealImageInfo>();
    *info = {screen, image, elements};
    // The braces above fill the record in the order screen, image, element count: (7, 2, 4) is the
    // record that FindRealImageInfo(7, 2) later finds with an ElementCount of 4.
    hmi.AddRealImageInfo(std::move(info));
}

// Builds one export record whose image number is fixed at 1. The key is put together from the
// arguments: group "Batch", HMI "Press" and screen 7 give "Batch,Press,S=7,E=1", the very text
// Fill uses to tie a memory item to its export.
std::unique_ptr<CImageExport> Export(int usage, const std::string& group, const std::string& hmi, int screen,
                                     const std::string& path)
{
    auto item = std::make_unique<CImageExport>();
    item->Usage = usage;
    item->Name = group;
    item->HMIName = hmi;
    item->ScreenID = screen;
    item->ImageID = 1;
    item->PathName = path;
    item->ImageInfo = "screen " + std::to_string(screen);
    item->Key = group + "," + hmi + ",S=" + std::to_string(screen) + ",E=1";
    return item;
}

// A linkage with every kind of record the section holds.
void Fill(CITRpc& linkage)
{
    linkage.SetLinkageName("Screens");
    linkage.SetActiveFlag(1);
    linkage.SetExportMode(2);
    CHmi* press = AddHmi(linkage, "Press");
    AddHmi(linkage, "Mixer");
    AddImage(*press, 3, 1, 12);
    AddImage(*press, 7, 2, 4);
    // Naming the index just past the last group creates that group, so the groups have to be named
    // in order. Group1 keeps its default scan time and method, while Batch gets values of its own,
    // so a mix-up between the two shows.
    linkage.SetGroupName(0, "Group1");
    linkage.SetGroupName(1, "Batch");
    linkage.SetGroupScanTime(1, 2500);
    // The method is a set of flags; a group that is both periodic and triggered checks that the
    // combined value survives, not just a single flag.
    linkage.SetGroupTrgMethod(1, kGroupPeriodic | kGroupOnTrigger);
    linkage.AddExport(kFixedExports, Export(1, "Group1", "Press", 3, "/data/trends"));
    // An export with Usage 0 is still a record and must be written and read back. It is also
    // Mixer's only fixed export, which HmiNamesOfTheExports relies on.
    linkage.AddExport(kFixedExports, Export(0, "Batch", "Mixer", 4, "/data/mixer"));
    auto variable = Export(1, "Batch", "Press", 7, "/data/lines");
    variable->Address = "$100";
    variable->ReadCount = 8;
    variable->Controller = "Internal Memory";
    linkage.AddExport(kVariableExports, std::move(variable));
    // This second variable export leaves Address, ReadCount and Controller at their defaults. The
    // reader's working record carries on from one export to the next, so a file that left these
    // out would bring them back as "$100", 8 and "Internal Memory".
    linkage.AddExport(kVariableExports, Export(1, "Group1", "Mixer", 9, "/data/other"));
    // The table name must equal the key of the variable export for screen 7, while the condition
    // on the next line names a group instead.
    linktest::AddMemoryItem(linkage, "Press", "Batch,Press,S=7,E=1", 2, "Press:W8[CHAR|$100]");
    linktest::AddConditionItem(linkage, "Press", "Batch", "Press:B[RISING EDGE|$M10.0]");
}

// Compares a linkage with one made by Fill; the single memory item, its target index 2 and the
// "Batch" condition are written in as literals, so other sources do not fit. An ASSERT here leaves
// only this helper, and the calling test goes on.
void ExpectSame(const CITRpc& read, const CITRpc& source)
{
    EXPECT_EQ(read.GetLinkageName(), source.GetLinkageName());
    EXPECT_EQ(read.GetExportMode(), source.GetExportMode());
    // Counts are asserted before each loop, since the loops index both linkages by the source's
    // count and dereference what they get.
    ASSERT_EQ(read.GetGroupCount(), source.GetGroupCount());
    for (int i = 0; i < source.GetGroupCount(); ++i) {
        EXPECT_EQ(read.GetGroupAt(i)->Name, source.GetGroupAt(i)->Name);
        EXPECT_EQ(read.GetGroupAt(i)->ScanTime, source.GetGroupAt(i)->ScanTime);
        EXPECT_EQ(read.GetGroupAt(i)->TrgMethod, source.GetGroupAt(i)->TrgMethod);
    }
    for (int list : {kFixedExports, kVariableExports}) {
        ASSERT_EQ(read.GetExportCount(list), source.GetExportCount(list));
        for (int i = 0; i < source.GetExportCount(list); ++i) {
            const CImageExport& a = *read.GetExportAt(list, i);
            const CImageExport& b = *source.GetExportAt(list, i);
            EXPECT_EQ(a.Usage, b.Usage);
            EXPECT_EQ(a.Name, b.Name);
            EXPECT_EQ(a.HMIName, b.HMIName);
            EXPECT_EQ(a.ScreenID, b.ScreenID);
            EXPECT_EQ(a.ImageID, b.ImageID);
            EXPECT_EQ(a.PathName, b.PathName);
            // Each list is compared on the fields that matter to it: the screen description for
            // fixed exports; address, count, controller and key for variable ones. A fixed
            // export's key is not compared.
            if (list == kFixedExports) {
                EXPECT_EQ(a.ImageInfo, b.ImageInfo);
            } else {
                EXPECT_EQ(a.Address, b.Address);
                EXPECT_EQ(a.ReadCount, b.ReadCount);
                EXPECT_EQ(a.Controller, b.Controller);
                EXPECT_EQ(a.Key, b.Key); // each its own
            }
        }
    }
    ASSERT_EQ(read.GetLogMemCount(), 1);
    EXPECT_EQ(read.GetLogMem(0)->TableName, source.GetLogMem(0)->TableName);
    EXPECT_EQ(read.GetLogMem(0)->TargetIndex, 2);
    EXPECT_EQ(read.GetLogMem(0)->Descriptor, source.GetLogMem(0)->Descriptor);
    ASSERT_EQ(read.GetLogCondCount(), 1);
    EXPECT_EQ(read.GetLogCond(0)->TableName, "Batch");
    EXPECT_EQ(read.GetLogCond(0)->HmiName, "Press");
}

class ImageTransferSettings : public ::testing::Test {
protected:
    void SetUp() override { registered_ = RegisterImageTransferLinkageKind() == 1; }
    void TearDown() override
    {
        // Only a registration made by this fixture is undone. The tests that open a project check
        // registered_ first, because the project reader needs the kind to create the linkage; the
        // others build CITRpc directly.
        if (registered_)
            UnregisterImageTransferLinkageKind();
    }
    testsupport::TempDir dir_;
    bool registered_ = false;
};

TEST_F(ImageTransferSettings, ProjectFileRoundTripKeepsEveryRecordAndTheScreenImages)
{
    ASSERT_TRUE(registered_);
    CProject project;
    auto owned = std::make_unique<CITRpc>();
    // The reference outlives the move below: the project takes over the same object, so source
    // stays valid as long as project does.
    CITRpc& source = *owned;
    Fill(source);
    project.AddLinkage(std::move(owned));
    const auto file = dir_.path() / "screens.tdx";
    ASSERT_EQ(project.SaveProject(file), 1);

    CProject read;
    ASSERT_EQ(read.OpenProject(file), 1);
    ASSERT_EQ(read.GetLinkageCount(), 1);
    auto* linkage = dynamic_cast<CITRpc*>(read.GetLinkage(0));
    ASSERT_NE(linkage, nullptr);
    EXPECT_EQ(linkage->GetKind(), kLinkageImageTransfer);
    ExpectSame(*linkage, source);
    ASSERT_EQ(linkage->GetHmiCount(), 2);
    const CHmi* press = linkage->FindHmi("Press");
    ASSERT_NE(press, nullptr);
    ASSERT_EQ(press->GetRealImageInfoCount(), 2);
    const CRealImageInfo* info = press->FindRealImageInfo(7, 2);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->ElementCount, 4);
    // Both images belong to Press; a count of 0 here shows that the reader did not hand them to
    // the other HMI as well.
    EXPECT_EQ(linkage->FindHmi("Mixer")->GetRealImageInfoCount(), 0);
    // Written again, the section is the same text.
    EXPECT_EQ(Written(*linkage), Written(source));
}

TEST_F(ImageTransferSettings, TwoGroupsWithoutExportsWriteTheirLinesAndALoneImageSection)
{
    CITRpc linkage;
    linkage.SetGroupName(0, "Group1");
    linkage.SetGroupName(1, "Group2");
    linkage.SetGroupTrgMethod(1, kGroupOnTrigger);
    // The match is exact, so key order, CRLF line ends and five-digit indexes all count. Group1
    // shows the defaults, 5000 and 16; Group2 differs only in its method, 32. The image section's
    // header is written even with no image to list.
    const std::string expected = "[IMAGETRANSFER]\r\nActiveFlag=0\r\nLinkageName=ImageTransfer\r\nKeepLogin=1\r\n"
                                 "RetryHour=0\r\nRetryMinute=0\r\nRetrySecond=15\r\nExportMode=1\r\n"
                                 "GroupName00000=Group1\r\nGroupScanTime00000=5000\r\nGroupTrgMethod00000=16\r\n"
                                 "GroupName00001=Group2\r\nGroupScanTime00001=5000\r\nGroupTrgMethod00001=32\r\n"
                                 "[RealImageInfo]\r\n";
    EXPECT_EQ(Written(linkage), expected);
}

TEST_F(ImageTransferSettings, ReaderRulesForPartialAndOlderFiles)
{
    CITRpc linkage;
    linkage.SetFileVersion(0x10021); // descriptors in the current layout
    const std::string text =
        "GroupScanTime00007=1000\r\n"            // past the end: one new group, not eight
        "TrgMethod=1\r\n"                        // every group on trigger
        "TrgMethod=2\r\n"                        // no meaning: nothing changes
        "LogCondHMI00000=Press\r\n"
        "LogCond00000=Press:B[RISING EDGE|$M1.0]\r\n" // no table yet: the first group's
        "ImageFixedExportUsage00000=1\r\n"
        "ImageFixedExportScreenID00000=4\r\n"    // ends without a path: no export
        + BlockLine("LogMemTableNameLen00000", "Group1,Press,S=4,E=1") +
        "LogMemHMI00000=Press\r\n"
        "LogMem00000=Press:W4[CHAR|$100]\r\n"
        "ImageVarExportName00000=G\r\nImageVarExportPathName00000=/a\r\nImageVarExportKey00000=k1\r\n"
        "ImageVarExportPathName00001=/b\r\nImageVarExportKey00001=k2\r\n";
    ASSERT_EQ(ReadLines(linkage, text), LinkageRead::kOk);
    ASSERT_EQ(linkage.GetGroupCount(), 1);
    EXPECT_EQ(linkage.GetGroupAt(0)->ScanTime, 1000);
    EXPECT_EQ(linkage.GetGroupAt(0)->Name, "");
    // TrgMethod=1 set this, and the TrgMethod=2 line after it left it alone.
    EXPECT_EQ(linkage.GetGroupAt(0)->TrgMethod, kGroupOnTrigger);
    EXPECT_EQ(linkage.GetExportCount(kFixedExports), 0);
    ASSERT_EQ(linkage.GetLogCondCount(), 1);
    // The condition took the first group's name, which was still empty when its line was read.
    EXPECT_EQ(linkage.GetLogCond(0)->TableName, "");
    ASSERT_EQ(linkage.GetLogMemCount(), 1);
    // The name itself holds "=" and commas, yet comes through whole because it is read as a raw
    // block by length and not split as a key line.
    EXPECT_EQ(linkage.GetLogMem(0)->TableName, "Group1,Press,S=4,E=1");
    EXPECT_EQ(linkage.GetLogMem(0)->Descriptor, "Press:W4[CHAR|$100]");
    // The working record carries on: the second variable export keeps the first one's group.
    ASSERT_EQ(linkage.GetExportCount(kVariableExports), 2);
    EXPECT_EQ(linkage.GetExportAt(kVariableExports, 0)->Key, "k1");
    EXPECT_EQ(linkage.GetExportAt(kVariableExports, 1)->Key, "k2");
    EXPECT_EQ(linkage.GetExportAt(kVariableExports, 1)->Name, "G");

    // A condition read once a group exists serves that group.
    linkage.SetGroupName(0, "Group1");
    // This reads into the same linkage, so the condition from the first text is still there and
    // the new one lands at index 1.
    ASSERT_EQ(ReadLines(linkage, "LogCond00001=Press:B[RISING EDGE|$M2.0]\r\n"), LinkageRead::kOk);
    EXPECT_EQ(linkage.GetLogCond(1)->TableName, "Group1");

    // A raw block longer than the text is damage.
    CITRpc damaged;
    // The length line promises 4000 bytes but only the four of "ab" and its line end follow, so
    // the reader must report damage instead of running past the text.
    EXPECT_EQ(ReadLines(damaged, "LogMemTableNameLen00000=4000\r\nab\r\n"), LinkageRead::kDamaged);
}

// A condition whose line came before its group's name gets that name once the project is read,
// as it does when the saved project is read again: the saved text opens to the same text.
TEST_F(ImageTransferSettings, AConditionBeforeItsGroupNameTakesItOnceTheProjectIsRead)
{
    ASSERT_TRUE(registered_);
    // The two conditions reach the empty name differently: the first has no table line and
    // precedes the group's name, the second has a table line with no value. Both must end up with
    // "Shift".
    const std::string text = "[Application]\r\nVersion=1.00.21\r\n[IMAGETRANSFER]\r\nLinkageName=Screens\r\n"
                             "GroupScanTime00000=1000\r\n"
                             "LogCondHMI00000=Press\r\nLogCond00000=Press:B[RISING EDGE|$M1.0]\r\n"
                             "GroupName00000=Shift\r\n"
                             "LogCondTable00001=\r\nLogCondHMI00001=Press\r\nLogCond00001=Press:B[RISING EDGE|$M2.0]\r\n"
                             "[END]\r\n";
    CProject project;
    ASSERT_EQ(project.OpenProjectText(text, "/screens.tdx"), 1);
    auto* linkage = dynamic_cast<CITRpc*>(project.GetLinkage(0));
    ASSERT_NE(linkage, nullptr);
    ASSERT_EQ(linkage->GetLogCondCount(), 2);
    EXPECT_EQ(linkage->GetLogCond(0)->TableName, "Shift");
    EXPECT_EQ(linkage->GetLogCond(1)->TableName, "Shift");
    std::string saved, again;
    ASSERT_EQ(project.BuildSettingsText(saved), 1);
    CProject reopened;
    ASSERT_EQ(reopened.OpenProjectText(saved, "/screens.tdx"), 1);
    ASSERT_EQ(reopened.BuildSettingsText(again), 1);
    // The saved text is compared with a second save, not with the input, which lacks lines the
    // writer adds, such as the group's method.
    EXPECT_EQ(again, saved);
}

TEST_F(ImageTransferSettings, CopyKeepsConditionNamesAndScreenImages)
{
    CITRpc source;
    Fill(source);
    // The event is set before the copy is made, so that the check at the end can tell a copied
    // state from a fresh event.
    source.GetGroupAt(0)->Event->Set();
    CITRpc copy(source);
    ExpectSame(copy, source);
    ASSERT_EQ(copy.GetHmiCount(), 2);
    // The HMI nodes are copied too, not shared: the copy has its own objects with the same names
    // and images.
    EXPECT_NE(copy.GetHmi(0), source.GetHmi(0));
    EXPECT_EQ(copy.FindHmi("Press")->GetRealImageInfoCount(), 2);
    // Each group has its own event.
    EXPECT_NE(copy.GetGroupAt(0)->Event.get(), source.GetGroupAt(0)->Event.get());
    source.GetGroupAt(0)->Event->Reset();
    // Resetting the source's event must not reach the copy, which keeps the state it had when it
    // was copied.
    EXPECT_TRUE(copy.GetGroupAt(0)->Event->IsSet());
}

TEST_F(ImageTransferSettings, HmiNamesOfTheExports)
{
    CITRpc linkage;
    Fill(linkage);
    EXPECT_EQ(linkage.IsHmiUsed("Press"), 1);
    EXPECT_EQ(linkage.IsHmiUsed("Mixer"), 1);   // by its variable export
    EXPECT_EQ(linkage.IsHmiUsed("press"), 0);   // names are exact
    // Mixer's fixed export already has Usage 0 from Fill, so clearing this one leaves it no export
    // in use.
    linkage.GetExportAt(kVariableExports, 1)->Usage = 0;
    EXPECT_EQ(linkage.IsHmiUsed("Mixer"), 0);   // only by unused exports now

    // The rename must reach both lists and unused exports too, as both of Mixer's have Usage 0 by
    // now. The HMI node itself keeps its old name.
    linkage.RenameHmi("Mixer", "Blender");
    EXPECT_EQ(linkage.GetExportAt(kFixedExports, 1)->HMIName, "Blender");
    EXPECT_EQ(linkage.GetExportAt(kVariableExports, 1)->HMIName, "Blender");
    linkage.RemoveExportsWithoutHmi(); // no HMI is called Blender
    // Each list held one export for Press and one for Blender; only the Press ones remain, whether
    // or not the removed ones were in use.
    EXPECT_EQ(linkage.GetExportCount(kFixedExports), 1);
    EXPECT_EQ(linkage.GetExportCount(kVariableExports), 1);
    EXPECT_EQ(linkage.FindGroup("Batch"), linkage.GetGroupAt(1));
    EXPECT_EQ(linkage.FindGroup("batch"), nullptr);
}

} // namespace
