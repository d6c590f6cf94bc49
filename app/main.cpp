// The telvium program: starts the shell, runs the event loop, exits through the shell.
#include <QApplication>
#include <clocale>
#include <string>
#include <vector>

#include "app/qt_ui_hooks.h"
#include "app/telvium_shell.h"
#include "platform/open_files.h"

int main(int argc, char** argv)
{
    // Every HMI holds a socket; a plant with a thousand panels needs more descriptors than the
    // usual soft limit of 1024, and the hard limit is ours to take.
    platform::RaiseOpenFileLimit();
    QApplication application(argc, argv);
    // Numbers in files and on the wire never follow the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    QtUiHooks hooks;
    platform::ScopedUiHooks scopedHooks(hooks);
    CTelviumShell shell;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // A refused start (another copy of this user's, no controller list) is not a success.
    if (!shell.InitInstance(arguments))
        return 1;
    return shell.ExitInstance(application.exec());
}
