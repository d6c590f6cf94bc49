// CProgressDialog: the busy window shown while Stop waits for the running work to end.
#pragma once
#include <QDialog>

class QProgressBar;

class CProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit CProgressDialog(QWidget* parent = nullptr);
    // Whether the picture file was found.
    bool HasPicture() const { return m_hasPicture; }

private:
    QProgressBar* m_bar = nullptr;
    bool m_hasPicture = false;
};
