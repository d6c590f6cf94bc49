/*
 * Builds the tab's controls and moves their contents to and from the linkage through
 * OutputPageModel. SetLinkage chooses the linkage, Load fills the controls from it, and Collect
 * reads them back for both Validate and Store. Store does not validate, so Validate has to return
 * 1 first, as the Enter key's handler makes sure. User edits mark the linkage as modified through
 * MarkModified, which m_filling silences while Load sets the controls.
 */
#include "ui/pages/output_tab_page.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include "linkages/excel/xl_rpc.h"
#include "platform/ui_hooks.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/controls/group_xp.h"
#include "ui/pages/auto_save_dialogs.h"
#include "ui/pages/page_host.h"
#include "ui/pages/page_parts.h"

namespace {

// Red sits in the lowest byte: 0xE2D4C0 is C0 = 192 red, D4 = 212 green and E2 = 226 blue.
constexpr GridColor kCaptionBlue = 0xE2D4C0;   // RGB 192, 212, 226
constexpr GridColor kBodyYellow = 0xDCFFFF;    // RGB 255, 255, 220
constexpr GridColor kOutputYellow = 0xD2FFFF;  // RGB 255, 255, 210
// The order here is shared by kColumnSpecs and by the texts array in Load, so a new column has to
// go into all three at the same place.
enum Column { kColNumber, kColHmi, kColDefault, kColumns };

const GridColumnSpec kColumnSpecs[kColumns] = {
    {"No", 40, GRIDCELL_ROWHEADER}, {"HMI", 80, GRIDCELL_TEXT}, {"Default Value", 250, GRIDCELL_EDIT}};

// The group is made without a parent; adding it to the page's layout hands it to the page, which
// then deletes it.
CGroupXP* Group(const QString& caption, GridColor body)
{
    auto* group = new CGroupXP(caption);
    group->SetCaptionBackColor(kCaptionBlue);
    group->SetBodyBackColor(body);
    return group;
}

} // namespace

COutputTabPage::COutputTabPage(PageHost& host, QWidget* parent) : QWidget(parent), m_host(host)
{
    setObjectName(QStringLiteral("OutputPage"));
    auto* column = new QVBoxLayout(this);

    CGroupXP* output = Group(QStringLiteral("Output File"), kOutputYellow);
    auto* outputGrid = new QGridLayout(output);
    outputGrid->setContentsMargins(10, 26, 10, 8);
    outputGrid->addWidget(new QLabel(QStringLiteral("Location")), 0, 0);
    m_location = new QLineEdit;
    m_location->setMaxLength(OutputPageModel::kMaxLocationLength);
    outputGrid->addWidget(m_location, 0, 1);
    m_browse = new QPushButton(QStringLiteral("..."));
    m_browse->setFixedWidth(28);
    outputGrid->addWidget(m_browse, 0, 2);
    outputGrid->addWidget(new QLabel(QStringLiteral("Report File Name")), 1, 0);
    m_reportName = new QLineEdit;
    m_reportName->setMaxLength(OutputPageModel::kMaxReportNameLength);
    outputGrid->addWidget(m_reportName, 1, 1);
    column->addWidget(output);

    CGroupXP* saves = Group(QStringLiteral(" Auto Save & Record"), kBodyYellow);
    auto* savesGrid = new QGridLayout(saves);
    savesGrid->setContentsMargins(10, 26, 10, 8);
    m_saveTabs = new QTabWidget;
    m_period = new CAutoSavePeriodDlg;
    m_fixed = new CAutoSaveFixedDlg;
    m_saveTabs->addTab(m_period, QStringLiteral("Period"));
    m_saveTabs->addTab(m_fixed, QStringLiteral("Fixed"));
    // The tabs span rows 0 to 4 of the left column, beside the three check boxes, the note and the
    // clear button.
    savesGrid->addWidget(m_saveTabs, 0, 0, 5, 1);
    m_overwrite = new QCheckBox(QStringLiteral("Overwrite the file when saving"));
    m_powerOff = new QCheckBox(QStringLiteral("Auto Save when power off"));
    m_follow = new QCheckBox(QStringLiteral("Follow the last stop logging position"));
    savesGrid->addWidget(m_overwrite, 0, 1);
    savesGrid->addWidget(m_powerOff, 1, 1);
    savesGrid->addWidget(m_follow, 2, 1);
    auto* note = new QLabel(QStringLiteral("If either of the above check boxes is checked, the history records will be "
                                           "memorized. You can press the right button to clear the history records."));
    note->setWordWrap(true);
    savesGrid->addWidget(note, 3, 1);
    m_clear = new QPushButton(style()->standardIcon(QStyle::SP_DialogResetButton), QStringLiteral("Clear History Record"));
    savesGrid->addWidget(m_clear, 4, 1, Qt::AlignRight);
    savesGrid->setColumnStretch(1, 1);
    column->addWidget(saves);

    CGroupXP* others = Group(QStringLiteral("Others"), kBodyYellow);
    auto* othersColumn = new QVBoxLayout(others);
    othersColumn->setContentsMargins(10, 26, 10, 8);
    othersColumn->addWidget(new QLabel(QStringLiteral("Please specific the cell default  value when the desired hmi is disabled.")));
    m_grid = new CGridCtrl;
    SetGridColumns(*m_grid, kColumnSpecs);
    othersColumn->addWidget(m_grid, 1);
    column->addWidget(others, 1);

    connect(m_browse, &QPushButton::clicked, this, &COutputTabPage::OnBrowseFolder);
    connect(m_clear, &QPushButton::clicked, this, &COutputTabPage::OnClearHistory);
    // textEdited comes only from the user's typing, not from setText, so code that sets a text on
    // the user's behalf must call MarkModified itself.
    for (QLineEdit* edit : {m_location, m_reportName})
        connect(edit, &QLineEdit::textEdited, this, [this] { MarkModified(); });
    // clicked likewise stays silent when Load calls setChecked.
    for (QCheckBox* check : {m_overwrite, m_powerOff, m_follow})
        connect(check, &QCheckBox::clicked, this, [this] { MarkModified(); });
    connect(m_grid, &CGridCtrl::gridNotify, this, [this](const GridNotification& message) {
        // Other grid notifications leave the linkage unmarked.
        if (message.message == GRID_WM_TEXTCHANGED)
            MarkModified();
    });
}

void COutputTabPage::MarkModified()
{
    // Filling the controls is not an edit, and without a linkage there is nothing to mark.
    if (m_filling || !m_model.Linkage())
        return;
    m_model.Linkage()->SetModified(1);
    m_host.RefreshMenuBar();
}

void COutputTabPage::SetLinkage(CCRpc* linkage)
{
    // A linkage of another kind, or null, becomes null here; Load and Store then do nothing and
    // Validate passes. The controls are not refilled until Load is called.
    auto* xl = dynamic_cast<CXLRpc*>(linkage);
    m_model.SetLinkage(xl);
    m_period->SetLinkage(xl);
    m_fixed->SetLinkage(xl);
}

void COutputTabPage::Load(bool /*refresh*/)
{
    if (!m_model.Linkage())
        return;
    // Taken before any control is set, so that the flag can be put back at the end and merely
    // opening the page does not make the linkage look changed.
    const int modified = m_model.Linkage()->IsModified();
    m_filling = true;
    const OutputValues v = m_model.Load();
    m_period->EnableAutoSave(v.autoSave);
    m_fixed->EnableAutoSave(v.fixedAutoSave);
    m_location->setText(QString::fromStdString(v.location));
    m_reportName->setText(QString::fromStdString(v.reportName));
    m_follow->setChecked(v.followLastPosition);
    m_powerOff->setChecked(v.saveAtPowerOff);
    m_overwrite->setChecked(v.overwrite);
    m_period->SetDay(v.period.day);
    m_period->SetHour(v.period.hour);
    m_period->SetMinute(v.period.minute);
    m_period->SetSecond(v.period.second);
    m_fixed->SetHour(v.fixed.hour);
    m_fixed->SetMinute(v.fixed.minute);
    m_fixed->SetSecond(v.fixed.second);
    // The rows are rebuilt from nothing, so a repeated Load does not add the HMIs twice.
    m_grid->DeleteAllRows();
    for (size_t i = 0; i < v.defaults.size(); ++i) {
        m_grid->AppendRow();
        const int row = static_cast<int>(i);
        // Row numbers are shown from 1, so grid row 0 reads "1".
        const std::string texts[kColumns] = {std::to_string(i + 1), v.defaults[i].first, v.defaults[i].second};
        for (int c = 0; c < kColumns; ++c) {
            // The cell is copied, given its text and written back, which keeps its other
            // attributes. Mind the argument order: GetCell takes the row first, SetCell the column
            // first.
            GRIDCELL cell = *m_grid->GetCell(row, c);
            cell.text = texts[c];
            m_grid->SetCell(c, row, cell);
        }
    }
    m_grid->FitColumns();
    m_filling = false;
    // The auto-save dialogs mark the linkage as their fields are set.
    m_model.Linkage()->SetModified(modified);
}

OutputValues COutputTabPage::Collect() const
{
    OutputValues v;
    v.location = m_location->text().toStdString();
    v.reportName = m_reportName->text().toStdString();
    v.autoSave = m_period->IsAutoSaveEnabled();
    v.period = m_period->Value();
    v.fixedAutoSave = m_fixed->IsAutoSaveEnabled();
    v.fixed = m_fixed->Value();
    v.overwrite = m_overwrite->isChecked();
    v.saveAtPowerOff = m_powerOff->isChecked();
    v.followLastPosition = m_follow->isChecked();
    // The HMI name read back from the grid is the key by which the model's Store finds the HMI, so
    // the cell must keep the name Load put there.
    for (int row = 0; row < m_grid->GetRowCount(); ++row)
        v.defaults.emplace_back(m_grid->GetCell(row, kColHmi)->text, m_grid->GetCell(row, kColDefault)->text);
    return v;
}

void COutputTabPage::ShowCheck(const OutputCheck& check, const std::string& location)
{
    // Call this only with a refused check: a text id of 0 is taken to mean that the folder takes
    // no new files and that `reason` says why.
    if (check.text == 0) {
        platform::Ui().ShowMessage("The output folder \"" + location + "\" cannot take the output files (" +
                                       check.reason + ").",
                                   "Warning", platform::kMbIconError);
        return;
    }
    platform::Ui().ShowMessage(m_host.LoadText(check.text), check.text == kTextZeroSavePeriod ? "Error" : "Warning",
                               platform::kMbIconError);
}

// Returns 1 when the settings can be stored and 0 after showing the refusal. It can change the
// disk, since a missing output folder is made when the user agrees.
int COutputTabPage::Validate()
{
    if (!m_model.Linkage())
        return 1;
    const OutputValues v = Collect();
    // The model asks this question only when the folder is missing; any answer but Yes refuses the
    // location.
    const OutputCheck check = m_model.Validate(v, [] {
        return platform::Ui().ShowMessage(OutputPageModel::kCreateQuestion, "Warning",
                                          platform::kMbYesNo | platform::kMbIconQuestion) == platform::kIdYes;
    });
    if (check)
        return 1;
    ShowCheck(check, v.location);
    return 0;
}

void COutputTabPage::Store()
{
    m_model.Store(Collect());
}

void COutputTabPage::OnBrowseFolder()
{
    // The dialog function may be unset in a replaced set, and calling an empty std::function would
    // throw.
    if (!m_host.Dialogs().chooseFolder)
        return;
    // An empty location starts the chooser at the root folder.
    const std::string start = m_location->text().isEmpty() ? std::string("/") : m_location->text().toStdString();
    const std::string chosen = m_host.Dialogs().chooseFolder(this, start);
    if (chosen.empty())
        return;
    // A folder that cannot take the workbooks is refused now, not at the first save of a run.
    if (const OutputCheck check = OutputPageModel::CheckLocation(chosen, nullptr); !check) {
        ShowCheck(check, chosen);
        return;
    }
    // setText does not emit textEdited, so the change has to be marked by hand.
    m_location->setText(QString::fromStdString(chosen));
    MarkModified();
}

void COutputTabPage::OnClearHistory()
{
    const std::string project = m_host.ProjectName();
    // Without a workbook linkage this also reports the record as missing, so nothing below runs
    // without one.
    if (!m_model.HasPositionRecord(project)) {
        platform::Ui().ShowMessage(m_host.LoadText(kTextPositionMissing), "Telvium", platform::kMbIconError);
        return;
    }
    if (platform::Ui().ShowMessage(m_host.LoadText(kTextPositionFound), "Telvium",
                                   platform::kMbYesNo | platform::kMbIconQuestion) != platform::kIdYes)
        return;
    const std::vector<std::string> left = m_model.ClearPositionRecord(project);
    // Up to two files can be left, the .dat and the .xls; only the first is named.
    if (!left.empty())
        platform::Ui().ShowMessage("The position record \"" + left.front() + "\" cannot be deleted.", "Telvium",
                                   platform::kMbIconError);
}

void COutputTabPage::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Escape is swallowed without any action. Accepting these keys keeps them from travelling on
    // to the parent widget, where a dialog would close on them.
    if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Enter takes the page as a dialog's OK would.
        if (key != Qt::Key_Escape && Validate() == 1)
            Store();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void COutputTabPage::mousePressEvent(QMouseEvent* event)
{
    // The base handler still gets the click after the menu bar is refreshed.
    if (event->button() == Qt::LeftButton)
        m_host.RefreshMenuBar();
    QWidget::mousePressEvent(event);
}
