// CProgressDialog: the busy window shown while Stop waits for the running work to end.
#pragma once
#include <QDialog>
#include <QPixmap>

class QProgressBar;

class CProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit CProgressDialog(QWidget* parent = nullptr);
    // Whether the picture file was found.
    bool HasPicture() const { return m_hasPicture; }
    const QPixmap& Picture() const { return m_picture; }

private:
    QProgressBar* m_bar = nullptr;
    QPixmap m_picture;
    bool m_hasPicture = false;
};
