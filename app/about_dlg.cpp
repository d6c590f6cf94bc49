/*
 * Paints the version line over a picture read once at construction, or over a filled rectangle
 * when that picture is null; the window takes its size from the same choice. A released mouse
 * button ends the dialog as accepted.
 */
#include "app/about_dlg.h"

#include <QMouseEvent>
#include <QPainter>

#include "app/pictures.h"
#include "ui/controls/control_fonts.h"

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      m_picture(pictures::FromProgramFolder(QStringLiteral("TelviumSplsh.bmp")))
{
    setWindowTitle(QStringLiteral("About Telvium"));
    // Without the picture the box still shows the version line on a plain ground.
    setFixedSize(m_picture.isNull() ? QSize(500, 260) : m_picture.size());
}

QString CAboutDlg::VersionLine()
{
    return QStringLiteral("Version : %1,   Build : %2").arg(QStringLiteral("1.00.21"), QStringLiteral("1.00.21.06"));
}

QFont CAboutDlg::VersionFont()
{
    QFont font = NamedFont(QStringLiteral("Times New Roman"));
    font.setPointSize(10);
    return font;
}

void CAboutDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_picture.isNull())
        painter.fillRect(rect(), QColor(0x12, 0x3A, 0x6B));
    else
        painter.drawPixmap(0, 0, m_picture);
    painter.setFont(VersionFont());
    painter.setPen(Qt::white);
    // Both corner points belong to the rectangle, so it is 407 wide (476 - 70 + 1) and 25 high, in
    // fixed pixels that also fit the 500 by 260 fallback.
    painter.drawText(QRect(QPoint(70, 220), QPoint(476, 244)), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     VersionLine());
}

void CAboutDlg::mouseReleaseEvent(QMouseEvent* event)
{
    accept();
    QDialog::mouseReleaseEvent(event);
}
