// Two database-logging linkages, "Line" on the table Events and "Shift" on Shifts, of one SQLite
// data source, in a project file that lists no columns, and the program's window to open it in.
#pragma once
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/main_frame.h"
#include "app/register_kinds.h"
#include "run/telvium_app.h"
#include "app/telvium_view.h"
#include "platform/ui_hooks.h"
#include "tests/linkages/database/logging_test_support.h"
#include "tests/support/odbc_test_env.h"
#include "tests/support/test_support.h"
#include "tests/ui/controls/qt_test_app.h"
#include "ui/controls/tab_ctrl_sp.h"
#include "ui/pages/main_tab_page.h"

namespace dbframe {

class TwoDatabaseLinkages : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterLinkageKinds();
        dsn = odbc.AddSqliteDsn("linkages");
        Sql("CREATE TABLE \"Events\" (\"Stamp\" VARCHAR(40), \"Counter1\" INTEGER)");
        Sql("INSERT INTO \"Events\" VALUES ('first', 11)");
        Sql("INSERT INTO \"Events\" VALUES ('second', 22)");
        Sql("INSERT INTO \"Events\" VALUES ('third', 33)");
        Sql("CREATE TABLE \"Shifts\" (\"Stamp\" VARCHAR(40), \"Count\" INTEGER)");
        Sql("INSERT INTO \"Shifts\" VALUES ('early', 5)");
        CTelviumApp writer;
        writer.AddLinkage(std::make_unique<CDBRpc>(dbtest::OneTableLinkage("Line", dsn, "Events")));
        writer.AddLinkage(std::make_unique<CDBRpc>(dbtest::OneTableLinkage("Shift", dsn, "Shifts")));
        path = (dir / "linkages.tdx").string();
        ASSERT_EQ(writer.Project().SaveProject(path, true), 1);
    }
    void TearDown() override
    {
        frame.reset();
        app.CloseProjectLinkages();
    }
    void Sql(const std::string& sql) { ASSERT_EQ(testsupport::OdbcTestEnv::Run(dsn, sql), "") << sql; }
    static void Pump()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
    void OpenProject()
    {
        frame = std::make_unique<CMainFrame>(app);
        frame->show();
        ASSERT_TRUE(frame->OpenProjectFile(path));
        ASSERT_TRUE(SchemaAnswered());
    }

    CMainTabPage& Hub() { return *frame->View().Hub(); }
    // The shown linkage's tables and columns have come from the data source.
    bool SchemaAnswered() { return testsupport::SchemaAnswered(frame->View().Hub()); }
    // A tab of the shown hub, clicked as the user does.
    void ClickTab(int tab)
    {
        CTabCtrlSP& strip = *Hub().TabStrip();
        QTest::mouseClick(&strip, Qt::LeftButton, Qt::NoModifier, strip.TabRect(tab).center());
        Pump();
    }
    static std::vector<std::string> ComboTexts(const QComboBox& combo)
    {
        std::vector<std::string> out;
        for (int i = 0; i < combo.count(); ++i)
            out.push_back(combo.itemText(i).toStdString());
        return out;
    }
    std::string LastText() const { return ui.Messages().empty() ? std::string() : ui.Messages().back().text; }

    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scopedUi{ui};
    testsupport::TempDir dir;
    testsupport::OdbcTestEnv odbc;
    std::string dsn;
    std::string path;
    CTelviumApp app;
    std::unique_ptr<CMainFrame> frame;
};

} // namespace dbframe
