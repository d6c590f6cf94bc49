#include "app/telvium_view.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include "linkage/ccrpc.h"

CTelviumView::CTelviumView(QWidget* parent) : QWidget(parent)
{
    auto* area = new QFrame;
    area->setFrameShape(QFrame::StyledPanel);
    area->setAutoFillBackground(true);
    m_title = new QLabel;
    QFont font = m_title->font();
    font.setPointSize(font.pointSize() + 3);
    font.setBold(true);
    m_title->setFont(font);
    auto* inner = new QVBoxLayout(area);
    inner->addWidget(m_title);
    inner->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->addWidget(area);
}

void CTelviumView::ShowLinkage(CCRpc* linkage)
{
    m_linkage = linkage;
    m_title->setText(linkage ? QString::fromStdString(linkage->GetLinkageName()) : QString());
}

void CTelviumView::ForgetLinkage(const CCRpc* linkage)
{
    if (m_linkage == linkage)
        ShowLinkage(nullptr);
}

QString CTelviumView::PageText() const
{
    return m_title->text();
}
