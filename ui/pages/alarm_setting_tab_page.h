// CAlarmSettingTabPage: the mail server of an alarm linkage (server, port, user, password) and
// the application's address book, which every alarm linkage shares and which is kept on disk
// when the page is stored. The rules are AlarmSettingModel's.
#pragma once
#include <QWidget>

#include "ui/pages/alarm_setting_model.h"
#include "ui/pages/hub_model.h"

class CGridCtrl;
class PageHost;
class QLineEdit;
class QPushButton;
class QSpinBox;

class CAlarmSettingTabPage : public QWidget, public HubPage {
    Q_OBJECT
public:
    static constexpr int kGridId = 1099;
    enum Column : int { kColNo = 0, kColName, kColAddress, kColumns };

    explicit CAlarmSettingTabPage(PageHost& host, QWidget* parent = nullptr);

    // ---- HubPage ---------------------------------------------------------------------------------
    void SetLinkage(CCRpc* linkage) override;
    void Load(bool refresh) override;
    int Validate() override;
    void Store() override;

    void OnAddEntry();
    void OnRemoveEntry();

    QLineEdit* ServerEdit() const { return m_server; }
    QSpinBox* PortSpin() const { return m_port; }
    QLineEdit* UserEdit() const { return m_user; }
    QLineEdit* PasswordEdit() const { return m_password; }
    CGridCtrl* Grid() const { return m_grid; }
    QPushButton* AddButton() const { return m_add; }
    QPushButton* RemoveButton() const { return m_remove; }

private:
    void FillGrid();
    void Collect();

    PageHost& m_host;
    AlarmSettingModel m_model;
    bool m_filling = false;
    QLineEdit* m_server = nullptr;
    QSpinBox* m_port = nullptr;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_password = nullptr;
    CGridCtrl* m_grid = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_remove = nullptr;
};
