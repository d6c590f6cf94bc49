// CAboutDlg: the About box, the splash picture with the version line; a click closes it.
#pragma once
#include <QDialog>
#include <QPixmap>

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    static QString VersionLine();
    // The version line's font: Times New Roman 10 pt, or its metric twin.
    static QFont VersionFont();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPixmap m_picture;
};
