// CSheetWindowHost: the program's side of the spreadsheet bridge's windows. Made once at
// start-up (and by tests that want windows), it installs itself as the sheet window host and
// makes a CSheetWindow for each workbook the bridge attaches. It owns the windows; when it goes
// first, each window's workbook is told and stays attached without a window.
#pragma once
#include <QPointer>
#include <vector>

#include "platform/sheet_window.h"

class CSheetWindow;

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

    void* OpenWindow(platform::SheetWindowSource& source, const std::string& title) override;
    void CloseWindow(void* window) override;
    int ShowWindow(void* window, int showCommand) override;
    bool IsWindowVisible(void* window) override;
    void SetFeatures(void* window, unsigned features) override;
    bool IsEditing(void* window) override;
    void WorkbookChanged(void* window) override;

private:
    CSheetWindow* Find(void* handle) const;

    std::vector<CSheetWindow*> m_windows;
    // Closed windows waiting for the event loop to delete them.
    std::vector<QPointer<CSheetWindow>> m_closed;
};
