// CScanTimeDialog: "Detect Scan Time", a duration in hours, minutes, seconds and milliseconds;
// OK refuses anything under 500 ms (or a part out of range) with a message and stays open.
#pragma once
#include <QDialog>
#include <string>

#include "run/shell_values.h"

class CTelviumApp;
class QSpinBox;

class CScanTimeDialog : public QDialog {
    Q_OBJECT
public:
    explicit CScanTimeDialog(const CTelviumApp* app = nullptr, QWidget* parent = nullptr);

    void SetTime(long long ms);
    long long GetTime() const { return m_time.GetTime(); }
    std::string FormatTime() const { return m_time.FormatTime(); }
    const ScanTime& Value() const { return m_time; }

    QSpinBox* HoursBox() const { return m_boxes[0]; }
    QSpinBox* MinutesBox() const { return m_boxes[1]; }
    QSpinBox* SecondsBox() const { return m_boxes[2]; }
    QSpinBox* MillisecondsBox() const { return m_boxes[3]; }
    // Reads the fields; stores them and accepts when they are valid, else shows text 199.
    bool TryOk();

protected:
    void accept() override { TryOk(); }

private:
    const CTelviumApp* m_app;
    ScanTime m_time;
    QSpinBox* m_boxes[4] = {};
};
