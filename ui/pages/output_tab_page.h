// COutputTabPage: the "Output" tab of a workbook linkage: the folder and name pattern of the
// output workbooks, the automatic saves (the period and fixed-time dialogs), overwriting, saving
// at power-off, resuming at the last position, clearing that position record, and the text a
// disabled HMI leaves in its cells. The rules are OutputPageModel's.
#pragma once
#include <QWidget>

#include "ui/pages/hub_model.h"
#include "ui/pages/output_page_model.h"

class CAutoSaveFixedDlg;
class CAutoSavePeriodDlg;
class CGridCtrl;
class PageHost;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QTabWidget;

class COutputTabPage : public QWidget, public HubPage {
    Q_OBJECT
public:
    static constexpr int kGridId = 1011;

    explicit COutputTabPage(PageHost& host, QWidget* parent = nullptr);

    // ---- HubPage ---------------------------------------------------------------------------------
    void SetLinkage(CCRpc* linkage) override;
    void Load(bool refresh) override;
    int Validate() override;
    void Store() override;

    // ---- The handlers ------------------------------------------------------------------------------
    void OnBrowseFolder();
    void OnClearHistory();

    QLineEdit* LocationEdit() const { return m_location; }
    QPushButton* BrowseButton() const { return m_browse; }
    QLineEdit* ReportNameEdit() const { return m_reportName; }
    CAutoSavePeriodDlg* PeriodDialog() const { return m_period; }
    CAutoSaveFixedDlg* FixedDialog() const { return m_fixed; }
    QCheckBox* OverwriteCheck() const { return m_overwrite; }
    QCheckBox* PowerOffCheck() const { return m_powerOff; }
    QCheckBox* FollowCheck() const { return m_follow; }
    QPushButton* ClearHistoryButton() const { return m_clear; }
    CGridCtrl* Grid() const { return m_grid; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    OutputValues Collect() const;
    void MarkModified();
    // Says why a check refused.
    void ShowCheck(const OutputCheck& check, const std::string& location);

    PageHost& m_host;
    OutputPageModel m_model;
    bool m_filling = false;
    QLineEdit* m_location = nullptr;
    QPushButton* m_browse = nullptr;
    QLineEdit* m_reportName = nullptr;
    QTabWidget* m_saveTabs = nullptr;
    CAutoSavePeriodDlg* m_period = nullptr;
    CAutoSaveFixedDlg* m_fixed = nullptr;
    QCheckBox* m_overwrite = nullptr;
    QCheckBox* m_powerOff = nullptr;
    QCheckBox* m_follow = nullptr;
    QPushButton* m_clear = nullptr;
    CGridCtrl* m_grid = nullptr;
};
