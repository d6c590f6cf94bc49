// The window tests of rows picked on one of several controllers of an HMI: the shipped
// controller list, the project file, the address dialog answering on the picked controller, and
// the steps the exchange, recipe and image pages share.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "hmi/image_transfer.h"
#include "linkages/database/db_ex_rpc.h"
#include "linkages/transfer/image_transfer_rpc.h"
#include "linkages/transfer/recipe_rpc.h"
#include "platform/clock.h"
#include "tests/app/frame/database_frame_fixture.h"
#include "tests/hmi/hmi_test_support.h"
#include "ui/pages/image_transfer_model.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/pages/db_ex_address_tab_page.h"
#include "ui/pages/odbc_setting_tab_page.h"
#include "ui/pages/recipe_setting_tab_page.h"
#include "ui/pages/translate_rcp_dialog.h"

namespace frametest {

class ControllersRoad : public DatabaseRoad {
protected:
    // The shipped controller list loaded, every linkage kind registered, the project file named.
    void Prepare(const char* file)
    {
        ASSERT_TRUE(controllers.loaded());
        RegisterLinkageKinds();
        path = (dir / file).string();
    }

    template <typename Page> Page& PageAt(int tab)
    {
        auto* page = dynamic_cast<Page*>(Hub().GetPage(tab));
        EXPECT_NE(page, nullptr);
        return *page;
    }
    CDBExRpc& Exchange() { return *dynamic_cast<CDBExRpc*>(app.GetLinkage(0)); }
    CRARpc& Recipe() { return *dynamic_cast<CRARpc*>(app.GetLinkage(0)); }
    CITRpc& Image() { return *dynamic_cast<CITRpc*>(app.GetLinkage(0)); }

    // The simulator's record of an address on the HMI's controller at `index` (from 0).
    static AddressRecord RecordOf(const CHmi& hmi, int index, const std::string& address, uint8_t type, int count)
    {
        std::string text = address, record;
        uint8_t kind = 0;
        EXPECT_GT(hmi.GetAddrData(text, index, type, count, record, kind, 0), 0) << address;
        return MakeAddressRecord(std::span(reinterpret_cast<const uint8_t*>(record.data()), record.size()));
    }

    // The address dialog's next answer: `address`, a word.
    virtual void AnswerNext(const char* address) = 0;
    // An exchange row's address picked through the dialog, and its count typed.
    void Pick(CDBExAddressTabPage& page, DbExAddressModel::Grid grid, int row, const char* address, const char* count)
    {
        AnswerNext(address);
        page.EditAddressCell(grid, row);
        page.GridOf(grid)->SetCellText(CDBExAddressTabPage::kColCount, row, count);
        EXPECT_EQ(page.GridOf(grid)->GetCell(row, CDBExAddressTabPage::kColAddress)->text, address);
    }
    // On the exchange's setting tab (1): the test's data source, its product, and its table
    // Orders added.
    void AddOrdersTable()
    {
        ASSERT_TRUE(ClickTab(1));
        auto& setting = PageAt<CODBCSettingTabPage>(1);
        const int source = setting.DataSourceBox()->findText(QString::fromStdString(dsn));
        ASSERT_GE(source, 0);
        setting.DataSourceBox()->setCurrentIndex(source);
        setting.OnDataSourceChanged(QString::fromStdString(dsn));
        setting.ProductBox()->setCurrentIndex(2);
        setting.OnLoadTables();
        const int table = setting.TableBox()->findText(QStringLiteral("Orders"));
        ASSERT_GE(table, 0);
        setting.TableBox()->setCurrentIndex(table);
        setting.OnAddTable();
    }
    // The exchange's ticks until `done` (twenty at the most), each waiting for the rows its
    // requests wrote.
    void TickExchangeUntil(platform::FakeClock& clock, const std::function<bool()>& done)
    {
        for (int i = 0; i < 20 && !done(); ++i) {
            ASSERT_TRUE(Tick(clock, kLinkageDatabaseEx, Exchange(), 100));
            if (Exchange().HasRequestsUnderWay()) {
                EXPECT_TRUE(Exchange().WaitRowsWritten(kWaitMs));
            }
        }
    }

    static void SetRecipeCell(CRecipeSettingTabPage& page, bool import, CRecipeSettingTabPage::Field field,
                              const std::string& text)
    {
        CGridCtrl& grid = import ? *page.ImportGrid() : *page.ExportGrid();
        const int column = page.ColumnOf(import, field);
        ASSERT_GE(column, 0);
        if (field == CRecipeSettingTabPage::Field::kUsage)
            grid.GetCell(0, column)->option = text;
        else
            grid.SetCellText(column, 0, text);
    }
    // `start`, the converter shown at Run, which has no CSV file to convert, closed as it comes.
    static ::testing::AssertionResult ClosingTheConverter(const std::function<::testing::AssertionResult()>& start)
    {
        QTimer closer;
        closer.setInterval(0);
        QObject::connect(&closer, &QTimer::timeout, [] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<CTranslateRcpDialog*>(widget); dialog && dialog->isVisible())
                    dialog->accept();
        });
        closer.start();
        const ::testing::AssertionResult started = start();
        closer.stop();
        return started;
    }

    // A screen image of Press's panel, exported every second into `out`, in a folder its HMI names.
    void AddImageExport(CITRpc& image, CHmi& hmi)
    {
        auto info = std::make_unique<CRealImageInfo>();
        info->ScreenID = 2;
        info->ImageID = 1;
        info->ElementCount = 6;
        hmi.AddRealImageInfo(std::move(info));
        image.SetGroupName(0, "Group1");
        image.SetGroupTrgMethod(0, kGroupPeriodic);
        image.SetGroupScanTime(0, 1000);
        auto row = std::make_unique<CImageExport>();
        row->Usage = 1;
        row->Name = "Group1";
        row->HMIName = "Press";
        row->ScreenID = 2;
        row->ImageID = 1;
        row->PathName = out.string();
        image.AddExport(kVariableExports, std::move(row));
        image.SetExportMode(ImageTransferModel::kVariable);
    }

    // The run stopped from the window.
    void StopRun()
    {
        frame->OnStop();
        EXPECT_FALSE(frame->Run().IsRunning());
    }

    hmitest::ShippedList controllers;
    std::string path;
    std::vector<int> opened; // the controller each address dialog was opened on
    std::filesystem::path in = dir / "in";
    std::filesystem::path out = dir / "out";
};

} // namespace frametest
