// Four number fields of 0..255 separated by dots: the grid's editor of IP-address cells.
#pragma once
#include <QLineEdit>
#include <QWidget>
#include <cstdint>

class CIpAddressEdit : public QWidget {
    Q_OBJECT
public:
    explicit CIpAddressEdit(QWidget* parent = nullptr);

    // The address with the first field in the high byte.
    void SetAddress(uint32_t address);
    uint32_t GetAddress() const;
    QLineEdit* Field(int index) const { return fields_[index]; }
    void FocusField(int index);
    void setFont(const QFont& font);

signals:
    // The user changed a field.
    void addressChanged(uint32_t address);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLineEdit* fields_[4];
    bool setting_ = false;
};
