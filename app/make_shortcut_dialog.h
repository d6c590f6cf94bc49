// CMakeShortcutDialog: "Make Runtime Shortcut". The shortcut's name, where it goes (the
// autostart folder, so the project runs when the session starts, or the desktop), Install,
// Uninstall, and the log-in password of every HMI the active linkages use, which Install stores
// for the unattended start. MakeShortcutModel does the work.
#pragma once
#include <QDialog>

#include "run/make_shortcut.h"

class CGridCtrl;
class CTelviumApp;
class QLineEdit;
class QPushButton;
class QRadioButton;
struct GridNotification;

class CMakeShortcutDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kPasswordColumn = 3;

    explicit CMakeShortcutDialog(CTelviumApp& app, QWidget* parent = nullptr);
    ~CMakeShortcutDialog() override;

    // The buttons' work; 1 when an entry was written / removed.
    int OnInstall();
    int OnUninstall();

    MakeShortcutModel& Model() { return m_model; }
    QLineEdit* NameEdit() const { return m_name; }
    QRadioButton* StartupOption() const { return m_startup; }
    QRadioButton* DesktopOption() const { return m_desktop; }
    QPushButton* InstallButton() const { return m_install; }
    QPushButton* UninstallButton() const { return m_uninstall; }
    CGridCtrl* PasswordGrid() const { return m_grid; }
    // Types a row's password as the grid's editor would.
    void SetRowPassword(int row, const std::string& text);

private:
    // The name, the place and the typed passwords into the model.
    void Collect();
    void OnGridNotify(const GridNotification& message);

    MakeShortcutModel m_model;
    QLineEdit* m_name = nullptr;
    QRadioButton* m_startup = nullptr;
    QRadioButton* m_desktop = nullptr;
    QPushButton* m_install = nullptr;
    QPushButton* m_uninstall = nullptr;
    CGridCtrl* m_grid = nullptr;
};
