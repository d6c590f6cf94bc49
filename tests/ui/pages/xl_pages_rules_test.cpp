// The workbook linkage's "Setting" and "Output" tabs without their windows: a sheet's range and
// stamp checks, the sheet rules, removing and reordering sheets with the items and conditions
// following them, the output folder and name checks, the store of the output fields and the
// position record.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "hmi/hmi.h"
#include "linkages/excel/sheet_range.h"
#include "linkages/excel/xl_rpc.h"
#include "tests/support/test_support.h"
#include "ui/pages/output_page_model.h"
#include "ui/pages/xl_setting_model.h"

namespace {

namespace fs = std::filesystem;

// A linkage of `sheets` sheets; sheet n (from 1) has one item "I<n>" and one condition "C<n>".
std::unique_ptr<CXLRpc> Linkage(int sheets)
{
    // The numbers written here serve as name tags: a left column of n and a scan time of 1000 * n
    // let a test tell after a move, removal or copy which original sheet it is looking at.
    auto xl = std::make_unique<CXLRpc>();
    xl->SetLinkageName("Book");
    for (int n = 1; n <= sheets; ++n) {
        auto sheet = std::make_unique<CSheetRange>();
        sheet->LogAreaLeft = n;
        sheet->SheetScanTime = 1000 * n;
        xl->AddSheet(std::move(sheet));
        auto item = std::make_unique<MEMCELL>();
        item->Descriptor = "I" + std::to_string(n);
        // Items point to their sheet by a number counted from 1, conditions by the text
        // "Sheet<n>". Both kinds of reference have to be rewritten when sheets move, which is why
        // each sheet gets one of each.
        item->TargetIndex = n;
        xl->AddLogMem(std::move(item));
        auto cond = std::make_unique<MEMCELL>();
        cond->Descriptor = "C" + std::to_string(n);
        cond->TableName = "Sheet" + std::to_string(n);
        xl->AddLogCond(std::move(cond));
    }
    return xl;
}

// "<descriptor>@<sheet>" of every item, then of every condition.
std::vector<std::string> Targets(const CXLRpc& xl)
{
    std::vector<std::string> out;
    for (int i = 0; i < xl.GetLogMemCount(); ++i)
        out.push_back(xl.GetLogMem(i)->Descriptor + "@" + std::to_string(xl.GetLogMem(i)->TargetIndex));
    for (int i = 0; i < xl.GetLogCondCount(); ++i)
        out.push_back(xl.GetLogCond(i)->Descriptor + "@" + xl.GetLogCond(i)->TableName);
    return out;
}

// Lists the scan times in sheet order; with the values from Linkage, {1000, 3000} means that the
// second sheet is gone and the third has moved up.
std::vector<int> ScanTimes(const CXLRpc& xl)
{
    std::vector<int> out;
    for (int i = 0; i < xl.GetSheetRangeCount(); ++i)
        out.push_back(xl.GetSheet(i)->SheetScanTime);
    return out;
}

TEST(XLSettingRules, SheetRangeAndStampChecks)
{
    // A text of 0 means accepted, otherwise it is the number of the message, with the argument as
    // the piece of input to name in it. clearStamp is expected only where the stamp itself is the
    // reason for the refusal.
    struct Case {
        XLSheetInput input;
        int text;
        std::string argument;
        bool clearStamp;
    };
    // The cell limit is tried from both sides: A to AO is 41 columns, times 100000 rows 4.1
    // million cells, accepted; AP makes it 42 columns and 4.2 million, refused. XFA99000:XFD100000
    // lies far out but is just 4 * 1001 cells. A stamp is refused on a vertical layout starting in
    // column A and on a horizontal one starting in row 1; B1 is fine for the vertical layout, as
    // only its column counts there.
    const Case cases[] = {
        {{"B2", "D9", false, kMultiVertical}, 0, "", false},
        // The whole width of a cell name of the installed version is read.
        {{"XFA99000", "XFD100000", false, kAnywhere}, 0, "", false},
        // No more cells than the workbook holds.
        {{"A1", "XFD100000", false, kAnywhere}, kTextBadCellName, "A1:XFD100000", false},
        {{"A1", "AP100000", false, kAnywhere}, kTextBadCellName, "A1:AP100000", false},
        {{"A1", "AO100000", false, kAnywhere}, 0, "", false},
        {{"1A", "B2", false, kMultiVertical}, kTextBadCellName, "1A", false},
        {{"A1", "XFE1", false, kMultiVertical}, kTextBadCellName, "XFE1", false},
        {{"A1", "XFD1000000000", false, kMultiVertical}, kTextBadCellName, "XFD1000000000", false},
        {{"A5", "B3", false, kMultiVertical}, kTextBeginAfterEnd, "", false},
        {{"C1", "A2", false, kMultiVertical}, kTextBeginAfterEnd, "", false},
        {{"A2", "C2", true, kMultiVertical}, kTextBadStampColumn, "", true},
        {{"B1", "C1", true, kMultiHorizontal}, kTextBadStampRow, "", true},
        {{"B1", "C1", true, kMultiVertical}, 0, "", false},
        {{"A2", "C2", true, kMultiHorizontal}, 0, "", false},
    };
    // Each case gets a new linkage and model, so a stored range cannot hide that a later one was
    // refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.start + ":" + c.input.end);
        auto xl = Linkage(1);
        XLSettingModel model;
        model.SetLinkage(xl.get());
        model.Load();
        model.SetLayout(0, c.input.layout);
        const XLCheck check = model.StoreSheet(0, c.input);
        EXPECT_EQ(check.text, c.text);
        EXPECT_EQ(check.argument, c.argument);
        EXPECT_EQ(check.clearStamp, c.clearStamp);
        // An accepted range must come back from the model as the same cell names that were typed,
        // so the conversion to numbers and back loses nothing.
        if (c.text == 0) {
            const XLSheetInput back = model.InputOf(0);
            EXPECT_EQ(back.start, c.input.start);
            EXPECT_EQ(back.end, c.input.end);
            EXPECT_EQ(back.stamp, c.input.stamp);
        } else {
            EXPECT_EQ(model.InputOf(0).start, "A1") << "a refused range leaves the sheet as it was";
        }
    }
}

TEST(XLSettingRules, LayoutsWithoutStampClearItAndValidationNamesTheSheet)
{
    auto xl = Linkage(2);
    XLSettingModel model;
    model.SetLinkage(xl.get());
    model.Load();
    // The check converts to true when nothing was refused. The index counts from 0, so this is the
    // second sheet.
    ASSERT_TRUE(model.StoreSheet(1, {"B2", "C3", true, kMultiVertical}));
    for (int layout : {kSingleVertical, kSingleHorizontal, kAnywhere}) {
        // The flag is set again in each round because the SetLayout of the round before has
        // already cleared it.
        model.Sheet(1)->HasTimeStamp = 1;
        model.SetLayout(1, layout);
        EXPECT_EQ(model.Sheet(1)->HasTimeStamp, 0) << layout;
        EXPECT_EQ(model.Sheet(1)->LogMethod, layout);
    }

    struct Case {
        const char* format;
        bool valid;
    };
    // The formats fail for different reasons: empty, an unknown conversion, a percent sign with
    // nothing after it, and a text of 35 characters where 32 is the limit.
    for (const Case& c : {Case{"%y-%m-%d %H:%M:%S", true}, Case{"", false}, Case{"%Q", false},
                          Case{"%H%", false}, Case{"a very long stamp format %H past 32", false}}) {
        SCOPED_TRACE(c.format);
        // The loop above ended on a layout without a stamp, so one that allows it has to be set
        // before the flag; otherwise the format would not be under test.
        model.SetLayout(1, kMultiVertical);
        model.Sheet(1)->HasTimeStamp = 1;
        model.Sheet(1)->TimeStampFormat = c.format;
        const XLCheck check = model.Validate();
        EXPECT_EQ(check.text, c.valid ? 0 : int(kTextBadStampFormat));
        // The argument names the sheet as the user counts it: index 1 is reported as "2".
        EXPECT_EQ(check.argument, c.valid ? "" : "2");
    }
    // The last bad format is still in the sheet. With the stamp off it is no longer checked, which
    // leaves the missing logging sheet as the only reason to refuse, and lets the final Validate
    // pass.
    model.Sheet(1)->HasTimeStamp = 0;
    model.Sheet(0)->LogEnable = 0;
    model.Sheet(1)->LogEnable = 0;
    EXPECT_EQ(model.Validate().text, kTextNoSheetLogs);
    // One logging sheet is enough; the first one stays switched off.
    model.Sheet(1)->LogEnable = 1;
    EXPECT_TRUE(model.Validate());
}

TEST(XLSettingRules, SheetModeAndLimitsAreTheEngines)
{
    auto xl = Linkage(1);
    xl->SetLogSheetCond(1);
    xl->SetXLEnableCSVOutput(1);
    // The setters above may have marked the linkage, so the mark is reset here; only then does the
    // check after Load say something about Load.
    xl->SetModified(0);
    XLSettingModel model;
    model.SetLinkage(xl.get());
    model.Load();
    EXPECT_EQ(xl->IsModified(), 0) << "filling never marks the linkage";
    EXPECT_TRUE(model.CanAddNewSheet());
    EXPECT_FALSE(model.CsvAllowed()) << "no CSV copy while new sheets are added";

    // A second sheet: "Add a new sheet" shows as "Repeat" and is stored so.
    EXPECT_EQ(model.AddSheet(), 1);
    EXPECT_FALSE(model.CanAddNewSheet());
    EXPECT_EQ(model.EffectiveLogSheetCond(), 0);
    EXPECT_TRUE(model.CsvAllowed());
    // The sheet limit is held between 1 and 128 at Store: 0 and -5 become 1, 64 and 128 stay, 9999
    // becomes 128.
    for (const auto& [typed, stored] : {std::pair{0LL, 1}, {-5LL, 1}, {64LL, 64}, {128LL, 128}, {9999LL, 128}}) {
        model.Values().maxSheets = static_cast<int>(typed);
        model.Store();
        EXPECT_EQ(xl->GetXLMaxSheets(), stored) << typed;
    }
    // The linkage began with 1 here; the stored value is the effective one for two sheets, while
    // the CSV flag set at the start passes through the store unchanged.
    EXPECT_EQ(xl->GetLogSheetCond(), 0);
    EXPECT_EQ(xl->GetXLEnableCSVOutput(), 1);
    EXPECT_EQ(xl->GetSheetRangeCount(), 2);
    // The added sheet must arrive in the linkage ready to log, with a layout and a stamp format
    // already filled in.
    const CSheetRange& added = *xl->GetSheet(1);
    EXPECT_EQ(added.LogEnable, 1);
    EXPECT_EQ(added.LogMethod, 2);
    EXPECT_EQ(added.TimeStampFormat, "%m/%d/%y %H:%M");
}

TEST(XLSettingRules, RemovingASheetMovesTheItemsAndConditionsOfTheLaterSheets)
{
    // The removals run one after the other, so a later index counts in the already shortened list:
    // {0, 0} takes away the first and then the original second sheet. The current index is the
    // sheet to select after the last removal.
    struct Case {
        const char* name;
        std::vector<int> removed;  // indices, one after the other
        int current;
        std::vector<std::string> targets;
        std::vector<int> scans;
    };
    // Taking "middle" as the example: without the second sheet I2 and C2 disappear with it, I3
    // goes from 3 to 2 and C3 from Sheet3 to Sheet2, while everything on the first sheet stays.
    const Case cases[] = {
        {"first", {0}, 0, {"I2@1", "I3@2", "C2@Sheet1", "C3@Sheet2"}, {2000, 3000}},
        {"middle", {1}, 1, {"I1@1", "I3@2", "C1@Sheet1", "C3@Sheet2"}, {1000, 3000}},
        {"last selects the one before", {2}, 1, {"I1@1", "I2@2", "C1@Sheet1", "C2@Sheet2"}, {1000, 2000}},
        {"two", {0, 0}, 0, {"I3@1", "C3@Sheet1"}, {3000}},
        {"none", {}, 0, {"I1@1", "I2@2", "I3@3", "C1@Sheet1", "C2@Sheet2", "C3@Sheet3"}, {1000, 2000, 3000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto xl = Linkage(3);
        // A condition of another group and an item of a sheet the linkage never had stay.
        auto other = std::make_unique<MEMCELL>();
        // "Trigger" is not a sheet name, so neither the removal nor the renumbering may touch this
        // condition.
        other->Descriptor = "X";
        other->TableName = "Trigger";
        xl->AddLogCond(std::move(other));
        XLSettingModel model;
        model.SetLinkage(xl.get());
        model.Load();
        int current = 0;
        for (int index : c.removed)
            current = model.RemoveSheet(index);
        EXPECT_EQ(current, c.current);
        model.Store();
        std::vector<std::string> expected = c.targets;
        // X was added after the conditions of the sheets and Targets keeps the order of the
        // linkage, so it is expected last in every case.
        expected.push_back("X@Trigger");
        EXPECT_EQ(Targets(*xl), expected);
        EXPECT_EQ(ScanTimes(*xl), c.scans) << "each sheet keeps its own schedule";
        // A second store (the hub stores every page again at Save) moves nothing more.
        model.Store();
        // The renumbering must be used up by the first store. Applied twice in the case "first",
        // it would move I3 from sheet 2 on to sheet 1.
        EXPECT_EQ(Targets(*xl), expected);
    }
    // The label is numbered from 1 although the index starts at 0, and is padded with spaces at
    // the end.
    EXPECT_EQ(XLSettingModel::TabLabel(1), "Sheet2        ");
}

TEST(XLSettingRules, SheetsRebuiltFromTheWorkbookKeepTheirSettingsThroughTheirMarkers)
{
    auto xl = Linkage(3);
    XLSettingModel model;
    model.SetLinkage(xl.get());
    model.Load();
    // The user moved the third sheet first, inserted a sheet, copied the first sheet and added a
    // sheet of notes the linkage does not log.
    model.RebuildFromMarkers({std::string("#3"), std::nullopt, std::string("#1"), std::string("#1"),
                              std::string("notes"), std::string("#9")});
    // Six entries give five sheets: the first four make one each, in the order of the workbook,
    // and the last two together add just one, a default sheet.
    ASSERT_EQ(model.SheetCount(), 5);
    EXPECT_EQ(model.Sheet(0)->LogAreaLeft, 3);
    EXPECT_EQ(model.Sheet(1)->LogAreaLeft, 1) << "a new sheet is a default one";
    EXPECT_EQ(model.Sheet(2)->LogAreaLeft, 1);
    EXPECT_EQ(model.Sheet(3)->SheetScanTime, 1000) << "a copied sheet takes the settings of its original";
    EXPECT_EQ(model.Sheet(4)->SheetScanTime, CSheetRange().SheetScanTime);
    model.Store();
    // Items follow the marker of their sheet: I3 goes to position 1, and I1 to position 3, the
    // first of the two sheets marked "#1". The copy at position 4 gets no items of its own, and I2
    // and C2 are gone because no sheet carries "#2" any more.
    EXPECT_EQ(Targets(*xl), (std::vector<std::string>{"I1@3", "I3@1", "C1@Sheet3", "C3@Sheet1"}));
}

TEST(OutputPageRules, OutputFolderChecks)
{
    testsupport::TempDir dir;
    std::ofstream(dir / "file.txt") << "x";
    // Besides the result, a case fixes whether the user is asked at all: with -1 the question must
    // not be put, with 0 it is answered no and with 1 yes.
    struct Case {
        const char* name;
        fs::path location;
        int answer;  // -1: no question expected
        int text;
        bool created;
    };
    // "made/deep" has two missing levels, so a yes must create the parents too; its "made" folder
    // is used again after the loop. Below a regular file no folder can be created, so there the
    // yes leads to the message about the failed creation.
    const Case cases[] = {
        {"empty", "", -1, kTextBadOutputPath, false},
        {"a file", dir / "file.txt", -1, kTextBadOutputPath, false},
        {"missing, no", dir / "new" / "deep", 0, kTextBadOutputPath, false},
        {"missing, yes", dir / "made" / "deep", 1, 0, true},
        {"missing below a file", dir / "file.txt" / "x", 1, kTextCreatePathFailed, false},
        {"there", dir.path(), -1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int asked = 0;
        // Counting the calls shows that the question is put once at most, and only for a folder
        // that is missing.
        const OutputCheck check = OutputPageModel::CheckLocation(c.location.string(), [&] {
            ++asked;
            return c.answer == 1;
        });
        EXPECT_EQ(check.text, c.text);
        EXPECT_EQ(asked, c.answer < 0 ? 0 : 1);
        if (c.created) {
            EXPECT_TRUE(fs::is_directory(c.location));
        }
    }

    // A folder that takes no new file is refused when chosen, with the reason.
    testsupport::FolderLock lock(dir / "made");
    // Where the lock cannot be set up, the rest proves nothing and is skipped with the reason. The
    // skip leaves the test function, so this part has to stay after the other checks.
    if (!lock.Locked())
        GTEST_SKIP() << lock.Problem();
    // The folder exists, so there is nothing to ask and no question is passed.
    const OutputCheck locked = OutputPageModel::CheckLocation((dir / "made").string(), nullptr);
    EXPECT_FALSE(locked);
    // This refusal has no message number, only a reason in words. A caller that looks at the text
    // alone would take it for a success; the check's own truth value covers both.
    EXPECT_EQ(locked.text, 0);
    EXPECT_FALSE(locked.reason.empty());
}

TEST(OutputPageRules, ReportNameAndPeriodChecks)
{
    struct Case {
        const char* name;
        bool valid;
    };
    // The names become file names, so separators and the characters Windows reserves are refused;
    // the time conversions are allowed, but only known ones.
    for (const Case& c : {Case{"Line_%H%M", true}, Case{"", false}, Case{"a/b", false}, Case{"a\\b", false},
                          Case{"a:b", false}, Case{"a*b", false}, Case{"a?b", false}, Case{"a<b>", false},
                          Case{"a|b", false}, Case{"%Q", false}, Case{"Data_%y%m%d", true}})
        EXPECT_EQ(OutputPageModel::ReportNameValid(c.name), c.valid) << c.name;
    EXPECT_FALSE(OutputPageModel::ReportNameValid(std::string(65, 'a')));

    testsupport::TempDir dir;
    // No linkage is set: Validate works on the passed values alone.
    OutputPageModel model;
    OutputValues values;
    values.location = dir.path().string();
    values.reportName = "Log";
    values.autoSave = true;
    // The fields are days, hours, minutes and seconds. 30 seconds alone count as a zero period,
    // while one minute below is accepted.
    values.period = {0, 0, 0, 30};
    EXPECT_EQ(model.Validate(values, nullptr).text, kTextZeroSavePeriod) << "seconds alone are no period";
    values.period = {0, 0, 1, 0};
    EXPECT_TRUE(model.Validate(values, nullptr));
    // With auto save off the period is not looked at, so an empty one passes; the report name is
    // still checked, as the last case shows.
    values.autoSave = false;
    values.period = {};
    EXPECT_TRUE(model.Validate(values, nullptr));
    values.reportName = "a/b";
    EXPECT_EQ(model.Validate(values, nullptr).text, kTextBadReportName);
}

TEST(OutputPageRules, StoreAndPositionRecord)
{
    auto xl = Linkage(1);
    // Both HMIs start with the same default, so a change written to the wrong one would show.
    for (const char* name : {"Press", "Oven"}) {
        auto hmi = std::make_unique<CHmi>();
        hmi->SetName(name);
        hmi->SetDefaultValue("-");
        xl->AddHmi(std::move(hmi));
    }
    OutputPageModel model;
    model.SetLinkage(xl.get());
    OutputValues values = model.Load();
    ASSERT_EQ(values.defaults.size(), 2u);
    EXPECT_EQ(values.defaults[1].first, "Oven");
    values.location = "/data/out";
    values.reportName = "R_%H";
    values.autoSave = true;
    values.period = {1, 2, 3, 4};
    values.fixedAutoSave = true;
    // The fixed schedule is a time of day: only hour, minute and second are read back below, and
    // the day stays 0.
    values.fixed = {0, 5, 6, 7};
    values.overwrite = false;
    values.saveAtPowerOff = true;
    values.followLastPosition = true;
    values.defaults[1].second = "off";
    // A row whose HMI the linkage does not have; Store has to pass over it and still store the
    // others.
    values.defaults.emplace_back("Gone", "x");
    model.Store(values);
    EXPECT_EQ(xl->GetOutputFilePath(), "/data/out");
    EXPECT_EQ(xl->GetOutputFileName(), "R_%H");
    // The getters stand in the order of the expected list further down, so the two must be changed
    // together. The linkage keeps switches as 0 or 1, which lets them be compared with the numbers
    // in one go.
    const int stored[] = {xl->GetAutoSave(), xl->GetSaveCycleDay(), xl->GetSaveCycleHour(), xl->GetSaveCycleMinute(),
                          xl->GetSaveCycleSecond(), xl->GetFixedAutoSave(), xl->GetSaveFixedCycleHour(),
                          xl->GetSaveFixedCycleMinute(), xl->GetSaveFixedCycleSecond(), xl->GetOverWriteSaveFile(),
                          xl->GetEndsessionSave(), xl->GetFollowLastPos()};
    EXPECT_EQ(std::vector<int>(std::begin(stored), std::end(stored)),
              (std::vector<int>{1, 1, 2, 3, 4, 1, 5, 6, 7, 0, 1, 1}));
    EXPECT_EQ(xl->FindHmi("Press")->GetDefaultValue(), "-") << "only the HMI of the edited row changes";
    EXPECT_EQ(xl->FindHmi("Oven")->GetDefaultValue(), "off");

    // The position record and the workbook copy beside it.
    EXPECT_FALSE(model.HasPositionRecord("Plant"));
    const fs::path state = xl->StateFilePath("Plant", ".dat");
    const fs::path copy = xl->StateFilePath("Plant", ".xls");
    // Without the folder the streams below would fail silently and the record would seem to be
    // missing.
    fs::create_directories(state.parent_path());
    // The unnamed stream closes at the end of its statement, so the file is fully written before
    // the model looks for it.
    std::ofstream(state) << "[System]";
    std::ofstream(copy) << "book";
    const fs::path other = xl->StateFilePath("Other", ".dat");
    std::ofstream(other) << "[System]";
    EXPECT_TRUE(model.HasPositionRecord("Plant"));
    // An empty result means that nothing went wrong; the record and the workbook copy must both be
    // gone afterwards.
    EXPECT_TRUE(model.ClearPositionRecord("Plant").empty());
    EXPECT_FALSE(fs::exists(state));
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_TRUE(fs::exists(other)) << "another project's record stays";
    // The state files do not lie in a temporary folder made by this test, so the one left over on
    // purpose is removed by hand.
    fs::remove(other);
}

} // namespace
