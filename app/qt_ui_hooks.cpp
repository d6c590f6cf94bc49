#include "app/qt_ui_hooks.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

namespace {

bool OnGuiThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

int ShowOnGuiThread(const std::string& text, const std::string& caption, unsigned flags)
{
    QMessageBox box;
    box.setText(QString::fromStdString(text));
    box.setWindowTitle(QString::fromStdString(caption));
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

} // namespace

int QtUiHooks::ShowMessage(const std::string& text, const std::string& caption, unsigned flags)
{
    if (!QCoreApplication::instance())
        return UiHooks::ShowMessage(text, caption, flags);
    if (OnGuiThread())
        return ShowOnGuiThread(text, caption, flags);
    int result = DefaultAnswer(flags);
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
    if (!OnGuiThread() || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}
