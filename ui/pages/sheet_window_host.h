// CSheetWindowHost: the program's side of the spreadsheet bridge's windows. Made once at
// start-up (and by tests that want windows), it installs itself as the sheet window host and
// makes a CSheetWindow for each workbook the bridge attaches. It owns the windows; when it goes
// first, each window's workbook is told and stays attached without a window.
#pragma once
#include <QPointer>
#include <vector>

#include "platform/sheet_window.h"

class CSheetWindow;
class QWidget;

class CSheetWindowHost : public platform::SheetWindowHost {
public:
    CSheetWindowHost();
    ~CSheetWindowHost() override;
    CSheetWindowHost(const CSheetWindowHost&) = delete;
    CSheetWindowHost& operator=(const CSheetWindowHost&) = delete;

    // The window of a handle that the bridge gave (GetSafeWnd), through the installed host;
    // nullptr for anything else.
    static CSheetWindow* WindowOf(void* handle);
    // The open windows, oldest first.
    std::vector<CSheetWindow*> Windows() const;
    // A window the program shows while a modal dialog holds the rest of the program (a wizard,
    // a prompt) must take input and stand in front of it: it is lent to the dialog as a window of
    // the dialog's own, inside the screen, until the dialog hides. Nothing without a dialog.
    static void LendTo(CSheetWindow& window, QWidget* dialog);

    void* OpenWindow(platform::SheetWindowSource& source, const std::string& title) override;
    void CloseWindow(void* window) override;
    int ShowWindow(void* window, int showCommand) override;
    bool IsWindowVisible(void* window) override;
    void SetFeatures(void* window, unsigned features) override;
    bool IsEditing(void* window) override;
    void WorkbookChanged(void* window) override;
    // Every visible window lent to the dialog (a prompt over them).
    void LendVisibleWindowsTo(void* dialog) override;

private:
    CSheetWindow* Find(void* handle) const;
    // The window's own place on the screen: all of it inside the available area.
    static void FitOnScreen(CSheetWindow& window, const QWidget* near);

    std::vector<CSheetWindow*> m_windows;
    // Closed windows waiting for the event loop to delete them.
    std::vector<QPointer<CSheetWindow>> m_closed;
};
