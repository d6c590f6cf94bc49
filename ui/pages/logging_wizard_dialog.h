// CLoggingWizardDialog ("Wizard - Logging"): the workbook and database logging wizards. The
// pages are the hub's own pages in the hub's order, after a welcome page, the linkage page
// (the linkage's name and, on the embedded node page, its HMIs) and, for a workbook, the
// template step (a new workbook or one of the user's, laid out in the sheet window). Every page edits the scratch
// linkage; Finish adds a copy of it to the project, Cancel leaves the project as it was. The
// frame's rules are WizardModel's.
#pragma once
#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "ui/pages/hub_model.h"
#include "ui/pages/wizard_model.h"

class CCRpc;
class CNodeTabPage;
class CProject;
class PageHost;
class QLineEdit;
class QPushButton;
class QRadioButton;
class CXLSettingTabPage;
class QStackedWidget;

class CLoggingWizardDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWelcomeStep = 0;
    static constexpr int kLinkageStep = 1;
    // The workbook wizard's template step; its hub pages follow it.
    static constexpr int kTemplateStep = 2;

    // `scratch` (a workbook or database logging linkage, not owned) lives while the dialog does.
    CLoggingWizardDialog(PageHost& host, CProject& project, CCRpc& scratch, QWidget* parent = nullptr);
    ~CLoggingWizardDialog() override;

    // The buttons; each gives whether it did what it says (a refusing page was shown its message).
    bool OnNext();
    bool OnBack();
    bool OnFinish();
    bool OnCancel();
    // The linkage Finish added, or null.
    CCRpc* Added() const { return m_added; }

    const WizardModel& Model() const { return m_model; }
    int StepCount() const { return m_model.PageCount(); }
    // The hub page of a step after the linkage page (null for the first two and the template step).
    HubPage* PageAt(int step) const;
    // The workbook wizard's template step: the two choices, the new workbook's name and the
    // user's file with its browse button (null in the database wizard).
    QRadioButton* NewFileRadio() const { return m_newFile; }
    QRadioButton* ExistingFileRadio() const { return m_existingFile; }
    QLineEdit* NewFileNameEdit() const { return m_newFileName; }
    QLineEdit* ExistingFileEdit() const { return m_existingPath; }
    QPushButton* ExistingFileBrowseButton() const { return m_browseExisting; }
    QWidget* StepWidget(int step) const;
    QLineEdit* NameEdit() const { return m_name; }
    CNodeTabPage* NodePage() const { return m_node; }
    QPushButton* BackButton() const { return m_back; }
    QPushButton* NextButton() const { return m_next; }
    QPushButton* FinishButton() const { return m_finish; }

protected:
    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    class Step;
    void Show();
    bool CommitLinkagePage();
    QWidget* MakeTemplateStep();
    void ShowTemplateChoice();
    // The template step's Next: checked, then the workbook laid out and kept as the template.
    bool CommitTemplateStep();
    bool CommitHubPage(int tab);
    void LoadHubPage(int tab);

    PageHost& m_host;
    CProject& m_project;
    CCRpc& m_scratch;
    int m_kind = 0;
    WizardModel m_model;
    std::vector<std::unique_ptr<Step>> m_steps;
    std::vector<QWidget*> m_widgets;
    // Tab n of the hub is step n + 1 (tab 0, the node page, lives on the linkage page).
    std::vector<HubPlan::Tab> m_tabs;
    std::vector<HubPage*> m_pages;
    // The hub tab of each step; -1 for the welcome, linkage and template steps.
    std::vector<int> m_stepTab;
    TemplateStep m_template;
    // Where the new workbook is kept while the wizard is open; removed with the wizard.
    std::string m_newFileFolder;
    CXLSettingTabPage* m_xlSettings = nullptr;
    QRadioButton* m_newFile = nullptr;
    QRadioButton* m_existingFile = nullptr;
    QLineEdit* m_newFileName = nullptr;
    QLineEdit* m_existingPath = nullptr;
    QPushButton* m_browseExisting = nullptr;
    std::string m_linkageName;
    CCRpc* m_added = nullptr;
    QStackedWidget* m_stack = nullptr;
    QLineEdit* m_name = nullptr;
    CNodeTabPage* m_node = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_finish = nullptr;
};
