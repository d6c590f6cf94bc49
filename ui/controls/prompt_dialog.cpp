/*
 * Shows a one-message prompt with an icon and a Close button. SetMessage only stores the text;
 * PrepareShowing later puts it into the label, places the widgets and returns the window size.
 * Painting adds the icon on top of what the base class draws.
 */
#include "ui/controls/prompt_dialog.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>

#include "ui/controls/box_rect_qt.h"
#include "ui/controls/control_fonts.h"
#include "ui/controls/group_xp.h"

CPromptDialog::CPromptDialog(QWidget* parent) : CPromptPopup(parent)
{
    setFont(DialogFont());
    m_text = new QLabel(this);
    m_close = new QPushButton(QStringLiteral("Close"), this);
    // As the default button it also answers Enter, and accept ends the dialog with the accepted
    // result.
    m_close->setDefault(true);
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
}

void CPromptDialog::SetMessage(const std::string& text, int again)
{
    m_message = text;
    m_again = again;
    RearmSlide();
}

int CPromptDialog::MeasureText(const QString& text)
{
    return QFontMetrics(ArialFont(10)).horizontalAdvance(text);
}

QSize CPromptDialog::PrepareShowing()
{
    setWindowTitle(QString::fromStdString(m_title));
    const QString message = QString::fromStdString(m_message);
    const BoxRect text = DialogUnitsRect(7, 17, 174, 9);
    const BoxRect button = DialogUnitsRect(64, 34, 55, 15);
    // The measured message width goes into the layout, which decides the window width; the height
    // stays at 57 dialog units whatever the text.
    const PromptLayout layout = LayoutPrompt(MeasureText(message), text, button.Width(), button.Height());
    m_text->setText(message);
    m_text->setGeometry(ToQRect(layout.text));
    // The palette is a copy, so the colour takes effect only once it is set back on the label.
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::WindowText, ColorFromRef(m_textColor));
    m_text->setPalette(palette);
    m_close->setGeometry(ToQRect(layout.button));
    return QSize(layout.windowWidth, DialogUnitsY(57));
}

void CPromptDialog::paintEvent(QPaintEvent* event)
{
    // The base class paints first, otherwise its drawing could cover the icon.
    CPromptPopup::paintEvent(event);
    QPainter painter(this);
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    painter.drawPixmap(IconPosition(), style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(size));
}
