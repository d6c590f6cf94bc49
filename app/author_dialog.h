// CAuthorDialog: the HMI password question of Run. One row per HMI that an active linkage uses
// and may connect to; OK connects each and logs in with its password, and closes only when all
// of them accepted. Under /Autorun the stored passwords are filled in and OK pressed at once.
// QtRunQuestions puts it and the prompt pop-up behind run control's questions.
#pragma once
#include <QDialog>
#include <string>
#include <vector>

#include "run/run_interfaces.h"

class CCRpc;
class CHmi;
class CTelviumApp;
class QCheckBox;
class QLineEdit;
class QTableWidget;

class CAuthorDialog : public QDialog {
    Q_OBJECT
public:
    CAuthorDialog(CTelviumApp& app, QWidget* parent = nullptr);

    int RowCount() const { return static_cast<int>(m_rows.size()); }
    // The row's password, or null past the last row.
    const std::string* GetRowPassword(int row) const;
    void SetRowPassword(int row, const std::string& text);
    void CopyFirstPassword();
    void CloseAllHmis();
    QCheckBox* SamePasswordBox() const { return m_same; }
    QTableWidget* Grid() const { return m_grid; }
    // Connects and logs in every row; true when all did (the dialog is then accepted).
    bool TryOk();
    // The same-password tick, remembered from one opening to the next in this program run.
    static bool SamePasswordFlag();
    static void SetSamePasswordFlag(bool flag);

protected:
    void accept() override;

private:
    struct Row {
        std::string linkage;
        std::string hmi;
        std::string password;
        QLineEdit* editor = nullptr;
    };
    void OnPasswordEdited(int row, const QString& text);
    void OnSamePassword(bool ticked);

    CTelviumApp& m_app;
    QTableWidget* m_grid = nullptr;
    QCheckBox* m_same = nullptr;
    std::vector<Row> m_rows;
    bool m_filling = false;
};

// Run control's questions through the program's dialogs.
class QtRunQuestions : public RunQuestions {
public:
    QtRunQuestions(CTelviumApp& app, QWidget* parent) : m_app(app), m_parent(parent) {}
    bool AskHmiPasswords(const std::vector<CHmi*>& hmis) override;
    // The prompt pop-up; a repeated prompt (`again`) shows its text in dark red.
    int ShowPromptPopup(const std::string& title, const std::string& text, bool again) override;
    // The recipe file converter over the CSV files of every recipe linkage of the project.
    bool ShowRecipeTranslation(CCRpc& linkage) override;

private:
    CTelviumApp& m_app;
    QWidget* m_parent;
};
