// CAlarmAddressTabPage: the alarm statements of an alarm linkage, one tab per HMI, a language
// choice and a grid of statements (active, address through the address-entry dialog, subject in
// the language chosen, format, comparison, receivers through the mail dialog). The rules are
// AlarmStatementModel's; the grid is written into its working copies before every step.
#pragma once
#include <QWidget>

#include "ui/pages/alarm_statement_model.h"
#include "ui/pages/hub_model.h"
#include "ui/pages/typed_address_cell.h"

class CGridCtrl;
class PageHost;
struct AddressEntryRequest;
class QComboBox;
class QLabel;
class QPushButton;
class QTabBar;
struct GridNotification;

class CAlarmAddressTabPage : public QWidget, public HubPage {
    Q_OBJECT
public:
    static constexpr int kGridId = 1083;
    enum Column : int { kColNo = 0, kColActive, kColAddress, kColSubject, kColFormat, kColOperator, kColValue,
                        kColMail, kColumns };

    explicit CAlarmAddressTabPage(PageHost& host, QWidget* parent = nullptr);

    // ---- HubPage ---------------------------------------------------------------------------------
    void SetLinkage(CCRpc* linkage) override;
    void Load(bool refresh) override;
    int Validate() override;
    void Store() override;

    // ---- The handlers ------------------------------------------------------------------------------
    void OnAdd();
    void OnDelete();
    void OnLanguageChange(int index);
    void OnHmiTabChange(int index);
    void OnGridNotify(const GridNotification& message);

    CGridCtrl* Grid() const { return m_grid; }
    QTabBar* HmiTabs() const { return m_tabs; }
    QComboBox* LanguageCombo() const { return m_languages; }
    QPushButton* AddButton() const { return m_add; }
    QPushButton* DeleteButton() const { return m_delete; }
    const AlarmStatementModel& Model() const { return m_model; }

private:
    void FillTabs();
    void FillLanguages();
    void FillGrid();
    void FillRow(int row);
    // The grid's cells into the working copy of the tab shown.
    void StoreGrid();
    void OnAddressButton(int row);
    // The dialog's inputs for a row, after the grid is stored; false without an HMI.
    bool AddressRequest(int row, AddressEntryRequest& request);
    // Takes what was typed into a row's address cell, checked as the dialog's result is; false
    // when it was refused (and the row shows its own again).
    bool TakeTypedAddress();
    void OnMailButton(int row);

    PageHost& m_host;
    AlarmStatementModel m_model;
    bool m_filling = false;
    QTabBar* m_tabs = nullptr;
    QLabel* m_languageLabel = nullptr;
    QComboBox* m_languages = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_delete = nullptr;
    CGridCtrl* m_grid = nullptr;
    TypedAddressCell m_typed;
};
