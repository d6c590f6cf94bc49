// The program's own windows for the screenshot program: the main window as it starts, with a
// project open and running against an in-process simulated HMI, the tray menu, the About box,
// the password dialog, the runtime message window, the busy window, the splash and the small
// shell dialogs.
#pragma once
#include <QString>
#include <QWidget>
#include <functional>

// `save` shows a widget and writes it under the name given; false when any picture failed.
bool ProgramShots(const std::function<bool(QWidget&, const QString&)>& save);
