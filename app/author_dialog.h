// CAuthorDialog: the HMI password question of Run, over its model (run/author_model.h). OK
// connects each row's HMI and logs in with the password the row shows, and closes only when all
// of them accepted. Under /Autorun the stored passwords are filled in and OK pressed at once.
// QtRunQuestions puts it and the prompt pop-up behind run control's questions.
#pragma once
#include <QDialog>
#include <string>
#include <vector>

#include "run/author_model.h"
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

    int RowCount() const { return m_model.RowCount(); }
    // The row's password, as shown and sent; null past the last row.
    const std::string* GetRowPassword(int row) const;
    // Types into the row's field as the user does.
    void SetRowPassword(int row, const std::string& text);
    QLineEdit* PasswordEdit(int row) const;
    void CloseAllHmis();
    QCheckBox* SamePasswordBox() const { return m_same; }
    QTableWidget* Grid() const { return m_grid; }
    // Connects and logs in every row; true when all did (the dialog is then accepted).
    bool TryOk();

protected:
    void accept() override;

private:
    void OnPasswordEdited(int row, const QString& text);
    void OnSamePassword(bool ticked);
    // The fields as the model holds them.
    void ShowRows();

    CTelviumApp& m_app;
    AuthorModel m_model;
    QTableWidget* m_grid = nullptr;
    QCheckBox* m_same = nullptr;
    std::vector<QLineEdit*> m_editors;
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
