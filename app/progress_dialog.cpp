/*
 * A small always-on-top window with an endless bar that works in two modes, told apart by whether
 * the Cancel button is visible. Between StartWork and EndWork a close request only raises the
 * cancelled flag, which the caller has to poll; otherwise the dialog closes as usual.
 */
#include "app/progress_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "app/pictures.h"

namespace {
constexpr const char* kStopText = "Please waiting for aborting all processes !";
}

CProgressDialog::CProgressDialog(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("Wait ... "));
    auto* picture = new QLabel;
    m_picture = pictures::FromProgramFolderTransparent(QStringLiteral("Disconnect.bmp"));
    m_hasPicture = !m_picture.isNull();
    if (m_hasPicture)
        picture->setPixmap(m_picture);
    picture->setFixedSize(44, 44);
    m_bar = new QProgressBar;
    // A range of 0..0 is Qt's endless (marquee) bar.
    m_bar->setRange(0, 0);
    m_bar->setTextVisible(false);
    m_bar->setMinimumWidth(300);
    m_text = new QLabel(QString::fromLatin1(kStopText));
    m_cancel = new QPushButton(QStringLiteral("Cancel"));
    // Hidden explicitly, so that showing the dialog does not bring the button up with it.
    m_cancel->hide();
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_cancelled = true; });
    auto* layout = new QGridLayout(this);
    layout->addWidget(picture, 0, 0, 2, 1);
    layout->addWidget(m_text, 0, 1);
    layout->addWidget(m_bar, 1, 1);
    layout->addWidget(m_cancel, 2, 1, Qt::AlignRight);
}

void CProgressDialog::StartWork(const QString& text)
{
    // A cancel left from an earlier wait would otherwise still be reported for the new one.
    m_cancelled = false;
    m_text->setText(text);
    m_cancel->show();
}

void CProgressDialog::EndWork()
{
    m_cancel->hide();
    m_text->setText(QString::fromLatin1(kStopText));
}

void CProgressDialog::reject()
{
    if (m_cancel->isVisible())
        m_cancelled = true;
    else
        QDialog::reject();
}
