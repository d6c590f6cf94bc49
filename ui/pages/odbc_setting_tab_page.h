// CODBCSettingTabPage: the "Setting" tab of a database-logging or database-exchange linkage: the
// ODBC data source with user and password, the database product (which quoting the statements
// use), the data source's tables to register, and a grid of the time-stamp fields (logging) or
// the key column of each table (exchange). The rules are DbSettingsModel's.
#pragma once
#include <QWidget>

#include "ui/pages/db_settings_model.h"
#include "ui/pages/hub_model.h"

class CGridCtrl;
class PageHost;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
struct GridNotification;

class CODBCSettingTabPage : public QWidget, public HubPage {
    Q_OBJECT
public:
    // The grid's columns by kind.
    enum LogColumn : int { kColStamp = 0, kColTable, kColField, kColDetail, kLogColumns };
    enum ExColumn : int { kColTarget = 0, kColExTable, kColExField, kExColumns };

    explicit CODBCSettingTabPage(PageHost& host, QWidget* parent = nullptr);
    ~CODBCSettingTabPage() override;

    // ---- HubPage -----------------------------------------------------------------------------
    // The grid's layout follows the linkage's kind.
    void SetLinkage(CCRpc* linkage) override;
    void Load(bool refresh) override;
    // The data source's tables are read elsewhere and handed in, not read at each Load.
    void SetReadsSourceAtLoad(bool reads) { m_model.SetReadsSourceAtLoad(reads); }
    void SetSourceTables(std::vector<std::string> names) { m_model.SetSourceTables(std::move(names)); }
    int Validate() override;
    void Store() override;

    // ---- The buttons ---------------------------------------------------------------------------
    void OnAddTable();
    void OnDeleteTable();
    void OnLoadTables();
    void OnAddTimeStamp();
    void OnDeleteTimeStamp();
    void OnRefresh();
    // A data source chosen or typed in the list.
    void OnDataSourceChanged(const QString& text);
    void OnGridNotify(const GridNotification& message);

    QComboBox* DataSourceBox() const { return m_dsn; }
    QLineEdit* UserEdit() const { return m_uid; }
    QLineEdit* PasswordEdit() const { return m_pwd; }
    QComboBox* ProductBox() const { return m_product; }
    QComboBox* TableBox() const { return m_table; }
    QListWidget* TableList() const { return m_list; }
    CGridCtrl* Grid() const { return m_grid; }
    QPushButton* AddStampButton() const { return m_addStamp; }
    DbSettingsModel& Model() { return m_model; }

private:
    void SetUpGrid();
    void Fill();
    void FillGrid();
    void FillRow(int row);
    void FillLists();
    // The controls into the model.
    void Collect();

    PageHost& m_host;
    DbSettingsModel m_model;
    int m_layoutKind = 0;
    bool m_filling = false;
    QComboBox* m_dsn = nullptr;
    QLineEdit* m_uid = nullptr;
    QLineEdit* m_pwd = nullptr;
    QComboBox* m_product = nullptr;
    QComboBox* m_table = nullptr;
    QListWidget* m_list = nullptr;
    CGridCtrl* m_grid = nullptr;
    QPushButton* m_addStamp = nullptr;
    QPushButton* m_deleteStamp = nullptr;
};
