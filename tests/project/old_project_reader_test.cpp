#include <gtest/gtest.h>

#include "core/controller_list.h"
#include "linkage/old_project_reader.h"
#include "linkage/project.h"
#include "linkage/project_container.h"
#include "platform/folders.h"
#include "platform/ui_hooks.h"
#include "tests/hmi/hmi_test_support.h"
#include "tests/project/fixture_files.h"
#include "tests/project/hmi_node_text.h"
#include "tests/project/project_test_kind.h"

namespace {

std::string OldText()
{
    std::string text;
    EXPECT_EQ(ReadProjectFile(FixturePath("old_layout.tdx"), text), 1);
    return text;
}

OldProjectRead ReadOld(const std::string& text, OldExcelProject& record)
{
    TextCursor cursor(text);
    OldProjectTextReader reader(record);
    return reader.Read(cursor);
}

// The Excel kind's part, as the Excel linkage will take it: the test linkage keeps the record's
// own settings in its note so that a save shows them.
bool ApplyToTestLinkage(CCRpc& linkage, OldExcelProject& record)
{
    auto& test = static_cast<CProjectTestLinkage&>(linkage);
    test.note = "sheet " + std::to_string(record.Sheet.LogAreaRight.value_or(-1)) + " output " +
                record.OutputFileName.value_or("-");
    return true;
}

} // namespace

TEST(OldProjectReader, TheFileMapsToOneLinkageHmiAndSheet)
{
    hmitest::ShippedList list;
    ASSERT_TRUE(list.loaded());
    OldExcelProject record;
    ASSERT_EQ(ReadOld(OldText(), record), OldProjectRead::kOk);

    EXPECT_EQ(record.LinkageName, "Old logger");
    EXPECT_EQ(record.ActiveFlag, 1);
    EXPECT_EQ(record.LogTimes, 5);
    EXPECT_EQ(record.LogLimited, 1);
    EXPECT_EQ(record.LogSheetCond, 2);
    EXPECT_EQ(record.SheetNameFormat, 1);
    EXPECT_EQ(record.AppendSheetCond, 0);
    EXPECT_EQ(record.XLMaxSheets, 12);
    EXPECT_EQ(record.AutoSave, 1);
    EXPECT_EQ(record.SaveCycleDay, 1);
    EXPECT_EQ(record.SaveCycleHour, 2);
    EXPECT_EQ(record.SaveCycleMinute, 30);
    EXPECT_EQ(record.DuringSave, 1);
    EXPECT_EQ(record.OutputFilePath, "C:\\Logs");
    EXPECT_EQ(record.OutputFileName, "line%d");
    EXPECT_EQ(record.Sheet.LogMethod, 1);
    EXPECT_EQ(record.Sheet.LogAreaLeft, 2);
    EXPECT_EQ(record.Sheet.LogAreaTop, 3);
    EXPECT_EQ(record.Sheet.LogAreaRight, 8);
    EXPECT_EQ(record.Sheet.LogAreaBottom, 40);
    EXPECT_EQ(record.Sheet.HasTimeStamp, 1);
    EXPECT_EQ(record.Sheet.TimeStampFormat, "yyyy/mm/dd hh:mm");

    // The item before any cell is dropped; cells carry column, row and target 1.
    ASSERT_EQ(record.LogMem.size(), 2u);
    EXPECT_EQ(record.LogMem[0]->HmiName, "Panel");
    EXPECT_EQ(record.LogMem[0]->Descriptor, "Panel:W[UNSIGNED%4.0|D100]");
    EXPECT_EQ(record.LogMem[0]->Number1, 2);
    EXPECT_EQ(record.LogMem[0]->Number2, 3);
    EXPECT_EQ(record.LogMem[0]->TargetIndex, 1);
    EXPECT_EQ(record.LogMem[1]->Number1, 4);
    ASSERT_EQ(record.LogCond.size(), 1u);
    EXPECT_EQ(record.LogCond[0]->HmiName, "Panel");
    EXPECT_EQ(record.LogCond[0]->Descriptor, "Panel:B[M0]");
    EXPECT_EQ(record.LogCond[0]->Number1, 0);

    // The template workbook is a .xls copy in the private temp folder.
    ASSERT_FALSE(record.WorkbookPath.empty());
    EXPECT_EQ(record.WorkbookPath.parent_path(), platform::PrivateTempFolder());
    EXPECT_EQ(record.WorkbookPath.extension(), ".xls");
    EXPECT_TRUE(record.WorkbookPath.filename().string().starts_with("Template"));
    EXPECT_EQ(testsupport::ReadFile(record.WorkbookPath), std::string("PK\x03\x04\r\n[END]\r\n", 13));

    // The HMI: the connection from [Excel], port kept, the controller from [Application], the
    // recipe flags from the recipe sections and [Excel], tags as records; nothing else of the
    // panel project (no languages, alarm rows or images).
    CHmi& hmi = *record.Hmi;
    EXPECT_EQ(hmi.GetName(), "Panel");
    EXPECT_EQ(hmi.GetIPAddress(), "192.168.0.9");
    EXPECT_EQ(hmi.GetPort(), 12348);
    EXPECT_EQ(hmi.GetPassword(), "1234");
    EXPECT_EQ(hmi.GetOptLimit(), 1);
    EXPECT_EQ(hmi.GetEnableRcp(), 1);   // 0 at its RcpGroup (length 0), 1 again from [Excel]
    EXPECT_EQ(hmi.GetEnableRcp32(), 1); // length and groups both there
    ASSERT_EQ(hmi.GetControllerCount(), 1);
    EXPECT_EQ(hmi.FindController(0)->CommName, "PLC1");
    EXPECT_EQ(hmi.FindController(0)->PLCPort, 5002u);
    EXPECT_EQ(hmi.GetLanguageCount(), 0);
    EXPECT_EQ(hmi.GetAlarmItemCount(), 0);
    EXPECT_EQ(hmi.GetRealImageInfoCount(), 0);
    const CTagItem* tags = hmi.GetTagItem(0);
    ASSERT_NE(tags, nullptr);
    ASSERT_EQ(tags->GetCount(), 2);
    EXPECT_EQ(tags->GetAt(0)->name, "Speed");

    // The copy goes with a record that no linkage took.
    const auto workbook = record.WorkbookPath;
    { OldExcelProject other; other.WorkbookPath = workbook; }
    EXPECT_FALSE(std::filesystem::exists(workbook));
    record.WorkbookPath.clear();
}

TEST(OldProjectReader, WithoutTheExcelKindTheOpenSaysItCannotBeOpened)
{
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scoped(ui);
    hmitest::ShippedList list;
    ScopedTestKind database("DATABASE", kLinkageDatabase);
    CProject project;
    ASSERT_EQ(project.OpenProject(FixturePath("project_current.tdx")), 1);
    ui.Clear();
    EXPECT_EQ(project.OpenProject(FixturePath("old_layout.tdx")), 0);
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, "Open File Fail!");
    EXPECT_EQ(ui.Messages()[0].caption, "Error");
    EXPECT_EQ(project.GetLinkageCount(), 1);
    EXPECT_EQ(project.GetProjectName(), "project_current");
    // No template copy is left behind.
    for (const auto& entry : std::filesystem::directory_iterator(platform::PrivateTempFolder()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("Template")) << entry.path();

    // The kind alone is not enough: its part of the mapping must be installed as well.
    ScopedTestKind excel("Excel", kLinkageExcel);
    ui.Clear();
    EXPECT_EQ(project.OpenProject(FixturePath("old_layout.tdx")), 0);
    EXPECT_EQ(ui.MessageCount(), 1u);
}

// With the Excel kind and its part installed, the older file opens as one Excel linkage with its
// HMI and items, and saves in the current layout, which opens again to the same project.
TEST(OldProjectReader, OpensAsOneExcelLinkageAndSavesInTheCurrentLayout)
{
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scoped(ui);
    hmitest::ShippedList list;
    ScopedTestKind excel("Excel", kLinkageExcel);
    SetOldExcelApplier(ApplyToTestLinkage);
    CProject project;
    const int opened = project.OpenProject(FixturePath("old_layout.tdx"));
    SetOldExcelApplier({});
    ASSERT_EQ(opened, 1);
    EXPECT_EQ(ui.MessageCount(), 0u);
    ASSERT_EQ(project.GetLinkageCount(), 1);
    auto* linkage = static_cast<CProjectTestLinkage*>(project.GetLinkage(0));
    EXPECT_EQ(linkage->GetKind(), kLinkageExcel);
    EXPECT_EQ(linkage->place, 0);
    EXPECT_EQ(linkage->loaded, 0); // an older project is not told it was loaded
    EXPECT_EQ(linkage->GetLinkageName(), "Old logger");
    EXPECT_EQ(linkage->GetLogTimes(), 5);
    EXPECT_EQ(linkage->note, "sheet 8 output line%d");
    ASSERT_EQ(linkage->GetHmiCount(), 1);
    EXPECT_EQ(linkage->GetHmi(0)->GetName(), "Panel");
    EXPECT_EQ(linkage->GetLogMemCount(), 2);
    EXPECT_EQ(linkage->GetLogCondCount(), 1);
    EXPECT_FALSE(project.IsModified());

    testsupport::TempDir dir;
    ASSERT_EQ(project.SaveProject(dir / "converted.tdx"), 1);
    std::string text;
    ASSERT_EQ(ReadProjectFile(dir / "converted.tdx", text), 1);
    EXPECT_TRUE(text.starts_with("[Application]\r\nVersion=1.00.21\r\n"));
    CProject again;
    ASSERT_EQ(again.OpenProject(dir / "converted.tdx"), 1);
    ASSERT_EQ(again.GetLinkageCount(), 1);
    CHmi* hmi = again.GetLinkage(0)->GetHmi(0);
    ASSERT_NE(hmi, nullptr);
    EXPECT_EQ(NodeText(*hmi), NodeText(*linkage->GetHmi(0)));
}

TEST(OldProjectReader, UnknownControllersAndDamageLeaveTheProjectAlone)
{
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scoped(ui);
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "ControllerList.ini", "[Modbus Serial]\r\nModbus ASCII=x.so\r\n[END]\r\n");
    ASSERT_EQ(LoadControllerList(dir / "ControllerList.ini"), 1);
    ScopedTestKind excel("Excel", kLinkageExcel);
    SetOldExcelApplier(ApplyToTestLinkage);
    CProject project;
    // The Q controller is not in this list: refused, and said so.
    EXPECT_EQ(project.OpenProjectText(OldText(), "old.tdx"), 0);
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, "Open File Fail!");
    ui.Clear();
    FreeControllerList();

    // A template that runs past the end.
    hmitest::ShippedList list;
    std::string text = OldText();
    text = text.substr(0, text.find("XLSize=")) + "XLSize=100000\r\nPK";
    EXPECT_EQ(project.OpenProjectText(text, "old.tdx"), 0);
    EXPECT_EQ(ui.MessageCount(), 1u);
    SetOldExcelApplier({});
    EXPECT_EQ(project.GetLinkageCount(), 0);
    EXPECT_EQ(project.GetProjectPath(), "");
}
