// The wizard frame's rules without a window: which buttons may be pressed on which page, what
// each button asks of the pages (a page that refuses keeps the wizard where it is), that Finish
// stores what the shown page shows, also when pressed after a Back; and the logging wizards'
// linkage name checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "linkage/project.h"
#include "linkages/database/db_rpc.h"
#include "platform/ui_hooks.h"
#include "core/text_table.h"
#include "tests/support/test_support.h"
#include "ui/pages/wizard_model.h"

namespace {

// A page that writes down every hook call as "<page><hook>" and answers as told.
class FakePage : public WizardPageHooks {
public:
    FakePage(char id, std::vector<std::string>& log) : m_id(id), m_log(log) {}
    bool OnCreatePage() override { return Note('c', create); }
    bool OnKillActive() override { return Note('k', leave); }
    void OnSetActive() override { Note('s', true); }
    bool OnQueryCancel() override { return Note('q', cancel); }
    int OnWizardBack() override { return Note('b', back) ? 1 : WizardModel::kStay; }
    int OnWizardNext() override { return Note('n', next) ? 1 : WizardModel::kStay; }
    bool OnWizardFinish() override { return Note('f', finish); }

    bool create = true, leave = true, cancel = true, back = true, next = true, finish = true;

private:
    bool Note(char hook, bool answer)
    {
        m_log.push_back(std::string{m_id, hook});
        return answer;
    }
    char m_id;
    std::vector<std::string>& m_log;
};

struct Wizard {
    explicit Wizard(int count)
    {
        for (int i = 0; i < count; ++i)
            pages.push_back(std::make_unique<FakePage>(static_cast<char>('A' + i), log));
        for (auto& page : pages)
            model.AddPage(page.get());
    }
    std::string Buttons() const
    {
        return std::string(model.CanBack() ? "B" : "-") + (model.CanNext() ? "N" : "-") + (model.CanFinish() ? "F" : "-");
    }
    std::vector<std::string> TakeLog() { return std::exchange(log, {}); }

    std::vector<std::string> log;
    std::vector<std::unique_ptr<FakePage>> pages;
    WizardModel model;
};

using Log = std::vector<std::string>;

} // namespace

TEST(WizardFrame, ButtonsFollowThePageShown)
{
    Wizard one(1);
    ASSERT_TRUE(one.model.Start());
    EXPECT_EQ(one.Buttons(), "--F");

    Wizard w(3);
    ASSERT_TRUE(w.model.Start());
    EXPECT_EQ(w.TakeLog(), (Log{"Ac", "As"}));
    // The page shown, then the buttons, after each press.
    const struct {
        bool next;
        int active;
        std::string buttons;
    } steps[] = {
        {true, 0, "-N-"}, // before the first press (checked once below)
        {true, 1, "BN-"},
        {true, 2, "B-F"},
        {false, 1, "BNF"}, // Finish stays once the last page was reached
        {false, 0, "-N-"},
        {true, 1, "BN-"},
    };
    EXPECT_EQ(w.Buttons(), steps[0].buttons);
    for (size_t i = 1; i < std::size(steps); ++i) {
        EXPECT_TRUE(steps[i].next ? w.model.Next() : w.model.Back()) << i;
        EXPECT_EQ(w.model.ActiveIndex(), steps[i].active) << i;
        EXPECT_EQ(w.Buttons(), steps[i].buttons) << i;
    }
    // At the ends the buttons do nothing.
    Wizard two(2);
    two.model.Start();
    EXPECT_FALSE(two.model.Back());
    EXPECT_FALSE(two.model.Finish());
    EXPECT_TRUE(two.model.Next());
    EXPECT_FALSE(two.model.Next());
    EXPECT_EQ(two.model.ActiveIndex(), 1);
}

TEST(WizardFrame, APageThatRefusesKeepsTheWizardWhereItIs)
{
    // Next refused by the page's store, by leaving, or by the next page's creation.
    Wizard w(3);
    w.model.Start();
    w.TakeLog();
    w.pages[0]->next = false;
    EXPECT_FALSE(w.model.Next());
    EXPECT_EQ(w.TakeLog(), (Log{"An"}));
    w.pages[0]->next = true;
    w.pages[1]->create = false;
    EXPECT_FALSE(w.model.Next());
    EXPECT_EQ(w.model.ActiveIndex(), 0);
    EXPECT_FALSE(w.model.IsCreated(1));
    w.pages[1]->create = true;
    w.pages[0]->leave = false;
    EXPECT_FALSE(w.model.Next());
    EXPECT_EQ(w.model.ActiveIndex(), 0);
    EXPECT_TRUE(w.model.IsCreated(1)); // created once, kept
    w.pages[0]->leave = true;
    w.TakeLog();
    EXPECT_TRUE(w.model.Next());
    // A page is created once: coming back shows it again without a new creation.
    EXPECT_EQ(w.TakeLog(), (Log{"An", "Ak", "Bs"}));
    w.pages[1]->back = false;
    EXPECT_FALSE(w.model.Back());
    w.pages[1]->back = true;
    EXPECT_TRUE(w.model.Back());
    EXPECT_EQ(w.TakeLog(), (Log{"Bb", "Bb", "Bk", "As"}));
    EXPECT_EQ(w.Buttons(), "-N-");
}

TEST(WizardFrame, FinishStoresTheShownPageThenAsksEveryPageShown)
{
    Wizard w(3);
    w.model.Start();
    w.model.Next();
    w.model.Next();
    w.model.Back(); // on B with Finish enabled: B's edits must be stored, not dropped
    w.TakeLog();
    w.pages[2]->finish = false;
    EXPECT_FALSE(w.model.Finish());
    EXPECT_EQ(w.TakeLog(), (Log{"Bn", "Bk", "Af", "Bf", "Cf"}));
    w.pages[2]->finish = true;
    w.pages[1]->next = false; // B refuses what it shows: nothing is asked further
    EXPECT_FALSE(w.model.Finish());
    EXPECT_EQ(w.TakeLog(), (Log{"Bn"}));
    w.pages[1]->next = true;
    EXPECT_TRUE(w.model.Finish());
    EXPECT_EQ(w.TakeLog(), (Log{"Bn", "Bk", "Af", "Bf", "Cf"}));
}

TEST(WizardFrame, CancelAsksOnlyThePagesShownAndAnyMayRefuse)
{
    Wizard w(3);
    w.model.Start();
    w.model.Next();
    w.TakeLog();
    w.pages[0]->cancel = false;
    EXPECT_FALSE(w.model.Cancel());
    EXPECT_EQ(w.TakeLog(), (Log{"Aq"}));
    w.pages[0]->cancel = true;
    EXPECT_TRUE(w.model.Cancel());
    EXPECT_EQ(w.TakeLog(), (Log{"Aq", "Bq"}));
}

TEST(WizardFrame, LinkageNamesAreCheckedLikeTheTreeAndTheNodes)
{
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scoped{ui};
    CProject project;
    auto existing = std::make_unique<CDBRpc>();
    existing->SetLinkageName("ODBC1");
    project.AddLinkage(std::move(existing));
    EXPECT_EQ(LoggingWizardNames::ProposedName(project, "ODBC"), "ODBC2");

    const struct {
        std::string name;
        bool accepted;
    } cases[] = {
        {"ODBC2", true},
        {"odbc1", true}, // letter case makes a different name
        {"ODBC1", false},
        {"", false},
        {std::string(32, 'x'), true},
        {std::string(33, 'x'), false},
        {"Line:1", false},
        {"Line[1]", false},
        {"A|B", false},
        {"#1", false},
    };
    for (const auto& c : cases) {
        const size_t before = ui.Messages().size();
        EXPECT_EQ(LoggingWizardNames::CheckName(project, c.name, "taken"), c.accepted) << c.name;
        EXPECT_EQ(ui.Messages().size(), before + (c.accepted ? 0 : 1)) << c.name;
    }
    EXPECT_EQ(ui.Messages().back().text, "taken");
}

// The template step goes on with a named new workbook or a file that is there; else it names
// the message to show.
TEST(TemplateStepRules, ANewWorkbookNeedsANameAndAPickedFileMustBeThere)
{
    testsupport::TempDir dir;
    const std::filesystem::path there = dir / "book.xlsx";
    testsupport::WriteFile(there, "x");
    const struct {
        bool newFile;
        std::string name;
        std::string path;
        int refused;
    } cases[] = {
        {true, "NewFile", "", 0},
        {true, "", there.string(), TemplateStep::kNoNameText},
        {true, "  ", "", TemplateStep::kNoNameText},
        {false, "", there.string(), 0},
        {false, "NewFile", "", TemplateStep::kNoFileText},
        {false, "NewFile", (dir / "gone.xlsx").string(), TemplateStep::kNoFileText},
        {false, "NewFile", dir.path().string(), TemplateStep::kNoFileText},
    };
    for (const auto& c : cases) {
        TemplateStep step;
        step.newFile = c.newFile;
        step.name = c.name;
        step.path = c.path;
        EXPECT_EQ(step.Check(), c.refused) << c.newFile << " '" << c.name << "' " << c.path;
    }
    EXPECT_EQ(BuiltInText(TemplateStep::kNoNameText), "Please input new file name !");
    EXPECT_EQ(BuiltInText(TemplateStep::kNoFileText), "The selection Excel file is not exist !");
}
