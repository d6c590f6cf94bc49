// CPlaceholderPage: the tab of a settings page the hub cannot build for its linkage. The program
// builds every page for its own linkages; only a hub shown for a test linkage (not of its kind's
// class) or without the view's page hook gets one. It says so, passes every check and stores
// nothing, so the linkage keeps what its project file holds.
#pragma once
#include <QWidget>

#include "ui/pages/hub_model.h"

class QLabel;

class CPlaceholderPage : public QWidget, public HubPage {
    Q_OBJECT
public:
    CPlaceholderPage(HubPageId page, QWidget* parent = nullptr);

    void SetLinkage(CCRpc* /*linkage*/) override {}
    void Load(bool /*refresh*/) override {}
    int Validate() override { return 1; }
    void Store() override {}

    HubPageId Page() const { return m_page; }
    QString Text() const;

private:
    HubPageId m_page;
    QLabel* m_text = nullptr;
};
