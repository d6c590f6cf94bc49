/*
 * Shows one centred, wrapped label that names the page. The text is built once in the constructor,
 * and Qt's parent links own the label and layout, so nothing here deletes them.
 */
#include "ui/pages/placeholder_page.h"

#include <QLabel>
#include <QVBoxLayout>

CPlaceholderPage::CPlaceholderPage(HubPageId page, QWidget* parent) : QWidget(parent), m_page(page)
{
    const QString name = QString::fromLatin1(HubPlan::PageName(page));
    m_text = new QLabel(QStringLiteral("The %1 page cannot be edited here yet; the linkage keeps these settings as "
                                       "its project file holds them.")
                            .arg(name),
                        this);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
}

QString CPlaceholderPage::Text() const
{
    return m_text->text();
}
