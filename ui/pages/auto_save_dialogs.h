// The auto-save child dialogs that the workbook output pages embed: a fixed time of day
// (CAutoSaveFixedDlg) or a period (CAutoSavePeriodDlg), each behind an "Auto Save" box that
// greys the time fields when cleared. Moving a field marks the linkage modified.
#pragma once
#include <QWidget>

#include "run/shell_values.h"

class CCRpc;
class QCheckBox;
class QSpinBox;

// The check box, the time fields (day, hour, minute, second; the day only for a period) and
// their key filter. The second field is kept but hidden.
class CAutoSaveDlgBase : public QWidget {
    Q_OBJECT
public:
    void SetLinkage(CCRpc* linkage) { m_linkage = linkage; }
    bool IsAutoSaveEnabled() const;
    void EnableAutoSave(bool flag);
    QCheckBox* AutoSaveBox() const { return m_check; }
    // The field of a part: 0 day, 1 hour, 2 minute, 3 second; null for a missing day.
    QSpinBox* Field(int part) const { return m_fields[part]; }
    AutoSaveTime Value() const;

protected:
    CAutoSaveDlgBase(bool withDay, QWidget* parent);
    int Get(int part) const;
    void Set(int part, int value);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateControls();

    CCRpc* m_linkage = nullptr;
    QCheckBox* m_check = nullptr;
    QSpinBox* m_fields[4] = {};
};

class CAutoSaveFixedDlg : public CAutoSaveDlgBase {
    Q_OBJECT
public:
    explicit CAutoSaveFixedDlg(QWidget* parent = nullptr);
    int GetHour() const { return Get(1); }
    int GetMinute() const { return Get(2); }
    int GetSecond() const { return Get(3); }
    void SetHour(int v) { Set(1, v); }
    void SetMinute(int v) { Set(2, v); }
    void SetSecond(int v) { Set(3, v); }
};

class CAutoSavePeriodDlg : public CAutoSaveDlgBase {
    Q_OBJECT
public:
    explicit CAutoSavePeriodDlg(QWidget* parent = nullptr);
    int GetDay() const { return Get(0); }
    int GetHour() const { return Get(1); }
    int GetMinute() const { return Get(2); }
    int GetSecond() const { return Get(3); }
    void SetDay(int v) { Set(0, v); }
    void SetHour(int v) { Set(1, v); }
    void SetMinute(int v) { Set(2, v); }
    void SetSecond(int v) { Set(3, v); }
    long long GetPeriodMinutes() const { return Value().PeriodMinutes(); }
    // For the owning page before it stores: an enabled auto-save with a period of 0 minutes is
    // refused with a message (it would save on every tick). True when the period may be stored.
    bool CheckPeriod() const;
};
