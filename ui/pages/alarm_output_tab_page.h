// CAlarmOutputTabPage: the alarm messages of an alarm linkage per HMI and language, in the list
// CADListCtrl ("Status", "Time", "Date", "Subject"). Nothing fills the messages while a project
// runs, so the list shows what the linkage holds: usually its titles alone.
#pragma once
#include <QWidget>

#include "ui/controls/grid_ctrl.h"
#include "ui/pages/hub_model.h"

class CADRpc;
class QComboBox;
class QTabBar;

class CADListCtrl : public CGridCtrl {
    Q_OBJECT
public:
    static constexpr int kMinColumnWidth = 80;
    explicit CADListCtrl(QWidget* parent = nullptr);

    void SetLinkage(const CADRpc* linkage);
    void SetLanguage(int language);
    int Language() const { return m_language; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Fill();
    void FitColumns();

    const CADRpc* m_linkage = nullptr;
    int m_language = 0;
};

class CAlarmOutputTabPage : public QWidget, public HubPage {
    Q_OBJECT
public:
    explicit CAlarmOutputTabPage(QWidget* parent = nullptr);

    // ---- HubPage (shown only: nothing to check or store) --------------------------------------------
    void SetLinkage(CCRpc* linkage) override;
    void Load(bool refresh) override;
    int Validate() override { return 1; }
    void Store() override {}

    void OnHmiTabChange(int index);
    void OnLanguageChange(int index);

    QTabBar* HmiTabs() const { return m_tabs; }
    QComboBox* LanguageCombo() const { return m_languages; }
    CADListCtrl* List() const { return m_list; }

private:
    void FillLanguages(int hmi);

    CADRpc* m_linkage = nullptr;
    bool m_filling = false;
    QTabBar* m_tabs = nullptr;
    QComboBox* m_languages = nullptr;
    CADListCtrl* m_list = nullptr;
};
