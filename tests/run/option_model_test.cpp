// The options dialog's pages without widgets: what they show of the application and the
// linkages, their rules, and OK: values stored as the pages give them, the project marked
// modified when a saved value changed, the database-exchange linkages' reconnect settings never
// touched, and the language question that restarts the program or stops the apply.
#include <gtest/gtest.h>

#include "run/option_model.h"
#include "run/telvium_app.h"
#include "core/text_table.h"
#include "core/value_format.h"
#include "platform/ui_hooks.h"
#include "tests/linkage/test_linkage.h"
#include "tests/run/run_test_support.h"

namespace {

using Outcome = OptionModel::Outcome;

// Each test gets its own application with three linkages, added in the order Book, Exchange,
// Logger. The tests rely on that order: row i of the model and linkage i of the application are
// the same linkage.
class Options : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.SetProjectPath("/home/op/plant.tdx");
        app.SetLanguage("English");
        book = Add("Book", kLinkageExcel, 1, 1, {1, 2, 3});
        // The stored log-in flag is 1 here although the page shows this row's check cleared. The
        // difference lets a test tell a value left alone from one written back from the row.
        exchange = Add("Exchange", kLinkageDatabaseEx, 1, 1, {0, 5, 0});
        logger = Add("Logger", kLinkageDatabase, 0, 0, {0, 0, 20});
        // The tests read the modified flags as the effect of Apply, so whatever the set-up did to
        // them is cleared last.
        app.Project().ClearModified();
    }
    // Both settings are reached without an application object and outlive the one of the test. An
    // Apply with ',' as the decimal point would otherwise carry over into the next test.
    void TearDown() override
    {
        SetDecimalPointSeparator('.');
        OptionModel::SetSameValueFlag(false);
    }
    // The retry time is given as hour, minute, second: {0, 5, 0} is five minutes.
    CCRpc* Add(const std::string& name, int kind, int active, int keep, std::array<int, 3> retry)
    {
        CCRpc* linkage = runtest::AddAppLinkage(app, name, kind, active);
        linkage->SetKeepLogin(keep);
        linkage->SetRetryHour(retry[0]);
        linkage->SetRetryMinute(retry[1]);
        linkage->SetRetrySecond(retry[2]);
        return linkage;
    }
    // Packs three values for a single comparison. A braced list written straight into EXPECT_EQ
    // would be split at its commas into extra macro arguments.
    static std::array<int, 3> Three(int a, int b, int c) { return {a, b, c}; }
    // The order is keep log-in, hour, minute, second, so {1, 0, 5, 0} is a kept log-in with five
    // minutes.
    static std::array<int, 4> Reconnect(const CCRpc* l)
    {
        return {l->GetKeepLogin(), l->GetRetryHour(), l->GetRetryMinute(), l->GetRetrySecond()};
    }

    // The order of these members matters: scopedUi takes a reference to ui, and app is built after
    // both and destroyed before them, so the recording hooks are there for its whole life.
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scopedUi{ui};
    CTelviumApp app;
    CCRpc* book = nullptr;
    CCRpc* exchange = nullptr;
    CCRpc* logger = nullptr;
};

TEST_F(Options, PagesShowTheApplicationAndEveryLinkage)
{
    app.Options().LocalHostPortNum = 4711;
    app.Options().NeedSynchro = 1;
    // The timing holds two choices: 1 for at start, 2 for the cycle, 3 for both. The value 2
    // therefore shows the cycle ticked and the start not.
    app.Options().SyncTiming = 2;
    app.SetSyncTime(1, 2, 3);
    app.SetSyncFromRpc("Book");
    app.SetSyncFromHMI("Press");
    OptionModel model(app);
    EXPECT_EQ(model.portText, "4711");
    EXPECT_TRUE(model.syncEnabled);
    EXPECT_FALSE(model.syncAtStart);
    EXPECT_TRUE(model.syncCycle);
    EXPECT_EQ(Three(model.syncDay, model.syncHour, model.syncMinute), Three(1, 2, 3));
    EXPECT_EQ(model.syncGroup, "Book");
    EXPECT_EQ(model.syncItem, "Press");
    EXPECT_EQ(model.language, "English");

    // Stops the test when the count is wrong, as the lines below index the rows.
    ASSERT_EQ(model.rows.size(), 3u);
    EXPECT_EQ(model.rows[0].name, "Book");
    EXPECT_TRUE(model.rows[0].editable);
    EXPECT_TRUE(model.rows[0].active);
    EXPECT_TRUE(model.rows[0].keepLogin);
    EXPECT_EQ(Three(model.rows[0].hour, model.rows[0].minute, model.rows[0].second), Three(1, 2, 3));
    // The exchange linkage is listed greyed, its check shown cleared.
    EXPECT_FALSE(model.rows[1].editable);
    EXPECT_FALSE(model.rows[1].keepLogin);
    EXPECT_EQ(model.rows[1].minute, 5);
    EXPECT_FALSE(model.rows[2].active);
    EXPECT_TRUE(model.warningTime) << "an editable row keeps its log-in";

    // Only the exchange linkage keeps its log-in: the warning check is not ticked.
    book->SetKeepLogin(0);
    // A new model is built because the first one took its values before the flag changed. Book and
    // Logger now hold 0 and Exchange still holds 1, which must not count.
    EXPECT_FALSE(OptionModel(app).warningTime);
}

TEST_F(Options, SeparatorsAndLanguageAreShownAsTheirRadios)
{
    // Pairs of stored and shown character. A stored character without a radio, such as '|', falls
    // back to the comma.
    const std::pair<char, char> csv[] = {{'\t', '\t'}, {' ', ' '}, {';', ';'}, {',', ','}, {'|', ','}};
    for (const auto& [stored, shown] : csv) {
        app.Options().CSVSeparator = stored;
        // The failure text prints the character's code, since a tab or a space could not be read
        // there.
        EXPECT_EQ(OptionModel(app).csvSeparator, shown) << int(stored);
    }
    const std::pair<char, char> points[] = {{',', ','}, {'.', '.'}, {'x', '.'}};
    for (const auto& [stored, shown] : points) {
        app.Options().DecimalPointSeparator = stored;
        EXPECT_EQ(OptionModel(app).decimalPoint, shown) << stored;
    }
    app.SetLanguage("Klingon");
    EXPECT_EQ(OptionModel(app).language, "") << "no radio for a language not offered";
}

TEST_F(Options, PortTextBecomesThePortAsThePageReadsIt)
{
    // Numbers too large for 16 bits end at 65535 instead of wrapping round: 65536 would otherwise
    // become 0. A negative number also gives 65535, an empty text gives 0, and leading zeros do
    // not make the number octal.
    const std::pair<const char*, uint16_t> cases[] = {{"12400", 12400}, {"0", 0},        {"65535", 65535},
                                                      {"65536", 65535}, {"70000", 65535}, {"-1", 65535},
                                                      {"", 0},          {"00080", 80}};
    for (const auto& [text, port] : cases)
        EXPECT_EQ(OptionModel::PortFromText(text), port) << text;
}

TEST_F(Options, SynchronisationRulesAndWhatOkStores)
{
    struct Case {
        bool enabled, atStart, cycle;
        int needSynchro, timing;
        bool choices, cycleFields;
    };
    // The timing is 1 for the start plus 2 for the cycle, and it is stored even with
    // synchronisation off: {false, true, true} gives 0 and 3. The enable flag needs the tick and
    // at least one timing, so {true, false, false} stores 0. The cycle's fields are open only with
    // both enabled and cycle ticked.
    const Case cases[] = {
        {true, true, true, 1, 3, true, true},   {true, true, false, 1, 1, true, false},
        {true, false, true, 1, 2, true, true},  {true, false, false, 0, 0, true, false},
        {false, true, true, 0, 3, false, false}, {false, false, false, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.enabled << c.atStart << c.cycle);
        OptionModel model(app);
        // The application keeps what the previous case stored, so each case sets all three ticks
        // itself.
        model.syncEnabled = c.enabled;
        model.syncAtStart = c.atStart;
        model.syncCycle = c.cycle;
        model.syncDay = 2;
        model.syncHour = 3;
        model.syncMinute = 4;
        model.syncGroup = "Book";
        model.syncItem = "Press";
        EXPECT_EQ(model.SyncChoicesEnabled(), c.choices);
        EXPECT_EQ(model.SyncCycleFieldsEnabled(), c.cycleFields);
        EXPECT_EQ(model.Apply(), Outcome::kApplied);
        EXPECT_EQ(app.GetSyncEnable(), c.needSynchro);
        EXPECT_EQ(app.GetSyncFlags(), c.timing);
        int day = 0, hour = 0, minute = 0;
        app.GetSyncTime(day, hour, minute);
        EXPECT_EQ(Three(day, hour, minute), Three(2, 3, 4));
        EXPECT_EQ(app.GetSyncFromRpc(), "Book");
        EXPECT_EQ(app.GetSyncFromHMI(), "Press");
    }
}

TEST_F(Options, OkMarksTheProjectModifiedOnlyWhenItChangedSomething)
{
    // Nothing changed: the project stays as saved.
    EXPECT_EQ(OptionModel(app).Apply(), Outcome::kApplied);
    EXPECT_FALSE(app.Project().IsModified());
    EXPECT_TRUE(ui.Messages().empty());

    struct Case {
        const char* what;
        std::function<void(OptionModel&)> change;
        bool projectFlag;  // the project's own flag (its options)
        int marked; // the place of the linkage marked modified, -1 for none
    };
    // The cases build on each other: each model starts from what the earlier ones applied. A
    // change must therefore differ from the value stored by then, and the checks after the loop
    // see the sum of them all.
    const Case cases[] = {
        {"port", [](OptionModel& m) { m.portText = "12400"; }, true, -1},
        {"csv separator", [](OptionModel& m) { m.csvSeparator = ';'; }, true, -1},
        {"decimal point", [](OptionModel& m) { m.decimalPoint = ','; }, true, -1},
        {"sync source", [](OptionModel& m) { m.syncItem = "Oven"; }, true, -1},
        {"sync period", [](OptionModel& m) { m.syncMinute = 30; }, true, -1},
        {"reconnect time", [](OptionModel& m) { m.rows[2].second = 45; }, false, 2},
        {"keep log-in", [](OptionModel& m) { m.rows[0].keepLogin = false; }, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OptionModel model(app);
        c.change(model);
        EXPECT_EQ(model.Apply(), Outcome::kApplied);
        EXPECT_TRUE(app.Project().IsModified());
        // A linkage's change leaves the project's own flag at 0, yet IsModified above is true for
        // it: that one covers the linkages' marks as well.
        EXPECT_EQ(app.Project().GetModifiedFlag(), c.projectFlag ? 1 : 0);
        for (int i = 0; i < app.GetLinkageCount(); ++i)
            EXPECT_EQ(app.GetLinkage(i)->IsModified(), i == c.marked ? 1 : 0) << app.GetLinkage(i)->GetLinkageName();
        // This has to clear the linkages' marks too, or Logger, marked by the reconnect case,
        // would still be marked in the log-in case, where only Book may be.
        app.Project().ClearModified();
    }
    EXPECT_EQ(app.GetLocalHostPortNum(), 12400);
    EXPECT_EQ(app.GetCSVSeparator(), ';');
    EXPECT_EQ(app.GetDecimalPointSeparator(), ',');
    EXPECT_EQ(DecimalPointSeparator(), ',') << "values formatted from now on take the new point";
    EXPECT_EQ(Reconnect(logger), (std::array<int, 4>{0, 0, 0, 45}));
    // Dropping the log-in leaves the retry time as it was, 1:02:03.
    EXPECT_EQ(Reconnect(book), (std::array<int, 4>{0, 1, 2, 3}));
}

TEST_F(Options, ReconnectSettingsOfExchangeLinkagesAreNeverTouched)
{
    OptionModel::SetSameValueFlag(true);
    OptionModel model(app);
    // Row 1 set to its own values; the same-value copy at OK spreads them to the other rows.
    model.rows[0].keepLogin = true;
    model.rows[0].hour = 0;
    model.rows[0].minute = 0;
    model.rows[0].second = 30;
    // Clearing the warning check unticks the rows, and setting it again ticks the editable ones.
    // Logger started with 0, so its tick at the end comes from this call alone.
    model.SetWarningTime(false);
    EXPECT_FALSE(model.rows[0].keepLogin);
    model.SetWarningTime(true);
    EXPECT_TRUE(model.rows[2].keepLogin);
    EXPECT_FALSE(model.rows[1].keepLogin) << "the greyed row is not ticked";
    EXPECT_EQ(model.Apply(), Outcome::kApplied);

    EXPECT_EQ(Reconnect(book), (std::array<int, 4>{1, 0, 0, 30}));
    // Logger's 0:00:20 became 0:00:30 without the test touching the time in its row: the copy at
    // OK did it.
    EXPECT_EQ(Reconnect(logger), (std::array<int, 4>{1, 0, 0, 30}));
    // Writing the greyed row back would have turned the log-in from 1 into 0, as the row shows it
    // cleared.
    EXPECT_EQ(Reconnect(exchange), (std::array<int, 4>{1, 0, 5, 0})) << "kept as it was, log-in included";
    EXPECT_EQ(exchange->IsModified(), 0);
    // The tick outlives the dialog.
    EXPECT_TRUE(OptionModel::SameValueFlag());
}

TEST_F(Options, CopyFirstRowLeavesTheGreyedRowsAlone)
{
    OptionModel model(app);
    // A greyed row is skipped as a target of the copy but still serves as its source. Book, now in
    // row 1, goes from minute 2 to 5 and takes over the cleared log-in.
    std::swap(model.rows[0], model.rows[1]); // an exchange linkage first
    model.CopyFirstRow();
    EXPECT_EQ(model.rows[1].minute, 5) << "editable rows take the first row's values";
    EXPECT_FALSE(model.rows[1].keepLogin);
    EXPECT_EQ(model.rows[0].minute, 5);

    OptionModel empty(app);
    // The application still has its three linkages, so neither the copy nor Apply may count on a
    // row being there.
    empty.rows.clear();
    empty.CopyFirstRow();
    EXPECT_EQ(empty.Apply(), Outcome::kApplied) << "a project without linkages applies nothing to them";
}

TEST_F(Options, ALanguageChangeAsksAndEitherRestartsOrStopsTheApply)
{
    const std::string question(BuiltInText(237));
    {
        // The language in use: no question.
        OptionModel model(app);
        // This value stays stored, and the declined apply below is checked against it.
        model.csvSeparator = ';';
        EXPECT_EQ(model.Apply(), Outcome::kApplied);
        EXPECT_TRUE(ui.Messages().empty());
    }
    {
        // Another one, answered No: no page changes anything, the earlier ones neither.
        app.Project().ClearModified();
        const int port = app.GetLocalHostPortNum();
        OptionModel model(app);
        model.language = "Simplified Chinese";
        // Every page gets a value that differs from the stored one, so a page applied before the
        // question would show up in the checks below.
        model.csvSeparator = '\t';
        model.decimalPoint = ',';
        model.portText = "12401";
        // The answer is queued first because the question is asked inside Apply.
        ui.QueueAnswer(platform::kIdNo);
        EXPECT_EQ(model.Apply(), Outcome::kLanguageDeclined);
        ASSERT_EQ(ui.MessageCount(), 1u);
        EXPECT_EQ(ui.Messages()[0].text, question);
        EXPECT_EQ(app.GetLanguageName(), "English");
        EXPECT_EQ(app.GetRestartFlag(), 0);
        EXPECT_EQ(app.GetCSVSeparator(), ';');
        EXPECT_EQ(app.GetDecimalPointSeparator(), '.');
        EXPECT_EQ(app.GetLocalHostPortNum(), port) << "nothing is applied before the answer";
        EXPECT_FALSE(app.Project().IsModified());
    }
    {
        // Yes: the restart is set up with the project, and the separators still stored.
        ui.Clear();
        OptionModel model(app);
        model.language = "Traditional Chinese";
        // Unlike after a No, Apply goes on past the question here, so this value must be stored
        // although the outcome is a restart.
        model.csvSeparator = ' ';
        ui.QueueAnswer(platform::kIdYes);
        EXPECT_EQ(model.Apply(), Outcome::kRestart);
        EXPECT_EQ(app.GetLanguageName(), "Traditional Chinese");
        EXPECT_EQ(app.GetRestartFlag(), 1);
        EXPECT_EQ(app.GetRestartProject(), "/home/op/plant.tdx");
        EXPECT_EQ(app.GetCSVSeparator(), ' ');
    }
    {
        // No radio checked counts as English.
        ui.Clear();
        OptionModel model(app);
        EXPECT_EQ(model.language, "Traditional Chinese");
        // The language in use is now Traditional Chinese, so an empty choice taken as English is a
        // change and needs the queued Yes.
        model.language.clear();
        ui.QueueAnswer(platform::kIdYes);
        EXPECT_EQ(model.Apply(), Outcome::kRestart);
        EXPECT_EQ(app.GetLanguageName(), "English");
    }
}

} // namespace
