// Projects made entirely in the program: File > New, a kind, and the logging wizard's pages: the
// linkage's name, an HMI from the upload dialog, a SQLite data source and its table (database
// kind) or a new one-sheet template logging into A1:B1 and an output folder (workbook kind), two
// addresses chosen in the address-entry dialog, a constant 1 s condition; Finish saves the
// project where the New dialog said. Opened again and run against the simulated HMI, the table's
// rows or the workbook's cells carry the HMI's memory. Cancel at any step leaves the project as
// it was.
#include <gtest/gtest.h>

#include <QRadioButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main_frame.h"
#include "app/new_project_dialog.h"
#include "app/project_tree.h"
#include "app/register_kinds.h"
#include "run/telvium_app.h"
#include "app/telvium_view.h"
#include "hmi/rpc_message.h"
#include "linkage/read_item_parser.h"
#include "linkages/database/db_rpc.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/ui_hooks.h"
#include "tests/app/frame/database_frame_fixture.h"
#include "tests/linkages/database/logging_test_support.h"
#include "tests/support/odbc_test_env.h"
#include "tests/support/test_support.h"
#include "tools/hmisim/hmi_simulator.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/pages/address_tab_page.h"
#include "ui/pages/condition_tab_page.h"
#include "ui/pages/input_edit_dialog.h"
#include "ui/pages/output_tab_page.h"
#include "ui/pages/xl_setting_tab_page.h"
#include "ui/controls/prompt_dialog.h"
#include "ui/pages/prompt_selection_dialog.h"
#include "ui/pages/sheet_table_model.h"
#include "ui/pages/sheet_window.h"
#include "ui/pages/sheet_window_host.h"
#include "ui/controls/tab_ctrl_xp.h"
#include "linkages/excel/xl_automation.h"
#include "linkages/excel/xl_rpc.h"
#include "tests/linkages/excel/xl_test_support.h"
#include "ui/pages/logging_wizard_dialog.h"
#include "ui/pages/node_tab_page.h"
#include "ui/pages/odbc_setting_tab_page.h"

namespace frametest {
namespace {

class WizardRoad : public DatabaseRoad {
protected:
    void SetUp() override
    {
        RegisterLinkageKinds();
        sim = &StartSim();
        AddDsn("wizard");
        Sql("CREATE TABLE \"Counts\" (\"First\" INTEGER, \"Second\" INTEGER)");
        ShowFrame();
        PageDialogs dialogs = PageDialogs::Defaults();
        dialogs.addNode = [this](QWidget*) { return testsupport::LoopbackHmi("Press", sim->Port(), kPassword); };
        // The address-entry dialog as the user fills it: internal word memory "$" and the next address.
        dialogs.editAddress = [this](QWidget* parent, AddressEntryRequest& request) {
            return EnterAddress(parent, request, QStringLiteral("$"), QString::fromStdString(nextAddress));
        };
        dialogs.scanTime = [](QWidget*, long long& ms) {
            ms = 1000;
            return true;
        };
        frame->View().SetPageDialogs(dialogs);
    }
    // The wizard's pages as a new user fills them; false where a page refused.
    void FillDatabaseWizard(CLoggingWizardDialog& wizard)
    {
        EXPECT_FALSE(wizard.BackButton()->isEnabled());
        EXPECT_FALSE(wizard.FinishButton()->isEnabled());
        ASSERT_TRUE(wizard.OnNext());
        EXPECT_EQ(wizard.NameEdit()->text(), QStringLiteral("ODBC1"));
        // No HMI yet: the node page refuses, the wizard stays.
        ASSERT_FALSE(wizard.OnNext());
        EXPECT_EQ(wizard.Model().ActiveIndex(), CLoggingWizardDialog::kLinkageStep);
        wizard.NameEdit()->setText(QStringLiteral("Line"));
        wizard.NodePage()->AddAction()->trigger();
        ASSERT_TRUE(wizard.OnNext()) << LastText();

        auto* setting = dynamic_cast<CODBCSettingTabPage*>(wizard.PageAt(2));
        ASSERT_NE(setting, nullptr);
        const int source = setting->DataSourceBox()->findText(QString::fromStdString(dsn));
        ASSERT_GE(source, 0);
        setting->DataSourceBox()->setCurrentIndex(source);
        setting->OnDataSourceChanged(QString::fromStdString(dsn));
        setting->OnLoadTables();
        ASSERT_GE(setting->TableBox()->findText(QStringLiteral("Counts")), 0);
        setting->TableBox()->setCurrentIndex(setting->TableBox()->findText(QStringLiteral("Counts")));
        setting->OnAddTable();
        ASSERT_TRUE(wizard.OnNext()) << LastText();

        auto* address = dynamic_cast<CAddressTabPage*>(wizard.PageAt(3));
        ASSERT_NE(address, nullptr);
        CGridCtrl& grid = *address->Grid();
        const struct {
            const char* field;
            const char* address;
        } rows[] = {{"First", "100"}, {"Second", "101"}};
        for (int row = 0; row < 2; ++row) {
            if (grid.GetRowCount() <= row)
                address->AddAction()->trigger();
            ASSERT_EQ(grid.GetRowCount(), row + 1);
            Choose(grid, row, CAddressTabPage::kDbField, rows[row].field);
            nextAddress = rows[row].address;
            PressCellButton(grid, row, CAddressTabPage::kDbAddress);
            EXPECT_EQ(grid.GetCell(row, CAddressTabPage::kDbAddress)->text, std::string("$") + rows[row].address);
        }
        EXPECT_TRUE(wizard.OnNext()) << LastText();

        auto* condition = dynamic_cast<CConditionTabPage*>(wizard.PageAt(4));
        ASSERT_NE(condition, nullptr);
        EXPECT_TRUE(wizard.FinishButton()->isEnabled());
        EXPECT_FALSE(wizard.NextButton()->isEnabled());
        CGridCtrl& conditions = *condition->Grid();
        // A new table is read every 5 s until told otherwise: its row is there already.
        ASSERT_EQ(conditions.GetRowCount(), 1);
        EXPECT_EQ(conditions.GetCell(0, CConditionTabPage::kColType)->text, "Const");
        EXPECT_EQ(conditions.GetCell(0, CConditionTabPage::kColDetail)->text, "5s");
        Choose(conditions, 0, CConditionTabPage::kColType, "Const");
        PressCellButton(conditions, 0, CConditionTabPage::kColDetail);
        EXPECT_EQ(conditions.GetCell(0, CConditionTabPage::kColDetail)->text, "1s");
        // Back and forth keeps what the pages show.
        ASSERT_TRUE(wizard.OnBack()) << LastText();
        EXPECT_EQ(grid.GetRowCount(), 2);
        ASSERT_TRUE(wizard.OnNext()) << LastText();
        ASSERT_EQ(conditions.GetRowCount(), 1);
        EXPECT_EQ(conditions.GetCell(0, CConditionTabPage::kColDetail)->text, "1s");
        // Enter and Escape neither move nor end the wizard.
        wizard.show();
        QTest::keyClick(&wizard, Qt::Key_Escape);
        QTest::keyClick(&wizard, Qt::Key_Return);
        EXPECT_TRUE(wizard.isVisible());
        EXPECT_EQ(wizard.Model().ActiveIndex(), 4);
        // Back once more: Finish stays, and what the shown page shows is stored by it.
        ASSERT_TRUE(wizard.OnBack()) << LastText();
        EXPECT_TRUE(wizard.FinishButton()->isEnabled());
        Choose(grid, 1, CAddressTabPage::kDbFormat, "Signed");
        EXPECT_EQ(app.GetLinkageCount(), 0) << "nothing is added before Finish";
    }

    // A workbook of the user's: one sheet "Data", with `a1` in A1 when given.
    static bool MakeWorkbook(const std::filesystem::path& path, const std::string& a1 = {})
    {
        CXLAutomation maker;
        maker.SetHandle(9);
        if (maker.Attach(nullptr, "Data", 0) != 1)
            return false;
        if (!a1.empty())
            maker.RangeSetItem(1, 1, a1);
        const bool saved = maker.Save(path.string()) == 1;
        maker.Abort();
        return saved;
    }

    // The workbook wizard's welcome and one HMI: it stands at its template step.
    void ToTemplateStep(CLoggingWizardDialog& wizard)
    {
        EXPECT_TRUE(wizard.OnNext());
        wizard.NodePage()->AddAction()->trigger();
        EXPECT_TRUE(wizard.OnNext()) << LastText();
        EXPECT_EQ(wizard.Model().ActiveIndex(), CLoggingWizardDialog::kTemplateStep);
    }

    // The workbook wizard's steps up to its range step: the welcome, one HMI, and the template
    // picked on the template step through "Select a exist  Excel file" and the file dialog's
    // hook. Null where a step was missing or refused.
    CXLSettingTabPage* PickTemplate(CLoggingWizardDialog& wizard)
    {
        ToTemplateStep(wizard);
        EXPECT_TRUE(wizard.NewFileRadio()->isChecked());
        EXPECT_FALSE(wizard.ExistingFileEdit()->isEnabled());
        wizard.ExistingFileRadio()->click();
        EXPECT_FALSE(wizard.NewFileNameEdit()->isEnabled());
        EXPECT_TRUE(wizard.ExistingFileEdit()->isEnabled());
        // No file, or one that is not there: the step says so and stays.
        for (const std::string& path : {std::string(), (dir / "gone.xlsx").string()}) {
            wizard.ExistingFileEdit()->setText(QString::fromStdString(path));
            ui.Clear();
            EXPECT_FALSE(wizard.OnNext()) << path;
            EXPECT_EQ(LastText(), "The selection Excel file is not exist !") << path;
        }
        wizard.ExistingFileBrowseButton()->click();
        if (!wizard.OnNext())
            return nullptr;
        auto* settings = dynamic_cast<CXLSettingTabPage*>(wizard.PageAt(3));
        EXPECT_NE(settings, nullptr);
        return settings;
    }

    // The workbook wizard's steps from its Setting step on: the range's two cells, each given a
    // word of the HMI, read every second. The output step it ends on; null where a step was missing.
    // With `typed`, the period is typed into its cell instead of chosen in its dialog.
    COutputTabPage* AddressesAndCondition(CLoggingWizardDialog& wizard, bool typed = false)
    {
        EXPECT_TRUE(wizard.OnNext()) << LastText();
        auto* address = dynamic_cast<CAddressTabPage*>(wizard.PageAt(4));
        EXPECT_NE(address, nullptr);
        if (!address)
            return nullptr;
        CGridCtrl& grid = *address->Grid();
        EXPECT_EQ(grid.GetRowCount(), 2);
        for (int row = 0; row < std::min(grid.GetRowCount(), 2); ++row) {
            nextAddress = row == 0 ? "100" : "101";
            PressCellButton(grid, row, CAddressTabPage::kXlAddress);
        }
        EXPECT_TRUE(wizard.OnNext()) << LastText();

        auto* condition = dynamic_cast<CConditionTabPage*>(wizard.PageAt(5));
        EXPECT_NE(condition, nullptr);
        if (!condition)
            return nullptr;
        CGridCtrl& conditions = *condition->Grid();
        if (conditions.GetRowCount() == 0)
            condition->AddAction()->trigger();
        Choose(conditions, 0, CConditionTabPage::kColType, "Const");
        if (typed) {
            // Typed and Enter: a period is taken, a text that is none gives way to the period.
            for (const auto& [text, shown] : {std::pair{"2s", "2s"}, std::pair{"soon", "2s"}, std::pair{"1s", "1s"}}) {
                TypeIntoCell(conditions, 0, CConditionTabPage::kColDetail, QString::fromLatin1(text));
                EXPECT_EQ(conditions.GetCell(0, CConditionTabPage::kColDetail)->text, shown) << text;
            }
        } else {
            PressCellButton(conditions, 0, CConditionTabPage::kColDetail);
        }
        EXPECT_EQ(conditions.GetCell(0, CConditionTabPage::kColDetail)->text, "1s");
        EXPECT_TRUE(wizard.OnNext()) << LastText();
        auto* output = dynamic_cast<COutputTabPage*>(wizard.PageAt(6));
        EXPECT_NE(output, nullptr);
        return output;
    }

    // The New dialog as the user fills it: the kind, the project's name and its folder.
    static bool NewProject(CNewProjectDialog& dialog, int kind, const char* name, const std::filesystem::path& folder)
    {
        dialog.KindList()->setCurrentRow(kind);
        dialog.NameEdit()->setText(QString::fromLatin1(name));
        dialog.LocationEdit()->setText(QString::fromStdString(folder.string()));
        return dialog.TryOk();
    }

    // The rows once the linkage's writer thread has written those it was given.
    std::vector<std::vector<std::string>> Rows()
    {
        EXPECT_TRUE(Line().WaitRowsWritten(kWaitMs));
        return Query("SELECT \"First\", \"Second\" FROM \"Counts\"");
    }
    CDBRpc& Line() { return *dynamic_cast<CDBRpc*>(app.GetLinkage(0)); }
    // Five seconds of the workbook kind's run on the test clock, a tick a second.
    void RunFiveSeconds(platform::FakeClock& clock, const CXLRpc& xl, const std::function<void(int second)>& before = {})
    {
        for (int second = 1; second <= 5; ++second) {
            if (before)
                before(second);
            ASSERT_TRUE(Tick(clock, kLinkageExcel, xl, 1000));
        }
        frame->Action(CMainFrame::kTrayStop)->trigger();
        ASSERT_FALSE(frame->Run().IsRunning());
    }
    void RunIt()
    {
        ASSERT_NO_FATAL_FAILURE(testsupport::SetWord(*sim, Line(), Line().GetLogMem(0)->Descriptor, 321));
        ASSERT_NO_FATAL_FAILURE(testsupport::SetWord(*sim, Line(), Line().GetLogMem(1)->Descriptor, 4321));
        platform::FakeClock clock;
        platform::ScopedClock scopedClock(clock);
        ASSERT_TRUE(StartRun());
        std::vector<std::vector<std::string>> rows;
        for (int tick = 0; tick < 60 && rows.empty(); ++tick) {
            ASSERT_TRUE(Tick(clock, kLinkageDatabase, Line(), 100));
            rows = Rows();
        }
        frame->OnStop();
        EXPECT_FALSE(frame->Run().IsRunning());
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows[0], (std::vector<std::string>{"321", "4321"}));
    }

    hmisim::HmiSimulator* sim = nullptr;
    std::string nextAddress;
};

TEST_F(WizardRoad, DatabaseLoggingMadeFromFileNewSavedReopenedAndRun)
{
    const std::string path = (dir / "plant" / "Plant.tdx").string();
    int wizards = 0;
    frame->SetWizardRunner([&](QDialog& shown) {
        if (auto* dialog = dynamic_cast<CNewProjectDialog*>(&shown))
            return NewProject(*dialog, 1, "Plant", dir / "plant");
        auto& wizard = dynamic_cast<CLoggingWizardDialog&>(shown);
        ++wizards;
        EXPECT_EQ(app.GetPendingLinkage()->GetKind(), kLinkageDatabase);
        EXPECT_NO_FATAL_FAILURE(FillDatabaseWizard(wizard));
        return wizard.OnFinish();
    });
    frame->Action(CMainFrame::kFileNew)->trigger();
    ASSERT_EQ(wizards, 1);
    ASSERT_EQ(app.GetLinkageCount(), 1) << LastText();
    EXPECT_EQ(app.GetPendingLinkage(), nullptr);
    EXPECT_EQ(app.GetLinkage(0)->GetLinkageName(), "Line");
    EXPECT_EQ(app.GetLinkage(0)->GetActiveFlag(), 1);
    EXPECT_EQ(frame->View().CurrentLinkage(), app.GetLinkage(0));
    ASSERT_TRUE(std::filesystem::is_regular_file(path)) << LastText();
    EXPECT_FALSE(app.Project().IsModified());
    frame->OnFileClose();
    ASSERT_EQ(app.GetLinkageCount(), 0);

    ASSERT_TRUE(frame->OpenProjectFile(path)) << LastText();
    CDBRpc& line = Line();
    EXPECT_EQ(line.GetDsn(), dsn);
    EXPECT_EQ(line.GetHmiNames(), "Press");
    const std::vector<std::string> items =
        CellTexts(line, [](const MEMCELL& cell) { return cell.Descriptor + "|" + cell.TableName; });
    ASSERT_EQ(items.size(), 2u);
    EXPECT_NE(items[0].find("[UNSIGNED%"), std::string::npos) << items[0];
    EXPECT_NE(items[1].find("[SIGNED%"), std::string::npos) << "the format chosen before Finish on the address step: " << items[1];
    ASSERT_EQ(line.GetTablesetCount(), 1);
    EXPECT_EQ(line.GetTableset(0)->GetScanTime(), 1000);
    ASSERT_NO_FATAL_FAILURE(RunIt());
    Pump();
}

TEST_F(WizardRoad, CancelAtAnyStepLeavesTheProjectAsItWas)
{
    auto existing = std::make_unique<CDBRpc>();
    existing->SetLinkageName("ODBC2");
    existing->AddHmi(testsupport::LoopbackHmi("Oven", sim->Port()));
    const std::string path = (dir / "kept.tdx").string();
    ASSERT_EQ(SaveProjectFile(path, std::move(existing)), 1);
    ASSERT_TRUE(frame->OpenProjectFile(path));

    // Cancel on the welcome page, on the linkage page after an HMI was added, on the data-source
    // page; and a taken name is refused with its message.
    for (int stop : {0, 1, 2}) {
        frame->SetWizardRunner([&](QDialog& shown) {
            auto& wizard = dynamic_cast<CLoggingWizardDialog&>(shown);
            if (stop >= 1) {
                EXPECT_TRUE(wizard.OnNext());
                EXPECT_EQ(wizard.NameEdit()->text(), QStringLiteral("ODBC2"));
                wizard.NodePage()->AddAction()->trigger();
                ui.Clear();
                EXPECT_FALSE(wizard.OnNext());
                EXPECT_EQ(LastText(), "Duplicated Linkage Name. The Linkage Name has been registered");
                wizard.NameEdit()->setText(QStringLiteral("Line:1"));
                EXPECT_FALSE(wizard.OnNext()) << "a name a descriptor cannot carry";
                wizard.NameEdit()->setText(QStringLiteral("Line"));
            }
            if (stop >= 2) {
                EXPECT_TRUE(wizard.OnNext()) << LastText();
            }
            EXPECT_TRUE(wizard.OnCancel());
            return false;
        });
        EXPECT_FALSE(frame->OnWizardOdbc()) << stop;
        ASSERT_EQ(app.GetLinkageCount(), 1) << stop;
        EXPECT_EQ(app.GetLinkage(0)->GetHmiNames(), "Oven") << stop;
        EXPECT_EQ(app.GetPendingLinkage(), nullptr) << stop;
        EXPECT_FALSE(app.Project().IsModified()) << stop;
    }
}

TEST_F(WizardRoad, WorkbookLoggingMadeFromFileNewSavedReopenedAndRun)
{
    CSheetWindowHost windows;
    const std::filesystem::path out = dir / "out";
    std::filesystem::create_directories(out);
    PageDialogs dialogs = frame->View().Dialogs();
    dialogs.layoutPrompt = [](QWidget*, CPromptDialog&) { return true; };
    dialogs.chooseFolder = [&out](QWidget*, const std::string&) { return out.string(); };
    frame->View().SetPageDialogs(dialogs);
    const std::string path = (dir / "books" / "Books.tdx").string();
    int wizards = 0;
    frame->SetWizardRunner([&](QDialog& shown) {
        if (auto* dialog = dynamic_cast<CNewProjectDialog*>(&shown))
            return NewProject(*dialog, 0, "Books", dir / "books");
        auto& wizard = dynamic_cast<CLoggingWizardDialog&>(shown);
        ++wizards;
        EXPECT_TRUE(wizard.OnNext());
        EXPECT_EQ(wizard.NameEdit()->text(), QStringLiteral("Excel1"));
        wizard.NodePage()->AddAction()->trigger();
        EXPECT_TRUE(wizard.OnNext()) << LastText();

        // A new template of one sheet, logging into A1:B1. Without a name there is none.
        EXPECT_EQ(wizard.Model().ActiveIndex(), CLoggingWizardDialog::kTemplateStep);
        EXPECT_EQ(wizard.NewFileNameEdit()->text(), QStringLiteral("NewFile"));
        wizard.NewFileNameEdit()->clear();
        ui.Clear();
        EXPECT_FALSE(wizard.OnNext());
        EXPECT_EQ(LastText(), "Please input new file name !");
        EXPECT_EQ(ui.Messages().empty() ? "" : ui.Messages().back().caption, "Error");
        wizard.NewFileNameEdit()->setText(QStringLiteral("Line"));
        // The first layout of the new workbook is written without a word.
        ui.Clear();
        EXPECT_TRUE(wizard.OnNext()) << LastText();
        EXPECT_EQ(ui.MessageCount(), 0u) << LastText();
        auto* settings = dynamic_cast<CXLSettingTabPage*>(wizard.PageAt(3));
        EXPECT_NE(settings, nullptr);
        if (!settings)
            return false;
        // A full sheet starts over ("Repeat") unless the user picks another way.
        EXPECT_TRUE(settings->SheetModeRadio(0)->isChecked());
        settings->EditTemplateButton()->click();
        EXPECT_EQ(settings->Model().SheetCount(), 1) << LastText();
        settings->StartEdit()->setText("A1");
        settings->EndEdit()->setText("B1");
        COutputTabPage* output = AddressesAndCondition(wizard);
        if (!output)
            return false;
        // The last step starts in a folder that exists, not the process's working folder.
        const std::string location = output->LocationEdit()->text().toStdString();
        EXPECT_TRUE(std::filesystem::is_directory(location)) << location;
        EXPECT_NE(std::filesystem::path(location), std::filesystem::current_path());
        // From here on, Cancel and the window's close ask; No keeps the wizard on this step.
        wizard.show();
        ui.Clear();
        ui.QueueAnswer(platform::kIdNo);
        EXPECT_FALSE(wizard.OnCancel());
        ui.QueueAnswer(platform::kIdNo);
        EXPECT_FALSE(wizard.close());
        EXPECT_TRUE(wizard.isVisible());
        EXPECT_EQ(wizard.Model().ActiveIndex(), 6);
        const std::vector<std::string> texts = {ui.Messages().size() > 0 ? ui.Messages()[0].text : "",
                                                ui.Messages().size() > 1 ? ui.Messages()[1].text : ""};
        EXPECT_EQ(texts, std::vector<std::string>(2, "Could you want to exit the Wizard - Logging (y/n) ?"));
        EXPECT_EQ(ui.MessageCount(), 2u);
        output->BrowseButton()->click();
        EXPECT_EQ(output->LocationEdit()->text().toStdString(), out.string());
        return wizard.OnFinish();
    });
    frame->Action(CMainFrame::kFileNew)->trigger();
    ASSERT_EQ(wizards, 1);
    ASSERT_EQ(app.GetLinkageCount(), 1) << LastText();
    ASSERT_TRUE(std::filesystem::is_regular_file(path)) << LastText();
    frame->OnFileClose();
    ASSERT_TRUE(frame->OpenProjectFile(path)) << LastText();
    auto& xl = *dynamic_cast<CXLRpc*>(app.GetLinkage(0));
    ASSERT_EQ(xl.GetSheetRangeCount(), 1);
    ASSERT_EQ(xl.GetLogMemCount(), 2);
    EXPECT_EQ(xl.GetOutputFilePath(), out.string());

    // Five seconds on the test clock.
    ASSERT_NO_FATAL_FAILURE(testsupport::SetWord(*sim, xl, xl.GetLogMem(0)->Descriptor, 1200));
    ASSERT_NO_FATAL_FAILURE(testsupport::SetWord(*sim, xl, xl.GetLogMem(1)->Descriptor, 34));
    platform::FakeClock clock;
    platform::ScopedClock scopedClock(clock);
    ASSERT_TRUE(StartRun());
    ASSERT_NO_FATAL_FAILURE(RunFiveSeconds(clock, xl));
    const std::vector<std::filesystem::path> books = FilesWith(out, ".xlsx");
    // The one-row range starts over with each row: each row is saved in a workbook of its own.
    ASSERT_GE(books.size(), 1u) << LastText();
    for (const std::filesystem::path& book : books) {
        const std::vector<std::string> lines = xltest::ReadWithOpenpyxl(book);
        EXPECT_TRUE(AnyLineEndsWith(lines, "|A1|int|1200")) << book << (lines.empty() ? "" : lines[0]);
        EXPECT_TRUE(AnyLineEndsWith(lines, "|B1|int|34")) << book;
    }
    Pump();
}

// A workbook made by another program picked with "...", the logged range selected with the mouse
// in the sheet window over the wizard; a one-row range that starts over with each row, cleared,
// with CSV files. Saved, reopened and run: every row is in a workbook as well as in its CSV file.
TEST_F(WizardRoad, WorkbookLoggingWithAPickedTemplateAndASelectedRangeKeepsEveryRow)
{
    CSheetWindowHost windows;
    const std::filesystem::path templ = dir / "Plant book.xlsx";
    const std::string make = std::string(TELVIUM_PYTHON3) +
                             " -c \"import openpyxl, sys; b = openpyxl.Workbook(); s = b.active; s.title = 'Data'; "
                             "s['B2'] = 'Flow'; s['C2'] = 'Temp'; b.save(sys.argv[1])\" '" +
                             templ.string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const std::filesystem::path out = dir / "out";
    std::filesystem::create_directories(out);
    PageDialogs dialogs = frame->View().Dialogs();
    dialogs.chooseFolder = [&out](QWidget*, const std::string&) { return out.string(); };
    dialogs.chooseWorkbook = [&templ](QWidget*, const std::string&) { return templ.string(); };
    QWidget* wizardWindow = nullptr;
    // The sheet window while the user works in it: the main window out of the way, the sheet
    // window in front of the wizard, the one that takes the keys, all of it on the screen.
    const auto inFront = [&]() -> CSheetWindow* {
        const std::vector<CSheetWindow*> shown = windows.Windows();
        EXPECT_EQ(shown.size(), 1u);
        if (shown.empty())
            return nullptr;
        CSheetWindow& window = *shown.back();
        // The activation the window asked for arrives through the event loop.
        Pump();
        EXPECT_FALSE(frame->isVisible());
        EXPECT_TRUE(wizardWindow->isVisible());
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(window.windowHandle()->transientParent(), wizardWindow->windowHandle());
        EXPECT_EQ(QApplication::activeWindow(), &window);
        EXPECT_TRUE(window.screen()->availableGeometry().contains(window.frameGeometry()));
        return &window;
    };
    int layouts = 0;
    dialogs.layoutPrompt = [&](QWidget*, CPromptDialog&) {
        ++layouts;
        CSheetWindow* window = inFront();
        EXPECT_TRUE(window && window->Tabs()->tabText(0) == "Data");
        return true;
    };
    int selections = 0;
    dialogs.selectionPrompt = [&](QWidget*, CPromptSelectionDialog& prompt) {
        ++selections;
        CSheetWindow* shown = inFront();
        if (!shown)
            return false;
        CSheetWindow& window = *shown;
        // The picked workbook's working copy, in a window of the modal wizard's own: in front of
        // it, open to input, all of it on the screen.
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(window.Tabs()->tabText(0), "Data");
        EXPECT_EQ(window.Model()->index(1, 1).data().toString(), "Flow");
        EXPECT_EQ(window.windowHandle()->transientParent(), wizardWindow->windowHandle());
        const QRect screen = window.screen()->availableGeometry();
        EXPECT_TRUE(screen.contains(window.frameGeometry()));
        // Shown as exec shows it: the prompt takes the window while it waits, and gives it back.
        // The wizard stands in the screen's corner where the prompt would cover its buttons.
        wizardWindow->setGeometry(screen.right() - 700, screen.bottom() - 500, 700, 500);
        prompt.show();
        EXPECT_EQ(QApplication::activeModalWidget(), &prompt);
        EXPECT_EQ(window.windowHandle()->transientParent(), prompt.windowHandle());
        EXPECT_TRUE(window.isVisible());
        for (int tick = 0; tick < 20; ++tick)
            prompt.OnSlideTimer();
        const QRect corner = prompt.frameGeometry();
        EXPECT_EQ(corner.size(), prompt.FullSize());
        for (QPushButton* button : wizardWindow->findChildren<QPushButton*>()) {
            if (button->isVisible() && button->window() == wizardWindow) {
                EXPECT_FALSE(corner.intersects(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())))
                    << button->text().toStdString();
            }
        }
        QTableView& grid = *window.Grid();
        for (const auto& [column, modifiers] : {std::pair{2, Qt::KeyboardModifiers(Qt::NoModifier)},
                                                std::pair{3, Qt::KeyboardModifiers(Qt::ShiftModifier)}}) {
            const QModelIndex at = window.Model()->index(2, column - 1);
            grid.scrollTo(at);
            QTest::mouseClick(grid.viewport(), Qt::LeftButton, modifiers, grid.visualRect(at).center());
        }
        prompt.OnSelectionTimer();
        EXPECT_EQ(prompt.FirstCellEdit()->text(), "B3");
        EXPECT_EQ(prompt.LastCellEdit()->text(), "C3");
        prompt.hide();
        EXPECT_EQ(window.windowHandle()->transientParent(), wizardWindow->windowHandle());
        return true;
    };
    frame->View().SetPageDialogs(dialogs);
    const std::string path = (dir / "books" / "Books.tdx").string();
    frame->SetWizardRunner([&](QDialog& shown) {
        if (auto* dialog = dynamic_cast<CNewProjectDialog*>(&shown))
            return NewProject(*dialog, 0, "Books", dir / "books");
        auto& wizard = dynamic_cast<CLoggingWizardDialog&>(shown);
        // As exec shows it.
        wizard.setWindowModality(Qt::ApplicationModal);
        wizard.show();
        wizardWindow = &wizard;
        CXLSettingTabPage* settings = PickTemplate(wizard);
        if (!settings)
            return false;
        EXPECT_EQ(layouts, 1);
        EXPECT_TRUE(frame->isVisible()) << "the main window is back";
        // The user's file, not the program's copy; the template's sheet, and no tab to add one
        // the template lacks.
        EXPECT_EQ(settings->TemplateEdit()->text().toStdString(), templ.string());
        EXPECT_EQ(settings->Model().SheetCount(), 1) << LastText();
        EXPECT_EQ(settings->Tabs()->count(), 1);
        EXPECT_EQ(settings->Tabs()->tabText(0), "Data");
        settings->GetSelectionButton()->click();
        EXPECT_EQ(selections, 1);
        EXPECT_TRUE(frame->isVisible());
        EXPECT_EQ(settings->StartEdit()->text(), "B3");
        EXPECT_EQ(settings->EndEdit()->text(), "C3");
        EXPECT_TRUE(settings->SheetModeRadio(0)->isChecked());
        settings->RunCheck(1)->setChecked(true);
        settings->RunCheck(2)->setChecked(true);
        COutputTabPage* output = AddressesAndCondition(wizard, true);
        if (!output)
            return false;
        output->BrowseButton()->click();
        const bool finished = wizard.OnFinish();
        wizard.hide();
        return finished;
    });
    frame->Action(CMainFrame::kFileNew)->trigger();
    ASSERT_EQ(app.GetLinkageCount(), 1) << LastText();
    ASSERT_TRUE(std::filesystem::is_regular_file(path)) << LastText();
    EXPECT_NE(frame->windowTitle().toStdString().find(path), std::string::npos);
    frame->OnFileClose();
    ASSERT_TRUE(frame->OpenProjectFile(path)) << LastText();
    auto& xl = *dynamic_cast<CXLRpc*>(app.GetLinkage(0));
    ASSERT_EQ(xl.GetSheetRangeCount(), 1);
    EXPECT_EQ(xl.GetSheet(0)->LogAreaTop, 3);
    EXPECT_EQ(xl.GetSheet(0)->LogAreaBottom, 3);
    ASSERT_EQ(xl.GetLogMemCount(), 2);
    EXPECT_EQ(xl.GetXLEnableCSVOutput(), 1);

    // Five seconds on the test clock, a new flow each second.
    const std::string flow = xl.GetLogMem(0)->Descriptor;
    ASSERT_NO_FATAL_FAILURE(testsupport::SetWord(*sim, xl, xl.GetLogMem(1)->Descriptor, 34));
    ASSERT_NO_FATAL_FAILURE(testsupport::SetWord(*sim, xl, flow, 1000));
    platform::FakeClock clock;
    platform::ScopedClock scopedClock(clock);
    ASSERT_TRUE(StartRun());
    ASSERT_NO_FATAL_FAILURE(RunFiveSeconds(clock, xl, [&](int second) {
        testsupport::SetWord(*sim, xl, flow, static_cast<uint16_t>(1000 + second));
    }));

    std::vector<std::string> bookFlows, csvRows;
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
        if (entry.path().extension() == ".xlsx") {
            for (const std::string& line : xltest::ReadWithOpenpyxl(entry.path())) {
                EXPECT_EQ(line.find("||"), std::string::npos) << line;
                if (line.starts_with("cell|Data1|B3|int|"))
                    bookFlows.push_back(line.substr(line.rfind('|') + 1));
            }
        } else if (entry.path().extension() == ".csv") {
            for (const std::string& row : xltest::ReadCsv(entry.path()))
                if (row.find("\"34\"") != std::string::npos)
                    csvRows.push_back(row);
        } else {
            ADD_FAILURE() << "no other files: " << entry.path();
        }
    }
    ASSERT_GE(csvRows.size(), 2u) << LastText();
    for (const std::string& row : csvRows) {
        const size_t at = row.find("\"1");
        ASSERT_NE(at, std::string::npos) << row;
        const std::string flow = row.substr(at + 1, 4);
        EXPECT_EQ(std::count(bookFlows.begin(), bookFlows.end(), flow), 1) << row << " is in no workbook, or in two";
    }
    EXPECT_EQ(bookFlows.size(), csvRows.size());
    Pump();
}

// The template step taken again goes on from the layout made before: the new workbook is opened
// again under its name (another name is another new workbook), and a workbook of the user's gets
// the layout written back, so it opens with it. The sheet window closed under the prompt is said
// in a box captioned "Wizard", and the step stays. The new workbooks go with the wizard.
TEST_F(WizardRoad, TheTemplateStepTakenAgainGoesOnFromItsLayout)
{
    CSheetWindowHost windows;
    const std::filesystem::path templ = dir / "book.xlsx";
    ASSERT_TRUE(MakeWorkbook(templ, "Made"));
    PageDialogs dialogs = frame->View().Dialogs();
    dialogs.chooseWorkbook = [&templ](QWidget*, const std::string&) { return templ.string(); };
    std::vector<std::string> seen;
    bool closeWindow = false;
    // Each layout notes what A1 showed and writes the pass's number there.
    dialogs.layoutPrompt = [&](QWidget*, CPromptDialog&) {
        auto& xl = dynamic_cast<CXLRpc&>(*app.GetPendingLinkage());
        if (closeWindow) {
            // As if the user found a way to close it.
            xl.EnableCloseButton(1);
            EXPECT_FALSE(windows.Windows().empty());
            if (!windows.Windows().empty()) {
                EXPECT_TRUE(windows.Windows().back()->close());
            }
            return true;
        }
        std::string text;
        xl.RangeGetItem(1, 1, text);
        seen.push_back(text);
        xl.RangeSetItem(1, 1, "Pass " + std::to_string(seen.size()));
        return true;
    };
    frame->View().SetPageDialogs(dialogs);
    const auto newFiles = [] {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(platform::PrivateTempFolder()))
            count += entry.path().filename().string().starts_with("NewFile");
        return count;
    };
    frame->SetWizardRunner([&](QDialog& shown) {
        if (auto* dialog = dynamic_cast<CNewProjectDialog*>(&shown))
            return NewProject(*dialog, 0, "Books", dir / "books");
        auto& wizard = dynamic_cast<CLoggingWizardDialog&>(shown);
        ToTemplateStep(wizard);
        const auto again = [&wizard] {
            EXPECT_TRUE(wizard.OnBack());
            EXPECT_EQ(wizard.Model().ActiveIndex(), CLoggingWizardDialog::kTemplateStep);
            return wizard.OnNext();
        };

        EXPECT_TRUE(wizard.OnNext()) << LastText();
        EXPECT_TRUE(again()) << LastText();
        wizard.OnBack();
        wizard.NewFileNameEdit()->setText(QStringLiteral("Other"));
        EXPECT_TRUE(wizard.OnNext()) << LastText();
        EXPECT_EQ(seen, (std::vector<std::string>{"", "Pass 1", ""}));
        EXPECT_EQ(newFiles(), 1);

        seen.clear();
        wizard.OnBack();
        wizard.ExistingFileRadio()->click();
        wizard.ExistingFileBrowseButton()->click();
        EXPECT_TRUE(wizard.OnNext()) << LastText();
        EXPECT_TRUE(again()) << LastText();
        EXPECT_EQ(seen, (std::vector<std::string>{"Made", "Pass 1"}));

        closeWindow = true;
        wizard.OnBack();
        for (bool newFile : {false, true}) {
            SCOPED_TRACE(newFile ? "new workbook" : "the user's workbook");
            (newFile ? wizard.NewFileRadio() : wizard.ExistingFileRadio())->click();
            ui.Clear();
            EXPECT_FALSE(wizard.OnNext());
            EXPECT_EQ(wizard.Model().ActiveIndex(), CLoggingWizardDialog::kTemplateStep);
            EXPECT_EQ(ui.MessageCount(), 1u);
            EXPECT_EQ(LastText(), "Please don't close the excel application while wizard starting !");
            EXPECT_EQ(ui.Messages().empty() ? "" : ui.Messages().back().caption, "Wizard");
        }
        EXPECT_TRUE(wizard.OnCancel());
        return false;
    });
    frame->Action(CMainFrame::kFileNew)->trigger();
    CXLAutomation reader;
    reader.SetHandle(8);
    ASSERT_EQ(reader.Attach(templ.string().c_str(), nullptr, 0), 1);
    std::string text;
    reader.RangeGetItem(1, 1, text);
    reader.Abort();
    EXPECT_EQ(text, "Pass 2") << "the user's workbook holds the layout";
    EXPECT_EQ(newFiles(), 0);
    Pump();
}

// The layout written back to a picked workbook that is a link goes to the file it names, and the
// link stays; a workbook the user made read-only is neither taken nor written, and a box says so.
TEST_F(WizardRoad, ThePickedWorkbookGetsTheLayoutThroughALinkAndNotWhenReadOnly)
{
    CSheetWindowHost windows;
    const std::filesystem::path real = dir / "real.xlsx";
    const std::filesystem::path link = dir / "link.xlsx";
    const std::filesystem::path locked = dir / "locked.xlsx";
    ASSERT_TRUE(MakeWorkbook(real, "Made"));
    ASSERT_TRUE(MakeWorkbook(locked, "Made"));
    const std::string lockedBytes = testsupport::ReadFile(locked);
    std::filesystem::create_symlink(real.filename(), link);
    std::filesystem::permissions(real, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read);
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    const auto a1 = [](const std::filesystem::path& path) {
        CXLAutomation reader;
        reader.SetHandle(8);
        std::string text;
        if (reader.Attach(path.string().c_str(), nullptr, 0) == 1)
            reader.RangeGetItem(1, 1, text);
        reader.Abort();
        return text;
    };
    std::filesystem::path picked;
    PageDialogs dialogs = frame->View().Dialogs();
    dialogs.chooseWorkbook = [&picked](QWidget*, const std::string&) { return picked.string(); };
    dialogs.layoutPrompt = [&](QWidget*, CPromptDialog&) {
        dynamic_cast<CXLRpc&>(*app.GetPendingLinkage()).RangeSetItem(1, 1, "Laid out");
        return true;
    };
    frame->View().SetPageDialogs(dialogs);
    frame->SetWizardRunner([&](QDialog& shown) {
        if (auto* dialog = dynamic_cast<CNewProjectDialog*>(&shown))
            return NewProject(*dialog, 0, "Books", dir / "books");
        auto& wizard = dynamic_cast<CLoggingWizardDialog&>(shown);
        ToTemplateStep(wizard);
        wizard.ExistingFileRadio()->click();
        for (const auto& file : {link, locked}) {
            SCOPED_TRACE(file.filename().string());
            picked = file;
            wizard.ExistingFileBrowseButton()->click();
            ui.Clear();
            if (file == locked) {
                EXPECT_FALSE(wizard.OnNext());
                EXPECT_EQ(ui.MessageCount(), 1u);
                EXPECT_NE(LastText().find(locked.string()), std::string::npos) << LastText();
            } else {
                EXPECT_TRUE(wizard.OnNext()) << LastText();
                EXPECT_EQ(ui.MessageCount(), 0u) << LastText();
                EXPECT_TRUE(wizard.OnBack());
            }
        }
        EXPECT_TRUE(wizard.OnCancel());
        return false;
    });
    frame->Action(CMainFrame::kFileNew)->trigger();
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(a1(real), "Laid out");
    EXPECT_EQ(std::filesystem::status(real).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read);
    EXPECT_EQ(testsupport::ReadFile(locked), lockedBytes);
    std::error_code ec;
    EXPECT_FALSE(std::filesystem::exists(dir / ".~locked.xlsx", ec));
    EXPECT_FALSE(std::filesystem::exists(dir / ".~real.xlsx", ec));
    Pump();
}

// The template gone before the first save: the message says which file and why, no project file
// is written, and the title names none.
TEST_F(WizardRoad, AFailedFirstSaveSaysWhyAndTheTitleNamesNoFile)
{
    CSheetWindowHost windows;
    const std::filesystem::path templ = dir / "book.xlsx";
    ASSERT_TRUE(MakeWorkbook(templ));
    PageDialogs dialogs = frame->View().Dialogs();
    dialogs.chooseWorkbook = [&templ](QWidget*, const std::string&) { return templ.string(); };
    dialogs.chooseFolder = [this](QWidget*, const std::string&) { return dir.path().string(); };
    // The layout prompt dismissed: the picked workbook is the template as it is.
    dialogs.layoutPrompt = [](QWidget*, CPromptDialog&) { return false; };
    frame->View().SetPageDialogs(dialogs);
    const std::string path = (dir / "books" / "Books.tdx").string();
    std::string working;
    frame->SetWizardRunner([&](QDialog& shown) {
        if (auto* dialog = dynamic_cast<CNewProjectDialog*>(&shown))
            return NewProject(*dialog, 0, "Books", dir / "books");
        auto& wizard = dynamic_cast<CLoggingWizardDialog&>(shown);
        CXLSettingTabPage* settings = PickTemplate(wizard);
        if (!settings)
            return false;
        settings->StartEdit()->setText("A1");
        settings->EndEdit()->setText("B1");
        if (!AddressesAndCondition(wizard))
            return false;
        working = dynamic_cast<CXLRpc&>(*app.GetPendingLinkage()).GetWorkbookPath();
        EXPECT_TRUE(std::filesystem::remove(working)) << working;
        ui.Clear();
        return wizard.OnFinish();
    });
    frame->Action(CMainFrame::kFileNew)->trigger();
    ASSERT_EQ(app.GetLinkageCount(), 1) << LastText();
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_FALSE(ui.Messages().empty());
    EXPECT_EQ(ui.Messages()[0].text, "The template workbook of the Excel linkage \"Excel1\" cannot be read: " + working +
                                         " (No such file or directory). The project is not saved.");
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Telvium"));
    EXPECT_EQ(app.GetProjectPath(), "");
    Pump();
}

} // namespace
} // namespace frametest
