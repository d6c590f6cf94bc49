// The options dialog offscreen, driven through its controls: the tree of pages and the caption
// band, the synchronisation page's enabling rule, the disconnect grid (greyed exchange rows that
// OK never changes, the warning check, the same-value copy), the language question that keeps the
// dialog open on No, and OK / Cancel.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTreeWidget>
#include <vector>

#include "app/option_dialog.h"
#include "run/telvium_app.h"
#include "app/sync_tree_combo.h"
#include "core/text_table.h"
#include "core/value_format.h"
#include "platform/ui_hooks.h"
#include "tests/linkage/test_linkage.h"
#include "ui/controls/edit_spin.h"
#include "ui/controls/grid_ctrl.h"

namespace {

// Fixture for the options dialog: an application with three linkages whose active and keep-login
// settings differ, so each test can tell which of them OK wrote to. Tests change controls, call
// TryOk() or reject(), then read the result back from the application or the linkages.
class OptionDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The restart test expects this path back from GetRestartProject(), so it has to be set
        // before a dialog is opened.
        app.SetProjectPath("/home/op/plant.tdx");
        app.SetLanguage("English");
        book = Add("Book", kLinkageExcel, 1, 1);
        exchange = Add("Exchange", kLinkageDatabaseEx, 1, 1);
        logger = Add("Logger", kLinkageDatabase, 0, 0);
        // Whatever the setup above marked is cleared, so a modified flag seen later comes from the
        // dialog.
        app.Project().ClearModified();
    }
    void TearDown() override
    {
        // Both settings are reached without an application object and outlive the fixture's one.
        // Left as a test set them, they would change how the next test's dialog opens.
        SetDecimalPointSeparator('.');
        OptionModel::SetSameValueFlag(false);
    }
    // The application takes ownership, so the raw pointer is fetched before the move and stays
    // usable only while the application keeps the linkage.
    CCRpc* Add(const std::string& name, int kind, int active, int keep)
    {
        auto linkage = std::make_unique<CTestLinkage>(kind);
        linkage->SetLinkageName(name);
        linkage->SetActiveFlag(active);
        linkage->SetKeepLogin(keep);
        linkage->SetRetryMinute(5);
        linkage->Add("Press");
        CCRpc* raw = linkage.get();
        app.AddLinkage(std::move(linkage));
        return raw;
    }
    // Takes the row first, unlike the grid's own SetCellText(), which takes the column first.
    static const GRIDCELL& Cell(COptionDialog& dialog, int row, int column)
    {
        return *dialog.DisconnectGrid()->GetCell(row, column);
    }

    // Declaration order matters: the scope refers to these hooks, and the application comes after
    // both, so it is destroyed while they are still in place.
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scopedUi{ui};
    CTelviumApp app;
    CCRpc* book = nullptr;
    CCRpc* exchange = nullptr;
    CCRpc* logger = nullptr;
};

TEST_F(OptionDialog, TreeOfPagesUnderTheirCaption)
{
    COptionDialog dialog(app);
    QTreeWidget* tree = dialog.Tree();
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    const std::vector<std::pair<QString, QStringList>> nodes = {
        {QStringLiteral("Local Host"), {QStringLiteral("Synchronize")}},
        {QStringLiteral("Communication"), {QStringLiteral("Disconnect")}},
        {QStringLiteral("Environment"),
         {QStringLiteral("Language"), QStringLiteral("CSV Separator"), QStringLiteral("Decimal Point Separator")}}};
    for (int t = 0; t < 3; ++t) {
        QTreeWidgetItem* top = tree->topLevelItem(t);
        EXPECT_EQ(top->text(0), nodes[static_cast<size_t>(t)].first);
        EXPECT_TRUE(top->isExpanded());
        // Has to stop the test on a mismatch, because the loop below indexes the expected names by
        // the tree's own child count.
        ASSERT_EQ(top->childCount(), nodes[static_cast<size_t>(t)].second.size());
        for (int c = 0; c < top->childCount(); ++c)
            EXPECT_EQ(top->child(c)->text(0), nodes[static_cast<size_t>(t)].second[c]);
    }
    EXPECT_EQ(dialog.CaptionText(), QStringLiteral("Local Host"));
    EXPECT_TRUE(dialog.CurrentPage()->isAncestorOf(dialog.PortEdit()));
    ASSERT_TRUE(dialog.SelectNode(QStringLiteral("Communication")));
    EXPECT_EQ(dialog.CurrentPage(), nullptr) << "a node without a page shows none";
    EXPECT_EQ(dialog.CaptionText(), QStringLiteral("Communication"));
    ASSERT_TRUE(dialog.SelectNode(QStringLiteral("Disconnect")));
    EXPECT_TRUE(dialog.CurrentPage()->isAncestorOf(dialog.DisconnectGrid()));
    // Rendering the dialog to a pixmap makes its widgets paint without the window being shown.
    EXPECT_FALSE(dialog.grab().isNull());
}

// The local-host, synchronisation and disconnect pages each show a picture of their own.
TEST_F(OptionDialog, ThePagesWithAPictureShowTheirOwn)
{
    COptionDialog dialog(app);
    std::vector<QImage> seen;
    for (const QString& node : {QStringLiteral("Local Host"), QStringLiteral("Synchronize"), QStringLiteral("Disconnect")}) {
        ASSERT_TRUE(dialog.SelectNode(node));
        QImage picture;
        // The search covers nested labels too; if several carried a picture, the last one found
        // would be compared.
        for (const QLabel* label : dialog.CurrentPage()->findChildren<QLabel*>())
            if (!label->pixmap().isNull())
                picture = label->pixmap().toImage();
        ASSERT_FALSE(picture.isNull()) << node.toStdString();
        // Each picture is compared with all the earlier ones, so three pages give three
        // comparisons, not just neighbouring ones.
        for (const QImage& other : seen)
            EXPECT_NE(picture, other) << node.toStdString();
        seen.push_back(picture);
    }
}

TEST_F(OptionDialog, PagesShowTheOptionsAndOkStoresThem)
{
    app.Options().CSVSeparator = '\t';
    app.Options().NeedSynchro = 1;
    // 3 is both timing bits: 1 for at start and 2 for the cycle. Clicking the cycle check below
    // takes away the 2, which leaves the 1 expected from GetSyncFlags().
    app.Options().SyncTiming = 3;
    COptionDialog dialog(app);
    EXPECT_EQ(dialog.PortEdit()->text(), QStringLiteral("12348"));
    EXPECT_EQ(dialog.PortEdit()->maxLength(), 5);
    EXPECT_TRUE(dialog.CsvRadio(3)->isChecked());
    EXPECT_TRUE(dialog.DecimalRadio(0)->isChecked());
    EXPECT_TRUE(dialog.LanguageRadio(0)->isChecked());
    EXPECT_FALSE(dialog.ClockText()->text().isEmpty());

    // Five digits fit the edit's length limit but not a port number. OK stores the nearest valid
    // port, 65535; cutting the value to 16 bits would have given 4464.
    dialog.PortEdit()->setText(QStringLiteral("70000"));
    dialog.CsvRadio(1)->setChecked(true);
    dialog.DecimalRadio(1)->setChecked(true);
    dialog.SyncCycleCheck()->click();
    // The cycle has just been switched off, yet the minute typed here is still stored by OK.
    dialog.SyncField(2)->setText(QStringLiteral("30"));
    dialog.show();
    EXPECT_EQ(dialog.TryOk(), OptionModel::Outcome::kApplied);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(app.GetLocalHostPortNum(), 65535);
    EXPECT_EQ(app.GetCSVSeparator(), ';');
    EXPECT_EQ(app.GetDecimalPointSeparator(), ',');
    EXPECT_EQ(app.GetSyncFlags(), 1);
    EXPECT_EQ(app.Options().SyncMinute, 30);
    EXPECT_EQ(app.Project().GetModifiedFlag(), 1);
    EXPECT_TRUE(ui.Messages().empty());
}

TEST_F(OptionDialog, CancelChangesNothing)
{
    // A copy, not a reference, otherwise the comparisons below would hold whatever the dialog did.
    const ProjectOptions before = app.Options();
    COptionDialog dialog(app);
    dialog.PortEdit()->setText(QStringLiteral("1"));
    dialog.CsvRadio(2)->setChecked(true);
    dialog.show();
    dialog.reject();
    EXPECT_EQ(app.GetLocalHostPortNum(), before.LocalHostPortNum);
    EXPECT_EQ(app.GetCSVSeparator(), before.CSVSeparator);
    EXPECT_FALSE(app.Project().IsModified());
}

TEST_F(OptionDialog, SynchronisationControlsFollowTheirChecks)
{
    app.Options().NeedSynchro = 1;
    app.Options().SyncTiming = 1;
    app.SetSyncFromRpc("Book");
    app.SetSyncFromHMI("Press");
    COptionDialog dialog(app);
    EXPECT_TRUE(dialog.SyncSource()->isEnabled());
    EXPECT_FALSE(dialog.SyncField(0)->isEnabled()) << "no cycle: no cycle fields";
    // Comes before the main check is cleared, since that disables this box and a disabled button
    // ignores click().
    dialog.SyncCycleCheck()->click();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(dialog.SyncField(i)->isEnabled());
    dialog.SyncCheck()->click();
    EXPECT_FALSE(dialog.SyncSource()->isEnabled());
    EXPECT_FALSE(dialog.SyncAtStartCheck()->isEnabled());
    EXPECT_FALSE(dialog.SyncCycleCheck()->isEnabled());
    EXPECT_FALSE(dialog.SyncField(1)->isEnabled());
    // Disabling the source must not empty it: the linkage and HMI chosen before are still
    // selected.
    std::string group, item;
    dialog.SyncSource()->GetSelection(group, item);
    EXPECT_EQ(group, "Book");
    EXPECT_EQ(item, "Press");
    EXPECT_EQ(dialog.SyncSource()->ImageIndex(), 5) << "an HMI's picture";
    dialog.TryOk();
    EXPECT_EQ(app.GetSyncEnable(), 0);
    // The timing is stored even with synchronisation off: 1 from the start plus 2 from the cycle
    // click gives 3.
    EXPECT_EQ(app.GetSyncFlags(), 3);
}

TEST_F(OptionDialog, DisconnectGridGreysExchangeRowsAndOkLeavesThemAlone)
{
    COptionDialog dialog(app);
    CGridCtrl& grid = *dialog.DisconnectGrid();
    // Rows follow the order in which the linkages were added: Book, Exchange, Logger.
    ASSERT_EQ(grid.GetRowCount(), 3);
    EXPECT_TRUE(dialog.WarningTimeCheck()->isChecked());
    EXPECT_EQ(Cell(dialog, 0, 0).text, "Book");
    EXPECT_EQ(Cell(dialog, 0, 0).option, "1");
    EXPECT_EQ(Cell(dialog, 0, 0).textColor, 0x00FF00u) << "an active linkage's name is green";
    EXPECT_EQ(Cell(dialog, 0, 2).text, "5");
    EXPECT_TRUE(Cell(dialog, 1, 0).IsReadOnly());
    EXPECT_EQ(Cell(dialog, 1, 0).option, "") << "the exchange linkage's check is shown cleared";
    EXPECT_EQ(Cell(dialog, 1, 1).background, 0xD8E9ECu);

    // Cleared: the editable rows go grey and lose their checks; ticked: white, editable, checked.
    dialog.WarningTimeCheck()->click();
    EXPECT_TRUE(Cell(dialog, 0, 0).IsReadOnly());
    EXPECT_EQ(Cell(dialog, 0, 0).option, "");
    dialog.WarningTimeCheck()->click();
    EXPECT_FALSE(Cell(dialog, 2, 3).IsReadOnly());
    // Logger began with keep-login 0. Ticking the warning check again checks every editable row
    // rather than restoring earlier states, which is why OK later stores 1 for it.
    EXPECT_EQ(Cell(dialog, 2, 0).option, "1");
    EXPECT_EQ(Cell(dialog, 2, 0).background, 0xFFFFFFu);
    EXPECT_TRUE(Cell(dialog, 1, 0).IsReadOnly());

    // Row 1's values spread by the same-value check, but not onto the exchange row.
    grid.SetCellText(3, 0, "45");
    // The 45 was put in column 3 of row 0, so row 2 must take it over while row 1 keeps its own
    // value.
    dialog.SameValueCheck()->click();
    EXPECT_EQ(Cell(dialog, 2, 3).text, "45");
    EXPECT_EQ(Cell(dialog, 1, 3).text, std::to_string(exchange->GetRetrySecond()));
    // If the exchange linkage's own value happened to be 45, the check after OK could not tell a
    // kept value from a copied one.
    ASSERT_NE(exchange->GetRetrySecond(), 45);
    EXPECT_EQ(dialog.TryOk(), OptionModel::Outcome::kApplied);
    EXPECT_EQ(logger->GetKeepLogin(), 1);
    EXPECT_EQ(logger->GetRetrySecond(), 45);
    EXPECT_EQ(exchange->GetKeepLogin(), 1) << "kept, although shown cleared";
    EXPECT_NE(exchange->GetRetrySecond(), 45);
    // Not even an unchanged value is written back, as that could mark the linkage.
    EXPECT_EQ(exchange->IsModified(), 0);
    EXPECT_EQ(logger->IsModified(), 1);
    EXPECT_TRUE(OptionModel::SameValueFlag());
    EXPECT_TRUE(COptionDialog(app).SameValueCheck()->isChecked()) << "remembered by the next dialog";
}

TEST_F(OptionDialog, LanguageAnsweredNoKeepsTheDialogOpen)
{
    COptionDialog dialog(app);
    dialog.show();
    dialog.LanguageRadio(2)->setChecked(true);
    dialog.CsvRadio(1)->setChecked(true);
    // The answer has to be queued first, because the question is asked and answered inside
    // TryOk().
    ui.QueueAnswer(platform::kIdNo);
    EXPECT_EQ(dialog.TryOk(), OptionModel::Outcome::kLanguageDeclined);
    ASSERT_EQ(ui.MessageCount(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, BuiltInText(237));
    EXPECT_TRUE(dialog.isVisible());
    // The language question comes before anything is stored, so a No leaves the separator chosen
    // on another page unapplied as well.
    EXPECT_EQ(app.GetCSVSeparator(), ',');
    EXPECT_FALSE(dialog.RestartRequested());

    ui.QueueAnswer(platform::kIdYes);
    // No control is touched between the two tries: the language and the ";" chosen earlier are
    // still in the dialog and now both take effect.
    EXPECT_EQ(dialog.TryOk(), OptionModel::Outcome::kRestart);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(dialog.RestartRequested());
    EXPECT_EQ(app.GetLanguageName(), "Simplified Chinese");
    EXPECT_EQ(app.GetCSVSeparator(), ';');
    EXPECT_EQ(app.GetRestartProject(), "/home/op/plant.tdx");
}

TEST_F(OptionDialog, CancelAfterADeclinedLanguageChangesNothing)
{
    const ProjectOptions before = app.Options();
    COptionDialog dialog(app);
    dialog.show();
    dialog.PortEdit()->setText(QStringLiteral("12401"));
    // Synchronisation is toggled before the at-start box, which takes clicks only while
    // synchronisation is on.
    dialog.SyncCheck()->click();
    dialog.SyncAtStartCheck()->click();
    // Makes sure the next click clears the check, which unchecks Book's row in the grid; Book's
    // stored value must still be 1 at the end.
    ASSERT_TRUE(dialog.WarningTimeCheck()->isChecked());
    dialog.WarningTimeCheck()->click();
    dialog.LanguageRadio(1)->setChecked(true);
    ui.QueueAnswer(platform::kIdNo);
    EXPECT_EQ(dialog.TryOk(), OptionModel::Outcome::kLanguageDeclined);
    EXPECT_TRUE(dialog.isVisible());

    // Leaving after the declined try shows that it stored nothing early: options, linkage,
    // language and modified flag are all as before.
    dialog.reject();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(app.GetLocalHostPortNum(), before.LocalHostPortNum);
    EXPECT_EQ(app.Options().NeedSynchro, before.NeedSynchro);
    EXPECT_EQ(app.Options().SyncTiming, before.SyncTiming);
    EXPECT_EQ(book->GetKeepLogin(), 1);
    EXPECT_EQ(book->IsModified(), 0);
    EXPECT_EQ(app.GetLanguageName(), "English");
    EXPECT_FALSE(app.Project().IsModified());
}

} // namespace
