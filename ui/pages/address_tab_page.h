// CAddressTabPage: the "Address" tab of workbook and database logging linkages: a grid of what
// the linkage reads (sheet cell or table field, HMI, address through the address-entry dialog,
// format, unit, read count, digits, controller) with Add / Delete / Empty. The rules are
// AddressPageModel's; the grid shows its rows and hands every edit back to it.
#pragma once
#include <QWidget>

#include "ui/pages/address_page_model.h"
#include "ui/pages/hub_model.h"
#include "ui/pages/typed_address_cell.h"

class CGridCtrl;
class PageHost;
class QAction;
class QToolBar;
struct GridNotification;

class CAddressTabPage : public QWidget, public HubPage {
    Q_OBJECT
public:
    static constexpr int kGridId = 1019;
    enum Command : int { kRunExcel = 32783, kAddAddress = 32784, kDeleteAddress = 32785, kEmptyAddress = 32786 };
    // The columns of the two grids.
    enum ExcelColumn : int { kXlSheet, kXlCell, kXlHmi, kXlAddress, kXlFormat, kXlUnit, kXlCount, kXlInteger, kXlFraction, kXlController, kXlColumns };
    enum DbColumn : int { kDbNo, kDbTable, kDbField, kDbHmi, kDbAddress, kDbFormat, kDbUnit, kDbCount, kDbInteger, kDbFraction, kDbController, kDbColumns };

    explicit CAddressTabPage(PageHost& host, QWidget* parent = nullptr);

    // ---- HubPage ------------------------------------------------------------------------------
    void SetLinkage(CCRpc* linkage) override { m_model.SetLinkage(linkage); }
    void Load(bool refresh) override;
    int Validate() override;
    void Store() override;

    // Hands the workbook rows to the sheet window as descriptors in their cells, lets the user
    // edit them there and reads them back (workbook linkages only).
    void OnRunExcel();
    void OnAddAddress();
    void OnDeleteAddress();
    void OnEmptyAddress();
    void OnGridNotify(const GridNotification& message);

    CGridCtrl* Grid() const { return m_grid; }
    QAction* RunExcelAction() const { return m_runExcel; }
    QAction* AddAction() const { return m_add; }
    QAction* DeleteAction() const { return m_delete; }
    QAction* EmptyAction() const { return m_empty; }
    const AddressPageModel& Model() const { return m_model; }
    // The grid column of a meaning for the shown kind.
    int ColumnOf(int dbColumn) const;

private:
    void BuildColumns();
    void FillGrid();
    void FillRow(int row);
    void CollectRows();
    void EditAddress(int row);
    // Takes what was typed into a row's address cell, as the dialog's result is taken.
    // The typed address into the row; false when it was refused (and the row shows its own again).
    bool TakeTypedAddress();

    PageHost& m_host;
    AddressPageModel m_model;
    QToolBar* m_bar = nullptr;
    QAction* m_runExcel = nullptr;
    QAction* m_add = nullptr;
    QAction* m_delete = nullptr;
    QAction* m_empty = nullptr;
    CGridCtrl* m_grid = nullptr;
    bool m_database = true;
    TypedAddressCell m_typed;
};
