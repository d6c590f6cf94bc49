/*
 * Puts message boxes, event pumping and the wait cursor of the program's UI hooks onto Qt,
 * whichever thread asks. A box wanted by a worker is shown on the user-interface thread while the
 * worker waits for the answer. While a SessionEndAnswers object lives, new boxes are answered
 * unseen and logged, and modal dialogs already open or opened later are closed with their most
 * negative answer.
 */
#include "app/qt_ui_hooks.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <atomic>

#include "core/rpc_log.h"

namespace {

// A count and not a flag, so nested objects work: with two alive, the end of one leaves 1 and the
// answers stay on. Atomic because ShowMessage reads it from worker threads.
std::atomic<int> g_sessionEndAnswers{0};

bool OnGuiThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Nobody sees the box: its text stays in the run log, with the answer it got.
int AnswerUnseen(const std::string& text, unsigned flags)
{
    const int answer = SessionEndAnswers::Answer(flags);
    WriteRpcLog("Not shown, the session ends (" + std::string(answer == platform::kIdCancel ? "Cancel"
                                                              : answer == platform::kIdNo   ? "No"
                                                                                            : "OK") +
                "): " + text);
    return answer;
}

int ShowOnGuiThread(const std::string& text, const std::string& caption, unsigned flags)
{
    // Checked again here because a worker's request may have been queued before the session end
    // began.
    if (SessionEndAnswers::Active())
        return AnswerUnseen(text, flags);
    QMessageBox box;
    box.setText(QString::fromStdString(text));
    box.setWindowTitle(QString::fromStdString(caption));
    // The low four bits choose the buttons and the next four the icon, independently; an unknown
    // button value gives a lone OK.
    switch (flags & 0x0F) {
    case platform::kMbOkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case platform::kMbYesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    case platform::kMbYesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    default: box.setStandardButtons(QMessageBox::Ok); break;
    }
    switch (flags & 0xF0) {
    case platform::kMbIconError: box.setIcon(QMessageBox::Critical); break;
    case platform::kMbIconQuestion: box.setIcon(QMessageBox::Question); break;
    case platform::kMbIconWarning: box.setIcon(QMessageBox::Warning); break;
    case platform::kMbIconInformation: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    if (flags & platform::kMbTopmost)
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    switch (box.exec()) {
    case QMessageBox::Cancel: return platform::kIdCancel;
    case QMessageBox::Yes: return platform::kIdYes;
    case QMessageBox::No: return platform::kIdNo;
    default: return platform::kIdOk;
    }
}

// A message box answers through one of its buttons (its plain reject would read as OK); any
// other dialog is rejected, as its Cancel would.
void AnswerDialog(QDialog& dialog)
{
    if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
        // The same order as in Answer: a Yes/No/Cancel box gets Cancel, a Yes/No box gets No. Yes
        // is never pressed.
        for (QMessageBox::StandardButton which : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Ok}) {
            if (QAbstractButton* button = box->button(which)) {
                button->click();
                return;
            }
        }
    }
    dialog.reject();
}

} // namespace

int QtUiHooks::ShowMessage(const std::string& text, const std::string& caption, unsigned flags)
{
    if (!QCoreApplication::instance())
        return UiHooks::ShowMessage(text, caption, flags);
    if (OnGuiThread())
        return ShowOnGuiThread(text, caption, flags);
    // Answered on the worker itself, without waiting for the user-interface thread.
    if (SessionEndAnswers::Active())
        return AnswerUnseen(text, flags);
    int result = DefaultAnswer(flags);
    // The worker is blocked until the lambda has run, which is why capturing by reference works.
    // The user-interface thread must keep processing events meanwhile; if it were itself waiting
    // for this worker, neither would go on.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { result = ShowOnGuiThread(text, caption, flags); },
        Qt::BlockingQueuedConnection);
    return result;
}

void QtUiHooks::PumpMessages()
{
    if (OnGuiThread())
        QCoreApplication::processEvents();
}

void QtUiHooks::SetWaitCursor(bool on)
{
    // Override cursors need a QApplication, not just a QCoreApplication. They also stack, so each
    // call with true needs one with false.
    if (!OnGuiThread() || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

SessionEndAnswers::SessionEndAnswers()
{
    // Raised before the open dialogs are answered, so a message box that their closing brings up
    // is answered unseen too.
    ++g_sessionEndAnswers;
    QCoreApplication::instance()->installEventFilter(this);
    // Each closes when its own loop has control again: the innermost first, then the ones below.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible() && dialog->isModal())
            AnswerDialog(*dialog);
}

SessionEndAnswers::~SessionEndAnswers()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    --g_sessionEndAnswers;
}

bool SessionEndAnswers::Active()
{
    return g_sessionEndAnswers.load() > 0;
}

int SessionEndAnswers::Answer(unsigned flags)
{
    switch (flags & 0x0F) {
    case platform::kMbOkCancel:
    case platform::kMbYesNoCancel: return platform::kIdCancel;
    case platform::kMbYesNo: return platform::kIdNo;
    default: return platform::kIdOk;
    }
}

bool SessionEndAnswers::eventFilter(QObject* watched, QEvent* event)
{
    // A dialog opened from now on is answered once its own loop runs: answered while it is
    // being shown, it would hide before exec() enters the loop and wait there for ever.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (dialog && dialog->isWindow() && dialog->isModal())
            QMetaObject::invokeMethod(
                dialog,
                [guarded = QPointer<QDialog>(dialog)] {
                    // The call is queued, so by now the dialog may have been deleted or closed;
                    // QPointer turns null in the first case.
                    if (guarded && guarded->isVisible())
                        AnswerDialog(*guarded);
                },
                Qt::QueuedConnection);
    }
    // The event is only watched, not consumed, so the dialog still gets its Show.
    return QObject::eventFilter(watched, event);
}
