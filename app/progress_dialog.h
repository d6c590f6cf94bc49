// CProgressDialog: the busy window shown while Stop waits for the running work to end.
#pragma once
#include <QDialog>
#include <QPixmap>

class QLabel;
class QProgressBar;
class QPushButton;

class CProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit CProgressDialog(QWidget* parent = nullptr);
    // Whether the picture file was found.
    bool HasPicture() const { return m_hasPicture; }
    const QPixmap& Picture() const { return m_picture; }
    // The wait of Run for a worker: `text` and a Cancel button, until EndWork puts the Stop
    // window's text back.
    void StartWork(const QString& text);
    void EndWork();
    bool IsCancelled() const { return m_cancelled; }
    QPushButton* CancelButton() const { return m_cancel; }

protected:
    // While Run waits, Escape and the window's close cancel the work.
    void reject() override;

private:
    QLabel* m_text = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_cancelled = false;
    QProgressBar* m_bar = nullptr;
    QPixmap m_picture;
    bool m_hasPicture = false;
};
