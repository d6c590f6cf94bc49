/*
 * Builds a wizard that sets up one new logging linkage, database or Excel, and adds it to the
 * project at the end. The constructor makes the steps in order and gives m_model a set of hooks
 * for each; the buttons ask the model to move, and the hooks of the hub pages load a page when it
 * is shown and validate and store it when it is left. The pages work on the scratch linkage, while
 * m_linkageName carries the checked name until OnFinish passes both to AddLinkage.
 */
#include "ui/pages/logging_wizard_dialog.h"

#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "linkage/project.h"
#include "linkages/database/db_rpc.h"
#include "linkages/excel/xl_rpc.h"
#include "platform/folders.h"
#include "platform/ui_hooks.h"
#include "ui/pages/address_tab_page.h"
#include "ui/pages/condition_tab_page.h"
#include "ui/pages/node_tab_page.h"
#include "ui/pages/odbc_setting_tab_page.h"
#include "ui/pages/output_tab_page.h"
#include "ui/pages/page_host.h"
#include "ui/pages/xl_setting_tab_page.h"

namespace {

constexpr int kOpenDatabaseFailText = 150;

QLabel* Heading(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSize(font.pointSize() + 4);
    label->setFont(font);
    return label;
}

// The column a step's controls go into, with the step's picture at its left when it has one.
QVBoxLayout* StepColumn(QWidget* step, const QPixmap& picture)
{
    auto* row = new QHBoxLayout(step);
    if (!picture.isNull()) {
        auto* label = new QLabel(step);
        label->setObjectName(QStringLiteral("wizardPicture"));
        label->setPixmap(picture);
        row->addWidget(label, 0, Qt::AlignTop);
    }
    auto* column = new QVBoxLayout;
    row->addLayout(column, 1);
    return column;
}

const char* StepHeading(HubPageId page)
{
    switch (page) {
    case HubPageId::kDatabaseSettings: return "Data Source";
    case HubPageId::kExcelSettings: return "Template and Used Range";
    case HubPageId::kAddress: return "Memory Setting";
    case HubPageId::kCondition: return "Circumstance";
    case HubPageId::kOutput: return "Log Setting";
    default: return "";
    }
}

} // namespace

// A step's hooks as the dialog gives them.
class CLoggingWizardDialog::Step : public WizardPageHooks {
public:
    // An empty hook raises no objection: the move or the cancel goes ahead. A next or back hook
    // that returns false becomes WizardModel::kStay, and true becomes 1, so a step sets only the
    // hooks where it has something to load, store or ask.
    std::function<void()> shown;
    std::function<bool()> next;
    std::function<bool()> back;
    std::function<bool()> queryCancel;

    void OnSetActive() override
    {
        if (shown)
            shown();
    }
    int OnWizardNext() override { return !next || next() ? 1 : WizardModel::kStay; }
    int OnWizardBack() override { return !back || back() ? 1 : WizardModel::kStay; }
    bool OnQueryCancel() override { return !queryCancel || queryCancel(); }
};

// Every step is built here, before the first one shows. m_widgets and m_stepTab grow together and
// must keep the same length and order, because the hooks are set up by walking both with one
// index. An m_stepTab entry is the step's tab in the hub's plan, or -1 for Welcome, Linkage and
// the template step.
CLoggingWizardDialog::CLoggingWizardDialog(PageHost& host, CProject& project, CCRpc& scratch, QWidget* parent)
    : QDialog(parent), m_host(host), m_project(project), m_scratch(scratch), m_kind(scratch.GetKind())
{
    setWindowTitle(QStringLiteral("Wizard - Logging"));
    const bool database = m_kind == kLinkageDatabase;
    if (auto* workbook = dynamic_cast<CXLRpc*>(&scratch))
        LogSettingStep::SetDefaults(
            *workbook, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString());
    m_stack = new QStackedWidget(this);

    // Welcome.
    auto* welcome = new QWidget(m_stack);
    auto* welcomeLayout = StepColumn(welcome, host.WizardPicture(WizardPictureId::kWelcome, database));
    welcomeLayout->addWidget(Heading(database ? QStringLiteral("Welcome to the ODBC Logging Wizard")
                                              : QStringLiteral("Welcome to the Excel Logging Wizard"),
                                     welcome));
    auto* welcomeText = new QLabel(database ? QStringLiteral("This wizard helps you how to logging data from HMI to Database.")
                                            : QStringLiteral("This wizard helps you how to logging data from HMI to Excel."),
                                   welcome);
    welcomeText->setWordWrap(true);
    welcomeLayout->addWidget(welcomeText);
    welcomeLayout->addStretch(1);
    welcomeLayout->addWidget(new QLabel(QStringLiteral("To continue, click Next."), welcome));
    m_widgets.push_back(welcome);
    m_stepTab.push_back(-1);

    // Linkage: the name and the HMIs.
    auto* linkage = new QWidget(m_stack);
    auto* linkageLayout = StepColumn(linkage, host.WizardPicture(WizardPictureId::kLinkage, database));
    linkageLayout->addWidget(Heading(QStringLiteral("Linkage"), linkage));
    auto* explanation = new QLabel(QStringLiteral("Telvium will need some information such as communication setting, symbol etc "
                                                  "...\n\nAnd Linkage will help you how to link original project information"),
                                   linkage);
    explanation->setWordWrap(true);
    linkageLayout->addWidget(explanation);
    m_name = new QLineEdit(linkage);
    m_name->setMaxLength(LoggingWizardNames::kNameMax);
    m_name->setText(QString::fromStdString(LoggingWizardNames::ProposedName(
        project, std::string(database ? CDBRpc::kDefaultLinkageName : std::string_view("Excel")))));
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("Llinakge name"), linkage));
    nameRow->addWidget(m_name, 1);
    linkageLayout->addLayout(nameRow);
    linkageLayout->addWidget(new QLabel(QStringLiteral("Please click the following buttons to access nodes:"), linkage));
    auto* frame = new QFrame(linkage);
    frame->setFrameShape(QFrame::StyledPanel);
    m_node = new CNodeTabPage(host, frame);
    m_node->SetNewLinkage(1);
    m_node->SetLinkage(&scratch);
    // The node page is loaded once, here, because the Linkage step's shown hook only switches the
    // stack. Going back to that step keeps what its controls show instead of reading the linkage
    // again.
    m_node->LoadFromLinkage();
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(3, 3, 3, 3);
    frameLayout->addWidget(m_node);
    linkageLayout->addWidget(frame, 1);
    m_widgets.push_back(linkage);
    m_stepTab.push_back(-1);
    // The template step exists only for Excel and moves the hub pages one step further on. With
    // two hub pages after the node page, m_stepTab reads -1, -1, -1, 1, 2 here and -1, -1, 1, 2
    // for a database, so a tab must be looked up there, not computed from the step's index.
    if (m_kind == kLinkageExcel) {
        m_widgets.push_back(MakeTemplateStep());
        m_stepTab.push_back(-1);
    }

    // The hub's pages after its node page, in the hub's order.
    m_tabs = HubPlan::Tabs(m_kind);
    // Indexed by tab, not by step. Entry 0 is the node page already built into the Linkage step,
    // so the plan must give at least one tab; an entry stays null when its tab gets no wizard
    // step.
    m_pages.assign(m_tabs.size(), nullptr);
    m_pages[0] = m_node;
    for (size_t tab = 1; tab < m_tabs.size(); ++tab) {
        QWidget* widget = nullptr;
        HubPage* page = nullptr;
        switch (m_tabs[tab].page) {
        case HubPageId::kDatabaseSettings: {
            auto* settings = new CODBCSettingTabPage(host, m_stack);
            widget = settings;
            page = settings;
            break;
        }
        case HubPageId::kExcelSettings: {
            auto* settings = new CXLSettingTabPage(host, m_stack);
            settings->SetSheetsFollowTemplate(true);
            m_xlSettings = settings;
            widget = settings;
            page = settings;
            break;
        }
        case HubPageId::kAddress: {
            auto* address = new CAddressTabPage(host, m_stack);
            widget = address;
            page = address;
            break;
        }
        case HubPageId::kCondition: {
            auto* condition = new CConditionTabPage(host, m_stack);
            widget = condition;
            page = condition;
            break;
        }
        case HubPageId::kOutput: {
            auto* output = new COutputTabPage(host, m_stack);
            widget = output;
            page = output;
            break;
        }
        default:
            // The SQL browser has nothing to set up before the linkage runs.
            break;
        }
        // This leaves the for loop, not just the switch: the first tab without a wizard page ends
        // the building, and tabs after it get no step either.
        if (!page)
            break;
        page->SetLinkage(&scratch);
        m_pages[tab] = page;
        // The page under a heading that says which step this is.
        auto* step = new QWidget(m_stack);
        QPixmap picture;
        if (m_tabs[tab].page == HubPageId::kDatabaseSettings)
            picture = host.WizardPicture(WizardPictureId::kDataSource, database);
        else if (m_tabs[tab].page == HubPageId::kExcelSettings)
            picture = host.WizardPicture(WizardPictureId::kUsedRange, database);
        else if (m_tabs[tab].page == HubPageId::kAddress)
            picture = host.WizardPicture(WizardPictureId::kMemory, database);
        else if (m_tabs[tab].page == HubPageId::kCondition)
            picture = host.WizardPicture(WizardPictureId::kCircumstance, database);
        else if (m_tabs[tab].page == HubPageId::kOutput)
            picture = host.WizardPicture(WizardPictureId::kLogSetting, database);
        auto* stepLayout = StepColumn(step, picture);
        stepLayout->addWidget(Heading(QString::fromLatin1(StepHeading(m_tabs[tab].page)), step));
        widget->setParent(step);
        stepLayout->addWidget(widget, 1);
        m_widgets.push_back(step);
        m_stepTab.push_back(static_cast<int>(tab));
    }
    // The stack takes the widgets in m_widgets order and the model gets its hooks in the same
    // order below, so one index means the same step in m_stack, m_stepTab and m_steps. The
    // setCurrentIndex calls in the hooks rely on it.
    for (QWidget* widget : m_widgets)
        m_stack->addWidget(widget);

    for (size_t i = 0; i < m_widgets.size(); ++i) {
        auto step = std::make_unique<Step>();
        const int index = static_cast<int>(i);
        step->shown = [this, index] { m_stack->setCurrentIndex(index); };
        // A step's kind is read from its place and its tab: kLinkageStep itself, a later step
        // without a tab, which is the template step, or a later step with a tab, which is a hub
        // page. Welcome fits none of these, keeps the plain hook above and can be left freely.
        if (index == kLinkageStep) {
            step->next = [this] { return CommitLinkagePage(); };
        } else if (m_stepTab[i] < 0 && index > kLinkageStep) {
            step->shown = [this, index] {
                ShowTemplateChoice();
                m_stack->setCurrentIndex(index);
            };
            step->next = [this] { return CommitTemplateStep(); };
        } else if (index > kLinkageStep) {
            const int tab = m_stepTab[i];
            step->shown = [this, index, tab] {
                LoadHubPage(tab);
                m_stack->setCurrentIndex(index);
            };
            // Leaving either way stores the page, so showing it again loads what it stored.
            step->next = [this, tab] { return CommitHubPage(tab); };
            // A page that fails its checks therefore blocks Back as well as Next.
            step->back = [this, tab] { return CommitHubPage(tab); };
            // Once the workbook wizard's last step was shown, leaving the wizard is asked.
            if (m_kind == kLinkageExcel && m_tabs[static_cast<size_t>(tab)].page == HubPageId::kOutput)
                step->queryCancel = [this] {
                    return LogSettingStep::ConfirmExit(m_host.LoadText(LogSettingStep::kExitQuestionText));
                };
        }
        // The model is given a bare pointer while m_steps owns the object. Moving the unique_ptr
        // leaves the Step at the same address, so the pointer stays good as long as m_steps holds
        // it.
        m_model.AddPage(step.get());
        m_steps.push_back(std::move(step));
    }

    m_back = new QPushButton(QStringLiteral("< Back"), this);
    m_next = new QPushButton(QStringLiteral("Next >"), this);
    m_finish = new QPushButton(QStringLiteral("Finish"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Only the buttons move or end the wizard: Enter in a page's grid must not press one.
    for (QPushButton* button : {m_back, m_next, m_finish, cancel}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    connect(m_back, &QPushButton::clicked, this, [this] { OnBack(); });
    connect(m_next, &QPushButton::clicked, this, [this] { OnNext(); });
    connect(m_finish, &QPushButton::clicked, this, [this] { OnFinish(); });
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_back);
    buttons->addWidget(m_next);
    buttons->addWidget(m_finish);
    buttons->addSpacing(12);
    buttons->addWidget(cancel);
    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_stack, 1);
    layout->addWidget(separator);
    layout->addLayout(buttons);
    resize(860, 560);

    // Start has to follow the last AddPage. Show comes after it because it asks the model which
    // moves are possible, and it needs the three buttons to exist.
    m_model.Start();
    Show();
}

CLoggingWizardDialog::~CLoggingWizardDialog()
{
    // The folder name is set only when CommitTemplateStep made the folder, so this does not remove
    // a path the user typed or picked. With the error_code a failed removal is ignored instead of
    // throwing from the destructor.
    if (!m_newFileFolder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_newFileFolder, ec);
    }
}

// Gives the hub page of a step, or null when the index is out of range or the step has no tab.
// Testing tab > 0 also leaves out the node page in m_pages[0]. In an Excel wizard step 3 has tab 1
// and gives m_pages[1], while step 2, the template step, gives null.
HubPage* CLoggingWizardDialog::PageAt(int step) const
{
    if (step < 0 || step >= static_cast<int>(m_stepTab.size()))
        return nullptr;
    const int tab = m_stepTab[static_cast<size_t>(step)];
    return tab > 0 && tab < static_cast<int>(m_pages.size()) ? m_pages[static_cast<size_t>(tab)] : nullptr;
}

QWidget* CLoggingWizardDialog::MakeTemplateStep()
{
    auto* step = new QWidget(m_stack);
    auto* column = StepColumn(step, m_host.WizardPicture(WizardPictureId::kTemplate, false));
    column->addWidget(Heading(QStringLiteral("Excel Template Designed"), step));
    for (const char* text : {"Template Designed will provide a method to help you easy build a  sheet in Excel",
                             "Please select the following options to decide how to design a template"}) {
        auto* label = new QLabel(QString::fromLatin1(text), step);
        label->setWordWrap(true);
        column->addWidget(label);
    }
    m_newFile = new QRadioButton(QStringLiteral("Create a new Excel file."), step);
    column->addWidget(m_newFile);
    auto* nameRow = new QHBoxLayout;
    nameRow->addSpacing(20);
    nameRow->addWidget(new QLabel(QStringLiteral("Excel File Name"), step));
    m_newFileName = new QLineEdit(QString::fromLatin1(TemplateStep::kDefaultName), step);
    m_newFileName->setMaxLength(TemplateStep::kNameMax);
    nameRow->addWidget(m_newFileName, 1);
    column->addLayout(nameRow);
    m_existingFile = new QRadioButton(QStringLiteral("Select a exist  Excel file from stroed media."), step);
    column->addWidget(m_existingFile);
    auto* fileRow = new QHBoxLayout;
    fileRow->addSpacing(20);
    m_existingPath = new QLineEdit(step);
    m_existingPath->setMaxLength(TemplateStep::kPathMax);
    fileRow->addWidget(m_existingPath, 1);
    m_browseExisting = new QPushButton(QStringLiteral("..."), step);
    m_browseExisting->setFixedWidth(28);
    fileRow->addWidget(m_browseExisting);
    column->addLayout(fileRow);
    column->addStretch(1);
    column->addWidget(new QLabel(QStringLiteral("To continue, click Next."), step));

    // One connection covers both choices: radio buttons under the same parent exclude each other,
    // so picking the existing file unchecks m_newFile and this runs with false.
    connect(m_newFile, &QRadioButton::toggled, this, [this](bool on) {
        m_template.newFile = on;
        ShowTemplateChoice();
    });
    connect(m_browseExisting, &QPushButton::clicked, this, [this] {
        if (!m_host.Dialogs().chooseWorkbook)
            return;
        const std::string chosen = m_host.Dialogs().chooseWorkbook(this, m_existingPath->text().toStdString());
        if (!chosen.empty())
            m_existingPath->setText(QString::fromStdString(chosen));
    });
    return step;
}

void CLoggingWizardDialog::ShowTemplateChoice()
{
    // The blockers are needed because setChecked emits toggled, and the handler of m_newFile would
    // write m_template.newFile and call this function again while it is still setting the
    // controls.
    const QSignalBlocker blockNew(m_newFile), blockExisting(m_existingFile);
    m_newFile->setChecked(m_template.newFile);
    m_existingFile->setChecked(!m_template.newFile);
    m_newFileName->setEnabled(m_template.newFile);
    m_existingPath->setEnabled(!m_template.newFile);
    m_browseExisting->setEnabled(!m_template.newFile);
}

bool CLoggingWizardDialog::CommitTemplateStep()
{
    m_template.newFile = m_newFile->isChecked();
    m_template.name = m_newFileName->text().toStdString();
    m_template.path = m_existingPath->text().toStdString();
    if (const int refused = m_template.Check()) {
        platform::Ui().ShowMessage(m_host.LoadText(refused), "Error", platform::kMbIconError);
        (m_template.newFile ? m_newFileName : m_existingPath)->setFocus();
        return false;
    }
    if (!m_xlSettings)
        return false;
    // The range step's sheets follow the template: they are the linkage's from here on.
    m_xlSettings->Load(true);
    bool kept = false;
    if (m_template.newFile) {
        // The new workbook is kept under its name while the wizard is open, so the step taken
        // again goes on from the layout made before.
        if (m_newFileFolder.empty()) {
            std::string folder = (platform::PrivateTempFolder() / "NewFileXXXXXX").string();
            // mkdtemp writes the name it chose over the six X's in folder's own buffer, so folder
            // holds the real path afterwards. If no folder can be made, m_newFileFolder stays
            // empty, NewTemplate gets an empty path, and a later commit tries again.
            if (!platform::PrivateTempFolder().empty() && ::mkdtemp(folder.data()))
                m_newFileFolder = folder;
        }
        kept = m_xlSettings->NewTemplate(m_newFileFolder.empty() ? std::string()
                                                                 : m_template.NewFilePath(m_newFileFolder).string());
    } else {
        // The user's file is read and checked into the linkage's own copy, then laid out, and
        // the layout written back to the user's file.
        kept = m_xlSettings->TakeTemplate(m_template.path) && m_xlSettings->EditUserTemplate();
    }
    m_xlSettings->Store();
    return kept;
}

QWidget* CLoggingWizardDialog::StepWidget(int step) const
{
    return step >= 0 && step < static_cast<int>(m_widgets.size()) ? m_widgets[static_cast<size_t>(step)] : nullptr;
}

void CLoggingWizardDialog::Show()
{
    m_back->setEnabled(m_model.CanBack());
    m_next->setEnabled(m_model.CanNext());
    m_finish->setEnabled(m_model.CanFinish());
}

// Checks the name, then the nodes, and stores nothing until both pass. The nodes go into the
// scratch linkage, while the name waits in m_linkageName for OnFinish. Returning false keeps the
// wizard on this step.
bool CLoggingWizardDialog::CommitLinkagePage()
{
    const std::string name = m_name->text().toStdString();
    if (!LoggingWizardNames::CheckName(m_project, name, m_host.LoadText(LoggingWizardNames::kDuplicateNameText))) {
        m_name->setFocus();
        return false;
    }
    if (m_node->Validate() != 1)
        return false;
    m_node->Store();
    m_linkageName = name;
    return true;
}

// Validates a hub page and stores it as the hub's plan says, for Next and Back alike.
// HubPlan::IsValid judges the result of Validate together with the page's id, so do not replace it
// with a plain comparison.
bool CLoggingWizardDialog::CommitHubPage(int tab)
{
    HubPage* page = m_pages[static_cast<size_t>(tab)];
    const HubPageId id = m_tabs[static_cast<size_t>(tab)].page;
    if (!HubPlan::IsValid(id, page->Validate()))
        return false;
    // Only the plan's entries for this page are carried out; entries for other pages are passed
    // over. A page the list does not name is left unstored, and the step can still be left.
    for (const HubPlan::StoreStep& step : HubPlan::CommitOf(m_kind, tab).store)
        if (step.page == id) {
            if (step.kind == HubPlan::StoreKind::kScan)
                page->StoreScan();
            else
                page->Store();
        }
    return true;
}

// The table columns are loaded before the page that offers them. The cast gives null for a
// workbook linkage, and that case and a data source with no tables chosen both skip the query. If
// loading the columns fails, the user is warned and the page is loaded all the same.
void CLoggingWizardDialog::LoadHubPage(int tab)
{
    const HubPageId id = m_tabs[static_cast<size_t>(tab)].page;
    // The address and condition pages offer the columns of the tables the data-source page chose.
    if (id == HubPageId::kAddress || id == HubPageId::kCondition)
        if (auto* database = dynamic_cast<CDBRpc*>(&m_scratch); database && database->GetTablesetCount() > 0)
            if (database->LoadTableColumns(m_host.DatabaseWait()) == 0)
                platform::Ui().ShowMessage(m_host.LoadText(kOpenDatabaseFailText), "Warning", platform::kMbIconWarning);
    bool refresh = false;
    for (const HubPlan::LoadStep& step : HubPlan::BuildLoads(m_kind))
        if (step.page == id)
            refresh = step.refresh;
    m_pages[static_cast<size_t>(tab)]->Load(refresh);
}

bool CLoggingWizardDialog::OnNext()
{
    const bool moved = m_model.Next();
    Show();
    return moved;
}

bool CLoggingWizardDialog::OnBack()
{
    const bool moved = m_model.Back();
    Show();
    return moved;
}

bool CLoggingWizardDialog::OnFinish()
{
    // m_added is set once the linkage is in the project, so a repeated call reports success
    // without adding it again.
    if (m_added)
        return true;
    if (!m_model.Finish()) {
        Show();
        return false;
    }
    // The scratch linkage goes into the project under the name CommitLinkagePage checked. When
    // adding fails, m_added stays false and the dialog stays open.
    m_added = LoggingWizardNames::AddLinkage(m_project, m_scratch, m_linkageName);
    if (!m_added)
        return false;
    QDialog::accept();
    return true;
}

bool CLoggingWizardDialog::OnCancel()
{
    if (!m_model.Cancel())
        return false;
    // The base class must be named: this dialog's own reject calls OnCancel, so a plain reject()
    // would recurse without end.
    QDialog::reject();
    return true;
}

// QDialog calls this when its window is closed, so the title bar's close button takes the same
// path as Cancel, and a step that refuses the cancel keeps the dialog open there too.
void CLoggingWizardDialog::reject()
{
    OnCancel();
}

void CLoggingWizardDialog::keyPressEvent(QKeyEvent* event)
{
    // Enter and Escape do nothing in a wizard; Tab still moves the focus.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
        // Accepting ends the event here. Passed on to QDialog, Escape would call reject and could
        // end the wizard, and Enter could press a default button.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
