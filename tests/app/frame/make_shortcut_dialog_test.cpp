// The runtime-shortcut dialog offscreen and from the Tool menu: one place at a time, the password
// grid of the used HMIs (eight characters at most), Install writing an entry whose Exec line reads
// back to the program, the project path with blanks and /Autorun, Uninstall by the typed name,
// and the stored passwords saved with the project.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "app/make_shortcut_dialog.h"
#include "core/text_table.h"
#include "platform/folders.h"
#include "tests/app/frame/frame_fixture.h"
#include "tests/ui/controls/qt_test_app.h"
#include "tests/support/desktop_entry_check.h"
#include "ui/controls/grid_ctrl.h"

namespace frametest {
namespace {

namespace fs = std::filesystem;
using desktoptest::ScopedEnv;

class ShortcutDialog : public FrameFixture {
protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        fs::create_directories(dir / "cfg");
        testsupport::WriteFile(dir / "cfg" / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Desk top\"\n");
    }
    // "Line" on "Press" and "Oven", saved under a folder with blanks and opened.
    std::string OpenPlant()
    {
        // Each HMI on its own panel: two nodes at one address and port are refused at Save.
        CFrameLinkage* line = AddLinkage("Line");
        AddHmi(*line, "Press", StartSim(), "1111");
        AddHmi(*line, "Oven", StartSim(), "2222");
        fs::create_directories(dir / "my plant");
        const std::string path = (dir / "my plant" / "line 1.tdx").string();
        EXPECT_EQ(app.Project().SaveProject(path, true), 1);
        app.CloseProjectLinkages();
        app.SetProjectPath("");
        EXPECT_TRUE(frame->OpenProjectFile(path));
        return path;
    }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const auto& m : ui.Messages())
            texts.push_back(m.text);
        return texts;
    }

    ScopedEnv home{"HOME", dir.path().string()};
    ScopedEnv config{"XDG_CONFIG_HOME", (dir / "cfg").string()};
};

TEST_F(ShortcutDialog, OnePlaceAtATimeAndAPasswordGridOfTheUsedHmis)
{
    OpenPlant();
    CMakeShortcutDialog dialog(app);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Make Runtime Shortcut"));
    EXPECT_EQ(dialog.NameEdit()->text(), QStringLiteral("QZM Telvium Runtime"));
    EXPECT_EQ(dialog.NameEdit()->maxLength(), 32);
    EXPECT_TRUE(dialog.StartupOption()->isChecked());
    EXPECT_FALSE(dialog.DesktopOption()->isChecked());
    dialog.DesktopOption()->click();
    EXPECT_FALSE(dialog.StartupOption()->isChecked()) << "the options are one group";

    CGridCtrl& grid = *dialog.PasswordGrid();
    ASSERT_EQ(grid.GetRowCount(), 2);
    std::string title;
    grid.GetColumnTitle(3, title);
    EXPECT_EQ(title, "Password");
    EXPECT_EQ(grid.GetCell(0, 0)->text, "1");
    EXPECT_EQ(grid.GetCell(1, 2)->text, "Oven");
    EXPECT_EQ(grid.GetCell(1, 3)->text, "2222") << "the stored password";
    EXPECT_EQ(grid.GetCell(0, 1)->Type(), GRIDCELL_TEXT);
    EXPECT_EQ(grid.GetCell(0, 3)->Type(), GRIDCELL_EDIT);

    // Typing past eight characters is cut back.
    dialog.show();
    grid.GoToCell(0, 3);
    grid.EditorTextChanged("123456789");
    EXPECT_EQ(grid.GetCell(0, 3)->text, "12345678");
    EXPECT_FALSE(dialog.grab().isNull());
}

// The stored passwords never show: the cells and the editor draw stars, as the password dialog
// does, while the cell keeps what was stored and what is typed.
TEST_F(ShortcutDialog, PasswordsAreMaskedInTheCellsAndTheEditor)
{
    OpenPlant();
    CMakeShortcutDialog dialog(app);
    CGridCtrl& grid = *dialog.PasswordGrid();
    ASSERT_EQ(grid.GetRowCount(), 2);
    EXPECT_EQ(grid.CellDisplayText(*grid.GetCell(0, 3)), QStringLiteral("****"));
    EXPECT_EQ(grid.CellTipText(*grid.GetCell(1, 3)), QStringLiteral("****"));
    EXPECT_EQ(grid.CellDisplayText(*grid.GetCell(1, 2)), QStringLiteral("Oven")) << "only passwords are masked";

    ASSERT_TRUE(testsupport::ShowActive(dialog));
    ASSERT_TRUE(grid.GoToCell(0, 3));
    auto* editor = qobject_cast<QLineEdit*>(grid.GetCellEditor(GRIDCELL_EDIT));
    ASSERT_TRUE(editor && editor->isVisible());
    EXPECT_EQ(editor->echoMode(), QLineEdit::Password);
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClick(editor, Qt::Key_5);
    EXPECT_EQ(grid.GetCell(0, 3)->text, "11115");
    EXPECT_EQ(dialog.Model().rows.at(0).password, "1111") << "stored only by Install";
}

TEST_F(ShortcutDialog, InstallAndUninstallFromTheToolMenu)
{
    const std::string path = OpenPlant();
    EXPECT_TRUE(frame->Action(CMainFrame::kToolShortcut)->isEnabled());
    const fs::path entry = dir / "Desk top" / "Line one.desktop";

    // The menu's dialog: a new name, the desktop, a new password for Press, Install, Close.
    QTimer::singleShot(0, [this] {
        auto* dialog = qobject_cast<CMakeShortcutDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->NameEdit()->setText(QStringLiteral("Line one"));
        dialog->DesktopOption()->click();
        dialog->SetRowPassword(0, "4321");
        dialog->InstallButton()->click();
        dialog->reject();
    });
    frame->Action(CMainFrame::kToolShortcut)->trigger();
    EXPECT_EQ(Texts(), std::vector<std::string>{std::string(BuiltInText(203))});
    ASSERT_TRUE(fs::exists(entry));
    const auto keys = desktoptest::ReadEntryKeys(testsupport::ReadFile(entry));
    EXPECT_EQ(desktoptest::SplitExec(keys.at("Exec")),
              (std::vector<std::string>{(platform::ProgramFolder() / "telvium").string(), path, "/Autorun"}));
    std::string said;
    bool ran = false;
    EXPECT_TRUE(desktoptest::Validates(entry, said, ran)) << said;
    if (!ran)
        std::printf("desktop-file-validate is not installed: the entry was read back only by the test\n");

    // The stored password makes the project modified; saved and opened again it is there.
    EXPECT_TRUE(app.Project().IsModified());
    EXPECT_TRUE(frame->OnFileSave());
    ASSERT_TRUE(frame->CloseProject());
    ASSERT_TRUE(frame->OpenProjectFile(path));
    EXPECT_EQ(app.GetLinkage(0)->FindHmi("Press")->GetPassword(), "4321");
    EXPECT_EQ(app.GetLinkage(0)->FindHmi("Oven")->GetPassword(), "2222");

    // Uninstall removes the entry of the name typed, on the desktop chosen.
    ui.Clear();
    ui.QueueAnswer(platform::kIdYes);
    CMakeShortcutDialog dialog(app);
    dialog.NameEdit()->setText(QStringLiteral("Line one"));
    dialog.DesktopOption()->click();
    EXPECT_EQ(dialog.OnUninstall(), 1);
    EXPECT_EQ(Texts(), (std::vector<std::string>{std::string(BuiltInText(205)), std::string(BuiltInText(204))}));
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_TRUE(fs::is_empty(dir / "Desk top")) << "removal leaves nothing";
}

TEST_F(ShortcutDialog, TheMenuOpensNothingWhenTheRunRuleFails)
{
    AddLinkage("One");
    AddLinkage("Two"); // two active linkages of one kind
    ShowProject();
    EXPECT_TRUE(frame->Action(CMainFrame::kToolShortcut)->isEnabled());
    frame->OnMakeShortcut();
    EXPECT_EQ(Texts(), std::vector<std::string>{std::string(BuiltInText(174))});
}

} // namespace
} // namespace frametest
