/*
 * Edits a 32-bit address through four line edits laid out in a row. SetAddress splits the value
 * into the fields and GetAddress joins them again, so the fields' text is the only store. User
 * edits pass through the lambda in the constructor, which may move the focus and then emits the
 * whole address. Resizing and painting share one spacing formula.
 */
#include "ui/controls/ip_address_edit.h"

#include <QIntValidator>
#include <QPainter>

CIpAddressEdit::CIpAddressEdit(QWidget* parent)
    : QWidget(parent)
{
    setAutoFillBackground(true);
    setPalette(QPalette(Qt::white));
    for (int i = 0; i < 4; ++i) {
        auto* field = new QLineEdit(this);
        field->setFrame(false);
        field->setAlignment(Qt::AlignCenter);
        field->setMaxLength(3);
        field->setValidator(new QIntValidator(0, 255, field));
        connect(field, &QLineEdit::textEdited, this, [this, i](const QString& text) {
            if (setting_)
                return;
            // Three digits move on to the next field, as the address control does.
            if (text.size() == 3 && i < 3)
                FocusField(i + 1);
            // Sent after any focus move, so a receiver already finds the next field focused.
            emit addressChanged(GetAddress());
        });
        fields_[i] = field;
    }
    setFocusProxy(fields_[0]);
}

void CIpAddressEdit::SetAddress(uint32_t address)
{
    setting_ = true;
    // For 0xC0A80001 the shifts 24, 16, 8 and 0 give 192, 168, 0 and 1.
    for (int i = 0; i < 4; ++i)
        fields_[i]->setText(QString::number((address >> (24 - 8 * i)) & 0xFF));
    setting_ = false;
}

uint32_t CIpAddressEdit::GetAddress() const
{
    uint32_t address = 0;
    // An empty field reads as 0, and the mask keeps each part from spilling into its neighbour.
    for (int i = 0; i < 4; ++i)
        address = (address << 8) | static_cast<uint32_t>(fields_[i]->text().toUInt() & 0xFF);
    return address;
}

void CIpAddressEdit::FocusField(int index)
{
    fields_[index]->setFocus(Qt::OtherFocusReason);
    fields_[index]->selectAll();
}

void CIpAddressEdit::setFont(const QFont& font)
{
    QWidget::setFont(font);
    for (QLineEdit* field : fields_)
        field->setFont(font);
}

void CIpAddressEdit::resizeEvent(QResizeEvent*)
{
    const int dot = 6;
    // A width of 218 gives (218 - 18) / 4 = 50, so fields start at 0, 56, 112 and 168. The minimum
    // of 1 keeps very narrow widths valid.
    const int fieldWidth = std::max(1, (width() - 3 * dot) / 4);
    for (int i = 0; i < 4; ++i)
        fields_[i]->setGeometry(i * (fieldWidth + dot), 0, fieldWidth, height());
}

void CIpAddressEdit::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    const int dot = 6;
    // Must match resizeEvent, or the dots leave the gaps; at width 218 they start at 50, 106 and
    // 162.
    const int fieldWidth = std::max(1, (width() - 3 * dot) / 4);
    for (int i = 0; i < 3; ++i)
        painter.drawText(QRect((i + 1) * fieldWidth + i * dot, 0, dot, height()), Qt::AlignCenter, QStringLiteral("."));
}
