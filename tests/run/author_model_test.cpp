// The HMI password question without its widgets: what a row shows is what is sent, the
// same-password tick copies No.1 and unticking clears only what it copied, and the tick comes back
// at the next opening only together with the password it sent.
#include <gtest/gtest.h>

#include "run/author_model.h"
#include "run/telvium_app.h"
#include "tests/linkage/test_linkage.h"
#include "tests/run/run_test_support.h"

namespace {

std::vector<std::string> Passwords(const AuthorModel& model)
{
    std::vector<std::string> out;
    for (const AuthorModel::Row& row : model.Rows())
        out.push_back(row.password);
    return out;
}

class AuthorQuestion : public ::testing::Test {
protected:
    void SetUp() override
    {
        AuthorModel::ForgetSession();
        CTestLinkage* line = runtest::AddAppLinkage(app, "Line", kLinkageDatabase);
        line->Add("Press")->SetPassword("stored1");
        line->Add("Oven")->SetPassword("stored2");
        runtest::AddAppLinkage(app, "Book", kLinkageExcel)->Add("Packer")->SetPassword("stored3");
    }
    void TearDown() override { AuthorModel::ForgetSession(); }

    CTelviumApp app;
};

TEST_F(AuthorQuestion, TheTickCopiesNo1AndUntickingClearsOnlyWhatItCopied)
{
    AuthorModel model(app);
    ASSERT_EQ(model.RowCount(), 3);
    EXPECT_FALSE(model.SameTicked());
    EXPECT_EQ(Passwords(model), (std::vector<std::string>{"", "", ""}));

    // Typed first, then ticked: the tick's copy replaces the typing and is what is sent.
    EXPECT_TRUE(model.EditPassword(2, "77"));
    model.SetSame(true);
    EXPECT_EQ(Passwords(model), (std::vector<std::string>{"", "", ""}));
    EXPECT_TRUE(model.EditPassword(0, "1234"));
    EXPECT_EQ(Passwords(model), (std::vector<std::string>{"1234", "1234", "1234"}));
    // Under the tick the other rows show No.1's copy and take no typing of their own.
    EXPECT_FALSE(model.RowEditable(1));
    EXPECT_FALSE(model.EditPassword(1, "9999"));
    EXPECT_EQ(Passwords(model), (std::vector<std::string>{"1234", "1234", "1234"}));

    model.SetSame(false);
    EXPECT_EQ(Passwords(model), (std::vector<std::string>{"1234", "", ""}));
    EXPECT_TRUE(model.RowEditable(1));
    // A row typed after the untick is the user's own: a later tick and untick clear it too,
    // since the tick replaced it.
    EXPECT_TRUE(model.EditPassword(1, "5555"));
    model.SetSame(true);
    model.SetSame(false);
    EXPECT_EQ(Passwords(model), (std::vector<std::string>{"1234", "", ""}));
}

// What the next opening shows after an opening that ended so: the tick and the rows agree.
TEST_F(AuthorQuestion, TheTickAndThePasswordsComeBackTogetherOrNotAtAll)
{
    struct Case {
        const char* name;
        bool tick;
        bool accepted;
        int autorun;
        bool ticked;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"ticked and accepted", true, true, 0, true, {"1234", "1234", "1234"}},
        {"unticked and accepted", false, true, 0, false, {"", "", ""}},
        {"ticked and cancelled", true, false, 0, false, {"", "", ""}},
        // The stored passwords are each HMI's own: no tick sends No.1's to the others.
        {"ticked, then an autorun", true, true, 1, false, {"stored1", "stored2", "stored3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AuthorModel::ForgetSession();
        app.SetAutorun(0);
        {
            AuthorModel first(app);
            first.EditPassword(0, "1234");
            first.SetSame(c.tick);
            if (c.accepted)
                first.Accepted();
        }
        app.SetAutorun(c.autorun);
        AuthorModel next(app);
        EXPECT_EQ(next.SameTicked(), c.ticked);
        EXPECT_EQ(Passwords(next), c.shown);
    }
    app.SetAutorun(0);
}

} // namespace
