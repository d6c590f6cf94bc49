// CAlarmWizardDialog ("Add Alarm Linkage"): a new alarm linkage's name and, on the embedded node
// page, its HMIs. OK adds a copy of the scratch linkage to the project. The rules are
// AlarmWizardModel's.
#pragma once
#include <QDialog>

#include "ui/pages/alarm_wizard_model.h"

class CADRpc;
class CNodeTabPage;
class CProject;
class PageHost;
class QLineEdit;
class QPushButton;

class CAlarmWizardDialog : public QDialog {
    Q_OBJECT
public:
    CAlarmWizardDialog(PageHost& host, CProject& project, QWidget* parent = nullptr);

    // The scratch linkage the node page edits (not owned); before the dialog is shown.
    void SetLinkage(CADRpc* linkage);
    // OK: the name checked, the node page checked and stored, the linkage added; false (the
    // dialog stays) when something was refused.
    bool OnOK();
    // The linkage OK added, or null.
    CADRpc* Added() const { return m_added; }

    QLineEdit* NameEdit() const { return m_name; }
    CNodeTabPage* NodePage() const { return m_node; }
    QPushButton* OkButton() const { return m_ok; }

private:
    AlarmWizardModel m_model;
    CADRpc* m_linkage = nullptr;
    CADRpc* m_added = nullptr;
    QLineEdit* m_name = nullptr;
    CNodeTabPage* m_node = nullptr;
    QPushButton* m_ok = nullptr;
};
