/*
 * Shows and edits a workbook linkage's settings in Qt controls laid over an XLSettingModel. Load
 * fills the controls from the model; many edits go into the model at once, while the range edits
 * wait for StoreCurrentSheet and the linkage-wide choices for CollectValues. Validate has to run
 * before Store, because it brings the shown sheet's range into the model. The template methods
 * open the workbook through the linkage, save a working copy in the private folder and rebuild the
 * sheet list from markers. While m_filling is set, changes made by the page itself neither mark
 * the linkage modified nor count as a tab change.
 */
#include "ui/pages/xl_setting_tab_page.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/file_helpers.h"
#include "linkages/excel/excel_version.h"
#include "linkages/excel/sheet_range.h"
#include "linkages/excel/xl_automation.h"
#include "linkages/excel/xl_rpc.h"
#include "platform/folders.h"
#include "platform/ui_hooks.h"
#include "ui/controls/group_xp.h"
#include "ui/controls/prompt_dialog.h"
#include "ui/pages/prompt_selection_dialog.h"
#include "ui/controls/tab_ctrl_xp.h"
#include "ui/pages/page_host.h"
#include "ui/pages/page_parts.h"

namespace fs = std::filesystem;

namespace {

// Ids of texts looked up through the host, in addition to those the model's header lists.
constexpr int kVersionText = 230;
constexpr int kExcelClosedText = 117;
constexpr int kBusyText = 135;
constexpr int kHiddenSheetText = 142;
constexpr int kContinueEditText = 143;
// When the sheet window's conversation cannot be opened: the Setting tab's text, and the wizard's
// for a new workbook.
constexpr const char* kSettingExcelFailText = "Initial Excel and detect procedure fail !";
constexpr const char* kWizardExcelFailText = "Initial Excel detect procedure fail !";
constexpr int kShowWindow = 5;
// The markers are set, read and cleared at this one cell of each sheet, so all those calls must
// use the same column.
constexpr int kMarkerColumn = 256;
// The red part sits in the lowest byte: 0xE2D4C0 has C0 (192) for red, D4 (212) for green and E2
// (226) for blue.
constexpr GridColor kCaptionBlue = 0xE2D4C0;  // RGB 192, 212, 226
constexpr GridColor kCaptionOlive = 0x97C9C9; // RGB 201, 201, 151
constexpr GridColor kBodyYellow = 0xDCFFFF;   // RGB 255, 255, 220
// Indexed by the layout code, so the order has to follow XLLayout and not the order on the page.
const char* const kLayoutNames[5] = {"Single-Vertical", "Single-Horizontal", "Multi-Vertical", "Multi-Horizontal",
                                     "Anywhere"};
// The radios from top to bottom, as the page shows them.
const int kLayoutOrder[5] = {kMultiVertical, kMultiHorizontal, kSingleVertical, kSingleHorizontal, kAnywhere};

// The first "%s" or "%d" of a text replaced.
std::string Format(std::string text, const std::string& argument)
{
    // Only one mark is replaced, and a "%s" is preferred wherever it stands. The 2 is the length
    // of either mark; the inserted argument is not searched again, so a percent sign in it does no
    // harm.
    for (const char* mark : {"%s", "%d"})
        if (const size_t at = text.find(mark); at != std::string::npos)
            return text.replace(at, 2, argument);
    return text;
}

// The layout's picture: a small sheet with the cells a record fills, the stamp cells darker.
QPixmap LayoutPicture(int layout, bool stamp)
{
    constexpr int kCells = 6, kCell = 14;
    // Six cells of 14 pixels make 84; the extra pixel gives the closing grid line at 84 a place
    // inside the picture.
    QPixmap picture(kCells * kCell + 1, kCells * kCell + 1);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    auto fill = [&painter](int column, int row, const QColor& colour) {
        painter.fillRect(column * kCell, row * kCell, kCell, kCell, colour);
    };
    const QColor record(120, 170, 230), stampColour(230, 170, 90), later(190, 215, 245);
    // Each pass draws one field of the record. In the Multi layouts that field is a whole column
    // or row, with the first record in the stronger colour and later ones paler; in the others it
    // is a single cell.
    for (int i = 1; i < 5; ++i) {
        switch (layout) {
        case kMultiVertical:
            for (int row = 1; row < 5; ++row)
                fill(i, row, row == 1 ? record : later);
            if (stamp)
                for (int row = 1; row < 5; ++row)
                    fill(0, row, stampColour);
            break;
        case kMultiHorizontal:
            for (int column = 1; column < 5; ++column)
                fill(column, i, column == 1 ? record : later);
            if (stamp)
                for (int column = 1; column < 5; ++column)
                    fill(column, 0, stampColour);
            break;
        case kSingleVertical: fill(2, i, record); break;
        case kSingleHorizontal: fill(i, 2, record); break;
        // Scatters the four cells for "Anywhere": i of 1, 2, 3 and 4 gives the rows 3, 1, 4 and 2,
        // so no two share a row or a column.
        default: fill(i, (i * 3) % 5, record); break;
        }
    }
    // The grid is drawn last, since the filled cells would otherwise cover its lines.
    painter.setPen(QColor(200, 200, 200));
    for (int i = 0; i <= kCells; ++i) {
        painter.drawLine(i * kCell, 0, i * kCell, kCells * kCell);
        painter.drawLine(0, i * kCell, kCells * kCell, i * kCell);
    }
    return picture;
}

CGroupXP* Group(const QString& caption, GridColor captionColour)
{
    auto* group = new CGroupXP(caption);
    group->SetCaptionBackColor(captionColour);
    group->SetBodyBackColor(kBodyYellow);
    return group;
}

// Tells the program's own working copies from the user's files. KeepWorkingCopy deletes an earlier
// template on this answer, and OnEditTemplate decides by it whether to write back. Both paths are
// made canonical first, so a different spelling of the same folder still matches; only files
// directly in the folder count, not those in a subfolder.
bool IsInPrivateFolder(const std::string& path)
{
    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(platform::PrivateTempFolder(), ec);
    const fs::path file = fs::weakly_canonical(path, ec);
    return !path.empty() && file.parent_path() == folder;
}

} // namespace

// Builds the controls and connects them. Where possible the connections use signals that only the
// user's action sends (clicked, textEdited, activated), so filling the controls from code does not
// run the handlers. The tab's currentChanged and the spin box's valueChanged fire for code as
// well, and their handlers depend on m_filling.
CXLSettingTabPage::CXLSettingTabPage(PageHost& host, QWidget* parent) : QWidget(parent), m_host(host)
{
    setObjectName(QStringLiteral("XLSettingPage"));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);

    auto* hint = new QLabel(QStringLiteral("Click Edit Template button to execute and edit Excel spreadsheet. Click Get "
                                           "Selection button to decide the new range."));
    hint->setWordWrap(true);
    column->addWidget(hint);

    auto* templateRow = new QHBoxLayout;
    templateRow->addWidget(new QLabel(QStringLiteral("Excel Template")));
    m_template = new QLineEdit;
    m_template->setMaxLength(259);
    // Only the template flow changes the linkage's template; the edit names the file it opens.
    m_template->setReadOnly(true);
    templateRow->addWidget(m_template, 1);
    m_browse = new QPushButton(QStringLiteral("..."));
    m_browse->setFixedWidth(28);
    templateRow->addWidget(m_browse);
    m_editTemplate = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogContentsView),
                                     QStringLiteral("Edit Template ..."));
    m_editTemplate->setToolTip(QStringLiteral("Edit or modify template in Excel"));
    templateRow->addWidget(m_editTemplate);
    column->addLayout(templateRow);

    m_tabs = new CTabCtrlXP;
    const QSize icon(16, 16);
    auto picture = [this, icon](QStyle::StandardPixmap which) { return style()->standardIcon(which).pixmap(icon); };
    // The order matters: RebuildTabs picks picture 0 for a sheet's tab and picture 4 for the
    // add-sheet tab by index.
    m_tabs->SetImageList({picture(QStyle::SP_FileIcon), picture(QStyle::SP_FileDialogNewFolder),
                          picture(QStyle::SP_TitleBarCloseButton), picture(QStyle::SP_DialogCloseButton),
                          picture(QStyle::SP_FileDialogNewFolder)});
    column->addWidget(m_tabs);

    auto* sheetBox = new QWidget;
    auto* sheetColumn = new QVBoxLayout(sheetBox);
    m_log = new QCheckBox(QStringLiteral("Need to log data"));
    sheetColumn->addWidget(m_log);
    m_rangeBox = new QWidget;
    auto* rangeColumn = new QVBoxLayout(m_rangeBox);
    rangeColumn->setContentsMargins(0, 0, 0, 0);
    auto* rangeRow = new QHBoxLayout;
    rangeRow->addWidget(new QLabel(QStringLiteral("Selection  Range")));
    QPalette darkRed;
    darkRed.setColor(QPalette::Text, QColor(128, 0, 0));
    // Loops over the addresses of the two members, so both edits are created with the same limits
    // and looks; the dash goes in after the first.
    for (QLineEdit** edit : {&m_start, &m_end}) {
        *edit = new QLineEdit;
        (*edit)->setMaxLength(XLSettingModel::kMaxCellNameLength);
        (*edit)->setPalette(darkRed);
        (*edit)->setFixedWidth(90);
        rangeRow->addWidget(*edit);
        if (*edit == m_start)
            rangeRow->addWidget(new QLabel(QStringLiteral("-")));
    }
    m_getSelection = new QPushButton(style()->standardIcon(QStyle::SP_ArrowRight), QStringLiteral("Get Selection ..."));
    m_getSelection->setToolTip(QStringLiteral("Get logging cell range from Excel"));
    rangeRow->addWidget(m_getSelection);
    rangeRow->addStretch(1);
    rangeColumn->addLayout(rangeRow);

    m_layoutGroup = Group(QStringLiteral(" Layout Template "), kCaptionBlue);
    auto* layoutGrid = new QGridLayout(m_layoutGroup);
    layoutGrid->setContentsMargins(10, 26, 10, 8);
    for (int i = 0; i < 5; ++i) {
        // The radios are placed in page order but kept by layout code: the top one, i = 0, is code
        // 2, Multi-Vertical. ShowSheet can therefore compare the index with LogMethod directly.
        const int layout = kLayoutOrder[i];
        m_layouts[layout] = new QRadioButton(QString::fromLatin1(kLayoutNames[layout]));
        layoutGrid->addWidget(m_layouts[layout], i, 0);
        connect(m_layouts[layout], &QRadioButton::clicked, this, [this, layout] {
            // The model comes first, because ShowLayoutPreview reads the layout back from it to
            // enable or clear the stamp.
            m_model.SetLayout(m_model.Current(), layout);
            ShowLayoutPreview();
            MarkModified();
        });
    }
    m_preview = new QLabel;
    layoutGrid->addWidget(m_preview, 0, 1, 5, 1, Qt::AlignCenter);
    m_stamp = new QCheckBox(QStringLiteral("Stamp Time and Date, Type : "));
    m_stampFormat = new QLineEdit;
    m_stampFormat->setMaxLength(XLSettingModel::kMaxStampFormatLength);
    layoutGrid->addWidget(m_stamp, 5, 0);
    layoutGrid->addWidget(m_stampFormat, 5, 1);
    rangeColumn->addWidget(m_layoutGroup);
    sheetColumn->addWidget(m_rangeBox);
    column->addWidget(sheetBox);

    auto* sheetGroup = Group(QStringLiteral("Ecxel Sheet"), kCaptionBlue);
    auto* sheetGrid = new QGridLayout(sheetGroup);
    sheetGrid->setContentsMargins(10, 26, 10, 8);
    const char* const modes[3] = {"Repeat", "Add a new sheet", "Add a new file"};
    // The radio's index is the logSheetCond code itself. Radio buttons exclude each other within
    // one parent widget; the "End of sheet" radios sit in a group box of their own, so choosing
    // one there leaves the mode chosen here alone.
    for (int i = 0; i < 3; ++i) {
        m_modes[i] = new QRadioButton(QString::fromLatin1(modes[i]));
        sheetGrid->addWidget(m_modes[i], i, 0, Qt::AlignTop);
        connect(m_modes[i], &QRadioButton::clicked, this, [this, i] {
            m_model.Values().logSheetCond = i;
            ApplySheetMode();
            MarkModified();
        });
    }
    m_newSheetGroup = Group(QStringLiteral("Add a new sheet"), kCaptionOlive);
    auto* newSheetGrid = new QGridLayout(m_newSheetGroup);
    newSheetGrid->setContentsMargins(10, 26, 10, 8);
    newSheetGrid->addWidget(new QLabel(QStringLiteral("Sheet Name")), 0, 0);
    newSheetGrid->addWidget(new QLabel(QStringLiteral(" +")), 0, 1);
    m_numbering = new QComboBox;
    m_numbering->addItems({QStringLiteral("1, 2, 3, ..."), QStringLiteral("(1), (2), (3), ..."),
                           QStringLiteral("1), 2), 3), ...")});
    newSheetGrid->addWidget(m_numbering, 0, 2);
    newSheetGrid->addWidget(new QLabel(QStringLiteral("Max Sheets")), 1, 0);
    m_maxSheets = new QSpinBox;
    // The same limits as ClampMaxSheets applies, so the value Load puts in fits the box.
    m_maxSheets->setRange(XLSettingModel::kMinSheets, XLSettingModel::kMaxSheets);
    newSheetGrid->addWidget(m_maxSheets, 1, 2);
    newSheetGrid->addWidget(new QLabel(QStringLiteral("End of sheet")), 2, 0);
    const char* const ends[3] = {"Stop", "Loop - Overwrite", "Add a new file"};
    for (int i = 0; i < 3; ++i) {
        m_ends[i] = new QRadioButton(QString::fromLatin1(ends[i]));
        newSheetGrid->addWidget(m_ends[i], 2 + i, 2);
        connect(m_ends[i], &QRadioButton::clicked, this, [this, i] {
            m_model.Values().appendSheetCond = i;
            MarkModified();
        });
    }
    newSheetGrid->setColumnStretch(3, 1);
    sheetGrid->addWidget(m_newSheetGroup, 0, 1, 3, 1);
    sheetGrid->setColumnStretch(1, 1);
    column->addWidget(sheetGroup);

    const char* const runs[3] = {"Make the spreadsheet visible at run time.",
                                 "Clear the existing logging data for next cycle.", "Enable CSV Output."};
    // Load and CollectValues address these boxes by index: 0 visible at run time, 1 clear for the
    // next cycle, 2 CSV output. A click only marks the linkage modified; the values are read in
    // CollectValues.
    for (int i = 0; i < 3; ++i) {
        m_runChecks[i] = new QCheckBox(QString::fromLatin1(runs[i]));
        column->addWidget(m_runChecks[i]);
        connect(m_runChecks[i], &QCheckBox::clicked, this, [this] { MarkModified(); });
    }
    column->addStretch(1);

    // A page taller than the hub scrolls.
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(body);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    connect(m_browse, &QPushButton::clicked, this, &CXLSettingTabPage::OnBrowseTemplate);
    connect(m_editTemplate, &QPushButton::clicked, this, &CXLSettingTabPage::OnEditTemplate);
    connect(m_getSelection, &QPushButton::clicked, this, &CXLSettingTabPage::OnGetSelection);
    connect(m_tabs, &QTabBar::currentChanged, this, &CXLSettingTabPage::OnTabChanged);
    // Code 1 reports an added tab and code 2 a request to remove one; other codes are ignored.
    connect(m_tabs, &CTabCtrlXP::Command, this, [this](int, int code, int index) {
        if (code == 1)
            OnSheetAdded(index);
        else if (code == 2)
            OnRemoveSheet(index);
    });
    // The flag goes straight into the sheet's working copy. The range controls are hidden, not
    // cleared, so ticking the box again brings back the same range.
    connect(m_log, &QCheckBox::clicked, this, [this](bool checked) {
        if (CSheetRange* sheet = m_model.Sheet(m_model.Current()))
            sheet->LogEnable = checked ? 1 : 0;
        m_rangeBox->setVisible(checked);
        MarkModified();
    });
    // Ticking the stamp runs the full range check. With Multi-Vertical and a range from A1 there
    // is no column left for it, so StoreCurrentSheet unticks the box again and nothing is marked
    // modified.
    connect(m_stamp, &QCheckBox::clicked, this, [this] {
        if (StoreCurrentSheet()) {
            ShowLayoutPreview();
            MarkModified();
        }
    });
    // Stored as typed, without a check, since a half-typed pattern may well be invalid; Validate
    // judges the finished one.
    connect(m_stampFormat, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (CSheetRange* sheet = m_model.Sheet(m_model.Current()))
            sheet->TimeStampFormat = text.toStdString();
        MarkModified();
    });
    // The text of the range edits stays in the controls for now. It reaches the model through
    // StoreCurrentSheet, for instance when another tab is chosen or on Validate.
    for (QLineEdit* edit : {m_start, m_end})
        connect(edit, &QLineEdit::textEdited, this, [this] { MarkModified(); });
    connect(m_numbering, &QComboBox::activated, this, [this] { MarkModified(); });
    connect(m_maxSheets, &QSpinBox::valueChanged, this, [this] { MarkModified(); });
}

CXLSettingTabPage::~CXLSettingTabPage() = default;

std::string CXLSettingTabPage::Text(int id) const
{
    return m_host.LoadText(id);
}

void CXLSettingTabPage::MarkModified()
{
    // Filling the controls runs through the same handlers as the user's edits, so this test is
    // what keeps a mere Load from marking the linkage modified.
    if (m_filling || !Linkage())
        return;
    Linkage()->SetModified(1);
    m_host.RefreshMenuBar();
}

// Binds the page to a linkage; one of another kind becomes null, and the page then stores nothing.
// The comparison has to come before the model is given the new linkage, because Linkage() would
// already answer with it. The controls are not refilled here; that is left to Load.
void CXLSettingTabPage::SetLinkage(CCRpc* linkage)
{
    // What the page knows of the template (its sheet names, the user's file) is this linkage's only.
    if (dynamic_cast<CXLRpc*>(linkage) != Linkage()) {
        m_sheetNames.clear();
        m_userFile.clear();
    }
    m_model.SetLinkage(dynamic_cast<CXLRpc*>(linkage));
}

void CXLSettingTabPage::Load(bool /*refresh*/)
{
    m_filling = true;
    m_model.Load();
    const XLSettingValues& v = m_model.Values();
    // The user's own file; the linkage's working copy is the program's business. A template kept
    // outside the private folder is the user's own file.
    if (Linkage() && m_userFile.empty() && !IsInPrivateFolder(Linkage()->GetWorkbookPath()))
        m_userFile = Linkage()->GetWorkbookPath();
    m_template->setText(QString::fromStdString(m_userFile));
    // The tabs name the template's sheets: read once from the template while the linkage holds
    // no workbook (a running one is left alone).
    if (CXLRpc* xl = Linkage(); xl && m_sheetNames.empty() && !xl->GetWorkbookPath().empty() && !xl->AppIsVisible()) {
        std::error_code ec;
        // The workbook is opened only long enough to read the names, and Abort lets go of it
        // again. When it is missing or cannot be attached, the tabs get the general "Sheet" label.
        if (fs::is_regular_file(xl->GetWorkbookPath(), ec) && xl->Attach(xl->GetWorkbookPath().c_str(), nullptr, 0) == 1) {
            ReadSheetNames(*xl);
            xl->Abort();
        }
    }
    RebuildTabs();
    ShowSheet();
    for (int i = 0; i < 3; ++i) {
        m_modes[i]->setChecked(v.logSheetCond == i);
        m_ends[i]->setChecked(v.appendSheetCond == i);
    }
    // A stored number format outside 0 to 2 is shown as the first entry.
    m_numbering->setCurrentIndex(v.sheetNameFormat >= 0 && v.sheetNameFormat <= 2 ? v.sheetNameFormat : 0);
    m_maxSheets->setValue(XLSettingModel::ClampMaxSheets(v.maxSheets));
    m_runChecks[0]->setChecked(v.runTimeVisible);
    m_runChecks[1]->setChecked(v.clearNextCycle);
    m_runChecks[2]->setChecked(v.csvOutput);
    // Comes after the controls are filled, because it may overrule them: a stored "Add a new
    // sheet" with several sheets turns into "Repeat". It also has to come before m_filling is
    // reset, so that this correction does not mark the linkage modified.
    ApplySheetMode();
    m_filling = false;
}

void CXLSettingTabPage::RebuildTabs()
{
    // The earlier state is put back at the end instead of false, because Load calls this while it
    // is still filling.
    const bool filling = m_filling;
    m_filling = true;
    // Removing and inserting tabs changes the current one, and the signal for that would store and
    // switch sheets if m_filling were not set.
    while (m_tabs->count() > 0)
        m_tabs->removeTab(0);
    // Sheets beyond the names read from the template get a general label. With two names and three
    // sheets, the third tab is made by InsertSheetTab.
    for (int i = 0; i < m_model.SheetCount(); ++i) {
        if (static_cast<size_t>(i) < m_sheetNames.size())
            m_tabs->SetTabImage(m_tabs->insertTab(i, QString::fromStdString(m_sheetNames[static_cast<size_t>(i)])), 0);
        else
            m_tabs->InsertSheetTab(i, QStringLiteral("Sheet"), 0);
    }
    // When the sheets follow the template there is no add-sheet tab, as sheets are then added in
    // the workbook.
    if (!m_followTemplate)
        m_tabs->SetTabImage(m_tabs->addTab(QString()), 4);
    m_tabs->setCurrentIndex(m_model.Current());
    // A hidden tab bar does not tell its layout that its size changed.
    m_tabs->updateGeometry();
    m_filling = filling;
}

void CXLSettingTabPage::SetSheetsFollowTemplate(bool on)
{
    m_followTemplate = on;
    RebuildTabs();
}

void CXLSettingTabPage::ReadSheetNames(CXLRpc& xl)
{
    m_sheetNames.clear();
    const int count = xl.SheetGetCount();
    // The workbook counts its sheets from 1. An entry is added whatever SheetGetName gives, so
    // m_sheetNames[i - 1] still belongs to sheet i after a name that could not be read.
    for (int i = 1; i <= count; ++i) {
        std::string name;
        xl.SheetGetName(i, name);
        m_sheetNames.push_back(name);
    }
}

// Puts the current sheet's copy into the controls. Without a sheet, InputOf gives empty cell names
// and the log box is disabled.
void CXLSettingTabPage::ShowSheet()
{
    const bool filling = m_filling;
    m_filling = true;
    const CSheetRange* sheet = m_model.Sheet(m_model.Current());
    const XLSheetInput input = m_model.InputOf(m_model.Current());
    m_log->setEnabled(sheet != nullptr);
    m_log->setChecked(sheet && sheet->LogEnable == 1);
    for (int layout = 0; layout < 5; ++layout)
        m_layouts[layout]->setChecked(sheet && sheet->LogMethod == layout);
    m_start->setText(QString::fromStdString(input.start));
    m_end->setText(QString::fromStdString(input.end));
    m_stamp->setChecked(input.stamp);
    m_stampFormat->setText(sheet ? QString::fromStdString(sheet->TimeStampFormat) : QString());
    // Needs the stamp box already set, because the preview reads the stamp from the box and the
    // layout from the model.
    ShowLayoutPreview();
    m_rangeBox->setVisible(sheet && sheet->LogEnable == 1);
    m_filling = filling;
}

// Brings the stamp controls in line with the layout and redraws the picture. It changes controls
// only; in the model, SetLayout clears the stamp for a layout that takes none.
void CXLSettingTabPage::ShowLayoutPreview()
{
    const CSheetRange* sheet = m_model.Sheet(m_model.Current());
    const int layout = sheet ? sheet->LogMethod : kMultiVertical;
    const bool stampable = XLSettingModel::LayoutTakesStamp(layout);
    m_stamp->setEnabled(stampable);
    if (!stampable)
        m_stamp->setChecked(false);
    m_stampFormat->setEnabled(stampable && m_stamp->isChecked());
    m_preview->setPixmap(LayoutPicture(layout, stampable && m_stamp->isChecked()));
}

void CXLSettingTabPage::ApplySheetMode()
{
    XLSettingValues& v = m_model.Values();
    m_modes[1]->setEnabled(m_model.CanAddNewSheet());
    // The choice is changed in the model too, not just on the page, so the lines below see the
    // mode that applies. If a second sheet is added while "Add a new sheet" is chosen, the mode
    // drops to "Repeat", its group disappears and the CSV box can be used again.
    if (v.logSheetCond == 1 && !m_model.CanAddNewSheet()) {
        v.logSheetCond = 0;
        m_modes[0]->setChecked(true);
    }
    m_newSheetGroup->setVisible(v.logSheetCond == 1);
    m_runChecks[2]->setEnabled(m_model.CsvAllowed());
    // The box is unticked as well as disabled, since CollectValues reads its tick. It stays
    // unticked when CSV output becomes possible again.
    if (!m_model.CsvAllowed())
        m_runChecks[2]->setChecked(false);
    MarkModified();
}

// Reads the range controls in the form the check expects: " b2 " becomes "B2". The layout comes
// from the model, where a click on a radio has already stored it.
XLSheetInput CXLSettingTabPage::InputFromControls() const
{
    XLSheetInput input;
    input.start = m_start->text().trimmed().toUpper().toStdString();
    input.end = m_end->text().trimmed().toUpper().toStdString();
    input.stamp = m_stamp->isChecked();
    const CSheetRange* sheet = m_model.Sheet(m_model.Current());
    input.layout = sheet ? sheet->LogMethod : kMultiVertical;
    return input;
}

bool CXLSettingTabPage::ShowCheck(const XLCheck& check, const std::string& caption)
{
    if (check)
        return true;
    platform::Ui().ShowMessage(Format(Text(check.text), check.argument), caption, platform::kMbIconError);
    return false;
}

// Checks the range controls and stores them in the current sheet's copy, showing a message when
// they are refused. Callers must not leave the sheet on false, or the typed range would be lost.
// With no sheet there is nothing to check, so the answer is true.
bool CXLSettingTabPage::StoreCurrentSheet()
{
    if (!m_model.Sheet(m_model.Current()))
        return true;
    const XLCheck check = m_model.StoreSheet(m_model.Current(), InputFromControls());
    // The stamp is cleared before the message, so the page already shows the corrected state and
    // the next try does not fail on the same point.
    if (check.clearStamp)
        m_stamp->setChecked(false);
    if (!ShowCheck(check, "Telvium"))
        return false;
    m_stampFormat->setEnabled(m_stamp->isChecked());
    return true;
}

// Gathers the linkage-wide choices from the controls into the model, using each radio's index as
// its code. The sheets' own settings are not touched here.
void CXLSettingTabPage::CollectValues()
{
    XLSettingValues& v = m_model.Values();
    for (int i = 0; i < 3; ++i) {
        if (m_modes[i]->isChecked())
            v.logSheetCond = i;
        if (m_ends[i]->isChecked())
            v.appendSheetCond = i;
    }
    // A combo box without a selection gives -1, which is stored as the first format.
    v.sheetNameFormat = m_numbering->currentIndex() < 0 ? 0 : m_numbering->currentIndex();
    v.maxSheets = m_maxSheets->value();
    v.runTimeVisible = m_runChecks[0]->isChecked();
    v.clearNextCycle = m_runChecks[1]->isChecked();
    v.csvOutput = m_runChecks[2]->isChecked();
}

int CXLSettingTabPage::Validate()
{
    // Bound to no workbook linkage the page holds nothing to check.
    if (!Linkage())
        return 1;
    // The model checks only its copies, so what the controls show has to be stored there first.
    if (!StoreCurrentSheet())
        return 0;
    const XLCheck check = m_model.Validate();
    // This text gets the sheet number in its caption, as in "Warning - (Sheet2)", where ShowCheck
    // would put it into the message.
    if (check.text == kTextBadStampFormat) {
        platform::Ui().ShowMessage(Text(check.text), "Warning - (Sheet" + check.argument + ")", platform::kMbIconError);
        return 0;
    }
    return ShowCheck(check, "Telvium") ? 1 : 0;
}

// Writes the page into the linkage. Range text typed since the last StoreCurrentSheet is not
// picked up here, which is why Validate has to come first.
void CXLSettingTabPage::Store()
{
    if (!Linkage())
        return;
    CollectValues();
    m_model.Store();
}

void CXLSettingTabPage::OnTabChanged(int index)
{
    if (m_filling)
        return;
    // A click on the add-sheet tab selects it before the strip says a sheet was added.
    if (!m_followTemplate && index == m_model.SheetCount() && m_tabs->count() == m_model.SheetCount() + 2)
        return;
    if (index == m_model.Current())
        return;
    // The add-sheet tab has no sheet behind it, and a sheet whose range is refused may not be
    // left. In both cases the strip is set back to the model's sheet, with m_filling on so that
    // this does not come back here as another change.
    if (index < 0 || index >= m_model.SheetCount() || !StoreCurrentSheet()) {
        m_filling = true;
        m_tabs->setCurrentIndex(m_model.Current());
        m_filling = false;
        return;
    }
    m_model.SetCurrent(index);
    ShowSheet();
    MarkModified();
}

void CXLSettingTabPage::OnSheetAdded(int /*index*/)
{
    // The sheet shown so far keeps its range only when it is one.
    if (!StoreCurrentSheet()) {
        // The strip already shows the new tab while the model has no sheet for it; building the
        // tabs again from the model removes it.
        RebuildTabs();
        return;
    }
    m_model.AddSheet();
    RebuildTabs();
    ShowSheet();
    // With a second sheet "Add a new sheet" is no longer possible, so the mode has to be looked at
    // again after each change of the count.
    ApplySheetMode();
    MarkModified();
}

void CXLSettingTabPage::OnRemoveSheet(int index)
{
    if (index < 0 || index >= m_model.SheetCount())
        return;
    if (platform::Ui().ShowMessage(Text(kTextRemoveSheet), "Telvium", platform::kMbYesNo | platform::kMbIconQuestion) !=
        platform::kIdYes)
        return;
    // Only the working copy goes now. The linkage keeps the sheet, with its items and conditions,
    // until Store.
    m_model.RemoveSheet(index);
    RebuildTabs();
    ShowSheet();
    ApplySheetMode();
    MarkModified();
}

// Asks whether the installed Excel can be used and names its version in a message when it cannot.
// Without a linkage the answer is false and no message appears.
bool CXLSettingTabPage::VersionSupported()
{
    if (!Linkage())
        return false;
    if (Linkage()->IsExcelVersionSupported())
        return true;
    platform::Ui().ShowMessage(Format(Text(kVersionText), CXLRpc::GetOfficeVersionName(Linkage()->GetExcelVersion())),
                               "Error", platform::kMbIconError);
    return false;
}

// Ends the work with an open workbook, the conversation before the application it runs with. The
// linkage is not tested for null, so callers must have done that. TakeTemplate also ends here,
// though it opens no conversation.
void CXLSettingTabPage::CloseWorkbook()
{
    CXLRpc* xl = Linkage();
    xl->DdeDisconnectExcel();
    xl->Abort();
}

void CXLSettingTabPage::OnBrowseTemplate()
{
    // The file chooser is a hook of the host and may be unset; the button then does nothing. An
    // empty answer is treated as no choice.
    if (!m_host.Dialogs().chooseWorkbook)
        return;
    const std::string chosen = m_host.Dialogs().chooseWorkbook(this, m_template->text().toStdString());
    if (chosen.empty())
        return;
    TakeTemplate(chosen);
}

// Makes a copy of the user's workbook the linkage's template. The workbook is checked and the copy
// written before the sheets, the path and the controls change, so a refusal leaves the page's
// settings as they were. Once the workbook is attached, each way out passes through CloseWorkbook.
bool CXLSettingTabPage::TakeTemplate(const std::string& source)
{
    CXLRpc* xl = Linkage();
    if (!xl || !VersionSupported())
        return false;
    // Gives false so that a caller can show the reason and leave in one statement. The reason is
    // the end of a sentence and comes without its full stop.
    auto refuse = [&source](const std::string& reason) {
        platform::Ui().ShowMessage("The workbook \"" + source + "\" cannot be taken as the template: " + reason + ".",
                                   "Telvium", platform::kMbIconError);
        return false;
    };
    std::error_code ec;
    if (!fs::is_regular_file(source, ec))
        return refuse("it does not exist");
    if (!CXLAutomation::CanOpenExclusively(source))
        return refuse("it is read-only or another program holds it");
    xl->Abort();
    if (xl->Attach(source.c_str(), "Sheet1", 0) != 1)
        return refuse("it is not a workbook the program can read");
    // The checks the layout step makes before it keeps a template.
    const int sheets = xl->SheetGetCount();
    if (!xl->AreAllSheetsVisible()) {
        CloseWorkbook();
        return refuse(Text(kHiddenSheetText));
    }
    for (int i = 1; i <= sheets; ++i)
        if (xl->SheetIsProtect(i) == 1) {
            CloseWorkbook();
            return refuse(Format(Text(kTextSheetProtected), std::to_string(i)));
        }
    // The linkage keeps a copy in the program's private folder; the user's file stays as it is.
    const fs::path working = WriteTempFile("Template", ".xlsx", {});
    const bool saved = !working.empty() && xl->Save(working.string()) == 1;
    // The names can only be read while the workbook is open, so this stands before CloseWorkbook.
    if (saved)
        ReadSheetNames(*xl);
    CloseWorkbook();
    if (!saved) {
        // Removes whatever a failed save left behind; with the error code passed in, a file that
        // is not there raises nothing.
        fs::remove(working, ec);
        return refuse("its copy cannot be written to \"" + working.string() + "\"");
    }
    // The sheets follow the template: the first ones keep their settings, the rest are new.
    std::vector<std::optional<std::string>> markers;
    // Builds the markers the layout step would have found. A template of three sheets over two
    // existing ones gives "#1", "#2" and none, so the third is new; a template of one sheet gives
    // "#1", and the second sheet is dropped.
    for (int i = 1; i <= sheets; ++i)
        markers.push_back(i <= m_model.SheetCount() ? std::optional("#" + std::to_string(i)) : std::nullopt);
    m_model.RebuildFromMarkers(markers);
    KeepWorkingCopy(working.string());
    m_userFile = source;
    m_template->setText(QString::fromStdString(m_userFile));
    RebuildTabs();
    ShowSheet();
    ApplySheetMode();
    xl->SetModified(1);
    m_host.RefreshMenuBar();
    return true;
}

// Lays out the wizard's new workbook, which is written to laidOut as well as kept as a working
// copy. When laidOut already exists from an earlier pass it is opened again; otherwise the layout
// starts from an empty workbook.
bool CXLSettingTabPage::NewTemplate(const std::string& laidOut)
{
    CXLRpc* xl = Linkage();
    if (!xl)
        return false;
    const std::string earlier = xl->GetWorkbookPath();
    std::error_code ec;
    const bool again = !laidOut.empty() && fs::is_regular_file(laidOut, ec);
    const bool ended = LayOutTemplate({again ? laidOut : std::string(), laidOut, kWizardExcelFailText, "Wizard"});
    // Kept only when the layout made a working copy in place of the earlier template.
    if (!ended || xl->GetWorkbookPath() == earlier)
        return false;
    m_userFile.clear();
    m_template->setText({});
    return true;
}

bool CXLSettingTabPage::EditUserTemplate()
{
    CXLRpc* xl = Linkage();
    if (!xl || m_userFile.empty())
        return false;
    // Opens the working copy but writes the result back to the user's file. The empty text means
    // that a conversation that cannot be opened is passed over without a message.
    return LayOutTemplate({xl->GetWorkbookPath(), m_userFile, {}, "Wizard"});
}

void CXLSettingTabPage::KeepWorkingCopy(const std::string& working)
{
    CXLRpc* xl = Linkage();
    const std::string earlier = xl->GetWorkbookPath();
    // The linkage is given the new path before the old file goes, so it does not name a deleted
    // file in between. A template outside the private folder belongs to the user and is left where
    // it is.
    xl->SetWorkbookPath(working);
    if (IsInPrivateFolder(earlier) && earlier != working) {
        std::error_code ec;
        fs::remove(earlier, ec); // an earlier working copy of ours
    }
}

bool CXLSettingTabPage::OnEditTemplate()
{
    CXLRpc* xl = Linkage();
    if (!xl)
        return false;
    // The linkage's template is opened (a new workbook when it has none). A template that is a
    // workbook of the user's own is written back only after the user laid it out; the linkage
    // then works on a copy of it in the program's private folder.
    const std::string source = xl->GetWorkbookPath();
    // Only a user's own file is written back. A working copy in the private folder is simply
    // replaced by the next one, so its write-back path stays empty.
    const bool ownFile = !source.empty() && !IsInPrivateFolder(source);
    return LayOutTemplate({source, ownFile ? source : std::string(), kSettingExcelFailText, "Telvium"});
}

// Lets the user edit the template in Excel and takes over the result. False means that the layout
// could not start, Excel was closed or the copy could not be saved. True covers a kept layout and
// also a cancelled one, so a caller that needs to know compares the workbook path before and
// after.
bool CXLSettingTabPage::LayOutTemplate(const TemplateLayout& layout)
{
    CXLRpc* xl = Linkage();
    if (!xl || !VersionSupported() || xl->AppIsVisible() || !m_host.Dialogs().layoutPrompt)
        return false;
    xl->Abort();
    const MainWindowAway away(this);
    const std::string& source = layout.open;
    if (xl->Attach(source.empty() ? nullptr : source.c_str(), "Sheet1", 0) != 1) {
        platform::Ui().ShowMessage("The workbook \"" + source + "\" cannot be opened.", "Telvium",
                                   platform::kMbIconError);
        return false;
    }
    bool ended = true;
    xl->ShowExcelWindow(kShowWindow);
    // The conversation is a help and not a condition: without it the layout goes on, and the loop
    // leaves out the busy test.
    const bool connected = xl->DdeConnectExcel("System") == 1;
    if (!connected && !layout.connectFailText.empty())
        platform::Ui().ShowMessage(layout.connectFailText, "Telvium", platform::kMbIconError);
    xl->EnableCloseButton(1);
    xl->ShowCommandBars(1);
    xl->EnableCloseButton(0);
    xl->EnableWarning(1);
    const int sheets = xl->SheetGetCount();
    // Numbers each sheet with a comment that travels with it. If the user deletes the second of
    // three sheets and adds one at the end, reading the comments back gives "#1", "#3" and none,
    // so the settings of sheet 3 move to position 2 and the last sheet starts with defaults.
    for (int i = 1; i <= sheets; ++i) {
        xl->RangeClearComment(i, kMarkerColumn, 1);
        xl->RangeAddComment(i, kMarkerColumn, 1, std::string(1, '#').append(std::to_string(i)));
    }
    xl->SheetSelect(1);

    CPromptDialog prompt(this);
    prompt.SetTitle("Wizard");
    prompt.SetMessage(Text(kTextLayoutPrompt), 0);
    // Only changes what the prompt says; the continue after it is what shows the prompt again.
    auto again = [&prompt](const std::string& text) {
        prompt.SetMessage(text, 1);
        prompt.SetTextColor(CPromptDialog::kAgainTextColor);
    };
    // Each confirmation runs through the checks below, and a problem the user can mend leads back
    // to the prompt. Cancelling leaves the loop with ended still true and the linkage's template
    // unchanged.
    while (m_host.Dialogs().layoutPrompt(this, prompt)) {
        if (connected && xl->DdeTopicsRequestFailed()) {
            again(Text(kBusyText));
            continue;
        }
        int protectedSheet = 0;
        // Counts the sheets afresh, since the user may have added some, and stops at the first
        // protected one so that the message can name it.
        for (int i = 1; i <= xl->SheetGetCount() && protectedSheet == 0; ++i)
            if (xl->SheetIsProtect(i) == 1)
                protectedSheet = i;
        if (protectedSheet > 0) {
            again(Format(Text(kTextSheetProtected), std::to_string(protectedSheet)));
            continue;
        }
        platform::WaitCursor wait;
        if (!xl->AppIsVisible()) {
            platform::Ui().ShowMessage(Text(kExcelClosedText), layout.caption, platform::kMbIconError);
            ended = false;
            break;
        }
        if (!xl->AreAllSheetsVisible()) {
            platform::Ui().ShowMessage(Text(kHiddenSheetText), layout.caption, platform::kMbIconError);
            // Yes returns to the prompt to mend the sheets. Any other answer gives up the layout
            // without keeping it, which still counts as ended.
            if (platform::Ui().ShowMessage(Text(kContinueEditText), "Telvium",
                                           platform::kMbYesNo | platform::kMbIconQuestion) == platform::kIdYes)
                continue;
            break;
        }
        const int now = xl->SheetGetCount();
        // A different number of sheets may cost settings, so it needs a Yes; otherwise the user
        // goes back to the workbook with the markers still in place.
        if (now != sheets && platform::Ui().ShowMessage(Text(kTextSheetCountChanged), "Telvium",
                                                        platform::kMbYesNo | platform::kMbIconQuestion) !=
                                 platform::kIdYes)
            continue;
        // Each sheet's settings follow its marker; the markers leave the template with them.
        std::vector<std::optional<std::string>> markers;
        // Has to happen before Save, or the copy would keep the markers as comments. A sheet
        // without a comment gives none and becomes a new sheet, while a foreign comment in that
        // cell leaves the sheet out, as RebuildFromMarkers decides.
        for (int i = 1; i <= now; ++i) {
            std::string comment;
            markers.push_back(xl->RangeGetComment(i, kMarkerColumn, 1, comment) ? std::optional(comment) : std::nullopt);
            xl->RangeClearComment(i, kMarkerColumn, 1);
        }
        // A name of its own in the program's private folder, which the bridge then writes.
        const fs::path working = WriteTempFile("Template", ".xlsx", {});
        if (working.empty() || xl->Save(working.string()) != 1) {
            platform::Ui().ShowMessage("The template cannot be written to \"" + working.string() + "\".", "Telvium",
                                       platform::kMbIconError);
            ended = false;
            break;
        }
        // The working copy is already saved at this point, so a failure from here on costs only
        // the user's own file its update. It is reported as a warning, and the layout is still
        // kept.
        if (!layout.writeBack.empty()) {
            // Replaced as every saved file is (a failed write leaves it as it was unless a write
            // in place failed half-way, a link is written through to the file it names); a file
            // the user made read-only is not written. The status says only that: a file not made
            // yet (the new workbook's first layout) is no failure.
            FileReplacement how;
            std::error_code statusError;
            const fs::file_status status = fs::status(layout.writeBack, statusError);
            std::error_code ec;
            constexpr fs::perms kWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
            std::ifstream in(working, std::ios::binary);
            // The iterators read from the buffer and do not set the stream's end state, so a test
            // of the stream afterwards tells whether the copy could be opened.
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Refused only when nobody has write permission; a file that does not exist yet passes
            // on to the write.
            if (fs::exists(status) && (status.permissions() & kWrite) == fs::perms::none)
                ec = std::make_error_code(std::errc::permission_denied);
            else if (!in || ReplaceFileContents(layout.writeBack, bytes, &how) != 1)
                ec = std::error_code(in ? errno : EIO, std::generic_category());
            if (ec) {
                platform::Ui().ShowMessage("The template \"" + layout.writeBack + "\" cannot be written (" + ec.message() +
                                               "). The linkage keeps the laid-out template." +
                                               (how.damaged ? " " + DamagedFileNote(how.written) : std::string()),
                                           "Telvium", platform::kMbIconWarning);
            }
        }
        // The names are read while the workbook is still open, and the model is rebuilt before the
        // tabs, which are made from both.
        ReadSheetNames(*xl);
        m_model.RebuildFromMarkers(markers);
        KeepWorkingCopy(working.string());
        RebuildTabs();
        ApplySheetMode();
        Linkage()->SetModified(1);
        break;
    }
    // Reached from every way out of the loop, so the workbook is let go after a cancel or a
    // failure too.
    CloseWorkbook();
    if (m_model.Current() >= m_model.SheetCount())
        m_model.SetCurrent(0);
    RebuildTabs();
    ShowSheet();
    m_host.RefreshMenuBar();
    return ended;
}

// Takes the sheet's range from a selection the user makes in Excel. The range typed so far has to
// pass its check first, because the prompt starts from the stored one. The workbook is not saved
// here, so this step does not write the template.
void CXLSettingTabPage::OnGetSelection()
{
    CXLRpc* xl = Linkage();
    if (!xl || !VersionSupported() || !StoreCurrentSheet() || !m_host.Dialogs().selectionPrompt)
        return;
    CSheetRange* sheet = m_model.Sheet(m_model.Current());
    if (!sheet || xl->AppIsVisible())
        return;
    xl->Abort();
    const std::string path = xl->GetWorkbookPath();
    if (xl->Attach(path.empty() ? nullptr : path.c_str(), "Sheet1", 0) != 1) {
        platform::Ui().ShowMessage("The workbook \"" + path + "\" cannot be opened.", "Telvium", platform::kMbIconError);
        return;
    }
    const int number = m_model.Current() + 1;
    // The page may have more sheets than the template, for example after a tab was added by hand.
    // There is then nothing to select from.
    if (number > xl->SheetGetCount()) {
        std::string text = Text(kTextSheetMissing);
        // The 5 is the length of "sheet", so the number lands directly behind the word; a text
        // without the word is shown unchanged.
        if (const size_t at = text.find("sheet"); at != std::string::npos)
            text.insert(at + 5, std::to_string(number));
        platform::Ui().ShowMessage(text, "Warning", platform::kMbIconError);
        CloseWorkbook();
        return;
    }
    const MainWindowAway away(this);
    xl->ShowExcelWindow(kShowWindow);
    std::string name;
    xl->SheetGetName(number, name);
    // The conversation is about this one sheet, so its name is the topic, where the layout step
    // uses "System".
    const bool connected = xl->DdeConnectExcel(name) == 1;
    xl->SheetSelect(number);
    xl->SheetProtect(number);
    xl->ShowCommandBars(0);
    xl->EnableCloseButton(0);
    if (sheet->HasTimeStamp) {
        // The stamp's cell lies just outside the range: for B2 with Multi-Vertical it is A2, with
        // Multi-Horizontal B1. The tests against 1 keep the index from becoming 0.
        if (sheet->LogMethod == kMultiVertical && sheet->LogAreaLeft > 1)
            xl->RangeSetItem(sheet->LogAreaLeft - 1, sheet->LogAreaTop, sheet->TimeStampFormat);
        else if (sheet->LogMethod == kMultiHorizontal && sheet->LogAreaTop > 1)
            xl->RangeSetItem(sheet->LogAreaLeft, sheet->LogAreaTop - 1, sheet->TimeStampFormat);
    }
    CPromptSelectionDialog prompt(this);
    prompt.SetLinkage(xl);
    prompt.SetPositions(sheet->LogAreaLeft, sheet->LogAreaTop, sheet->LogAreaRight, sheet->LogAreaBottom);
    while (m_host.Dialogs().selectionPrompt(this, prompt)) {
        // A failed request shows the prompt again, so the user can finish in Excel and confirm
        // once more.
        if (connected && xl->DdeRequestFailed())
            continue;
        if (!xl->AppIsVisible()) {
            platform::Ui().ShowMessage(Text(kExcelClosedText), "Wizard", platform::kMbIconError);
            break;
        }
        // A selection made since the prompt's last look counts too.
        std::string start, end;
        prompt.Watch().Poll(start, end);
        prompt.Watch().GetNames(start, end);
        // Setting the text from code does not send textEdited, which is why MarkModified is called
        // by hand below. If the check refuses the selection, the edits keep it and the sheet's
        // copy stays at the earlier range.
        m_start->setText(QString::fromStdString(start));
        m_end->setText(QString::fromStdString(end));
        if (StoreCurrentSheet())
            ShowLayoutPreview();
        xl->SheetUnprotect(number);
        MarkModified();
        break;
    }
    CloseWorkbook();
}

void CXLSettingTabPage::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Accepting these keys stops them here. Left to the base class they would go on to the parent,
    // where a dialog takes Escape as cancel and Enter as its default button.
    if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CXLSettingTabPage::mousePressEvent(QMouseEvent* event)
{
    // The click is not used up: the menu bar is refreshed and the event then takes its normal
    // course.
    if (event->button() == Qt::LeftButton)
        m_host.RefreshMenuBar();
    QWidget::mousePressEvent(event);
}
