#include "app/progress_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>

#include "app/pictures.h"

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
    auto* layout = new QGridLayout(this);
    layout->addWidget(picture, 0, 0, 2, 1);
    layout->addWidget(new QLabel(QStringLiteral("Please waiting for aborting all processes !")), 0, 1);
    layout->addWidget(m_bar, 1, 1);
}
