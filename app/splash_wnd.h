// CSplashWnd: the start-up picture, centred over the main window for 2 seconds or until a key
// or mouse button is pressed (that input is swallowed).
#pragma once
#include <QPixmap>
#include <QTimer>
#include <QWidget>

class CSplashWnd : public QWidget {
    Q_OBJECT
public:
    static void SetEnabled(bool enabled);
    // Shows the splash once; nothing when disabled, shown already or the picture is missing.
    static void ShowSplash(QWidget* parent);
    // The splash on the screen, or null.
    static CSplashWnd* Current();
    static void CloseSplash();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CSplashWnd(const QPixmap& picture, QWidget* parent);
    ~CSplashWnd() override;

    QPixmap m_picture;
    QTimer m_timer;
};
