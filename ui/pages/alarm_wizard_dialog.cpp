/*
 * Collects the name and node settings of a new alarm linkage and adds it to the project when OK is
 * pressed. SetLinkage must run first, since it loads the node page and gives OnOK something to
 * add. OnOK checks the name, then the page, and then hands the filled linkage to the model; a
 * refusal leaves the dialog open.
 */
#include "ui/pages/alarm_wizard_dialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "linkages/alarm/ad_rpc.h"
#include "ui/pages/node_tab_page.h"
#include "ui/pages/page_host.h"

// The text source keeps a reference to the host, which must therefore outlive the dialog's model.
CAlarmWizardDialog::CAlarmWizardDialog(PageHost& host, CProject& project, QWidget* parent)
    : QDialog(parent), m_model(project, [&host](int id) { return host.LoadText(id); })
{
    setWindowTitle(QStringLiteral("Add Alarm Linkage"));
    m_name = new QLineEdit(this);
    m_name->setMaxLength(AlarmWizardModel::kNameMax);
    m_name->setText(QString::fromStdString(m_model.ProposedName()));
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::StyledPanel);
    m_node = new CNodeTabPage(host, frame);
    m_node->SetNewLinkage(1);
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(3, 3, 3, 3);
    frameLayout->addWidget(m_node);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    connect(m_ok, &QPushButton::clicked, this, [this] {
        if (OnOK())
            accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("Linkage Name"), this));
    nameRow->addWidget(m_name, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(nameRow);
    layout->addWidget(frame, 1);
    layout->addLayout(buttons);
    resize(760, 420);
}

void CAlarmWizardDialog::SetLinkage(CADRpc* linkage)
{
    m_linkage = linkage;
    m_node->SetLinkage(linkage);
    m_node->LoadFromLinkage();
}

bool CAlarmWizardDialog::OnOK()
{
    // Once added, a repeated call reports success without adding again; with no linkage set it
    // reports failure.
    if (!m_linkage || m_added)
        return m_added != nullptr;
    const std::string name = m_name->text().toStdString();
    if (!m_model.CheckName(name)) {
        m_name->setFocus();
        return false;
    }
    if (m_node->Validate() != 1)
        return false;
    // The page's values must be in the linkage before Finish receives it.
    m_node->SaveToLinkage();
    m_added = m_model.Finish(*m_linkage, name);
    return true;
}
