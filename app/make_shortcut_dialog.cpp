/*
 * Builds the window that installs or removes a runtime shortcut and edits the log-in passwords
 * stored with it. The constructor fills the widgets from m_model; after that, edits stay in the
 * widgets until OnInstall or OnUninstall calls Collect, which copies name, place and passwords
 * back before the model acts. Grid row r stands for m_model.rows[r] throughout, so the two must
 * keep the same order and length. Passwords pass through CutPassword whether they are typed, set
 * by SetRowPassword or collected.
 */
#include "app/make_shortcut_dialog.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "hmi/hmi.h"
#include "linkages/excel/xl_rpc.h"
#include "ui/controls/grid_ctrl.h"

namespace {

constexpr uint32_t kTitleFormat = GRID_DT_SINGLELINE | GRID_DT_VCENTER | GRID_DT_CENTER;

// The password as the editor may hold it: at most the node's eight characters.
std::string CutPassword(const std::string& text)
{
    const QString typed = QString::fromStdString(text);
    // The length is counted in QString's UTF-16 units, not in the bytes of the UTF-8 string: eight
    // accented letters take sixteen bytes and still fit. A text within the limit is returned
    // untouched, so OnGridNotify can compare the result with the cell to learn whether anything
    // was cut.
    return typed.size() > static_cast<int>(CHmi::kPasswordMax) ? typed.left(CHmi::kPasswordMax).toStdString() : text;
}

} // namespace

CMakeShortcutDialog::CMakeShortcutDialog(CTelviumApp& app, QWidget* parent) : QDialog(parent), m_model(app)
{
    setWindowTitle(QStringLiteral("Make Runtime Shortcut"));
    // The model reaches linkages through the CCRpc base. The cast picks out the workbook ones, and
    // for any other kind the callback does nothing.
    m_model.deleteExcelState = [](CCRpc& excel, const std::string& projectName) {
        if (auto* workbook = dynamic_cast<CXLRpc*>(&excel))
            workbook->DeleteStateFiles(projectName);
    };

    m_name = new QLineEdit(QString::fromStdString(m_model.name), this);
    // QLineEdit also applies the limit to the text it already holds, so a longer name from the
    // model is shortened here.
    m_name->setMaxLength(MakeShortcutModel::kNameLimit);
    m_startup = new QRadioButton(
        QStringLiteral("Make Telvium software program run on Windows startup. After starting up, the system will "
                       "activate Telvium automatically."),
        this);
    m_desktop = new QRadioButton(
        QStringLiteral("Create a Telvium shortcut on desktop. After starting up, double-clicking the Telvium shortcut on "
                       "desktop and the system will activate Telvium immediately. "),
        this);
    // One place at a time: the two options are one group, the autostart folder first.
    auto* places = new QButtonGroup(this);
    places->addButton(m_startup);
    places->addButton(m_desktop);
    m_startup->setChecked(m_model.place == MakeShortcutModel::Place::kStartup);
    m_desktop->setChecked(m_model.place == MakeShortcutModel::Place::kDesktop);
    // A radio button does not wrap its text, so word-wrapping labels show it instead. They copy
    // the texts here, before the buttons' own are cleared below.
    auto* startupText = new QLabel(m_startup->text(), this);
    auto* desktopText = new QLabel(m_desktop->text(), this);
    for (QLabel* text : {startupText, desktopText})
        text->setWordWrap(true);
    m_startup->setText(QString());
    m_desktop->setText(QString());
    startupText->setBuddy(m_startup);
    desktopText->setBuddy(m_desktop);

    m_grid = new CGridCtrl(this);
    // The grid starts with four columns and no rows; the loop over the model's rows appends them
    // one by one.
    m_grid->RebuildGrid(4, 0);
    const char* titles[] = {"No", "Linkage", "HMI", "Password"};
    const int widths[] = {35, 90, 90, 120};
    const int types[] = {GRIDCELL_TEXT, GRIDCELL_TEXT, GRIDCELL_TEXT, GRIDCELL_EDIT};
    for (int c = 0; c < 4; ++c) {
        GRIDCOLUMN column;
        column.title = titles[c];
        column.type = types[c];
        column.format = kTitleFormat;
        m_grid->SetColumnInfo(c, column);
        m_grid->SetColumnWidth(c, widths[c]);
    }
    m_grid->SetRowSelectOnReadOnly(true);
    // The stored passwords show as stars, in the cells and while typed, as in the password dialog.
    if (auto* editor = qobject_cast<QLineEdit*>(m_grid->GetCellEditor(GRIDCELL_EDIT)))
        editor->setEchoMode(QLineEdit::Password);
    const QFont dialogFont = font();
    m_grid->SetGridFont(&dialogFont);
    // Rows are appended in model order, which lets Collect use one index for both sides. The first
    // column shows the index plus one, so row 0 reads 1.
    for (size_t r = 0; r < m_model.rows.size(); ++r) {
        m_grid->AppendRow();
        const int row = static_cast<int>(r);
        m_grid->SetCellText(0, row, std::to_string(r + 1));
        m_grid->SetCellText(1, row, m_model.rows[r].linkage);
        m_grid->SetCellText(2, row, m_model.rows[r].hmi);
        m_grid->SetCellText(kPasswordColumn, row, m_model.rows[r].password);
    }
    m_grid->FitColumns();
    if (!m_model.rows.empty())
        m_grid->SelectRow(0);
    m_grid->setMinimumSize(360, 140);
    // Connected after the cells are filled, so the stored passwords do not run through
    // OnGridNotify. One that is too long is cut at the latest in Collect.
    connect(m_grid, &CGridCtrl::gridNotify, this, [this](const GridNotification& message) { OnGridNotify(message); });

    m_install = new QPushButton(QStringLiteral("Install"), this);
    m_uninstall = new QPushButton(QStringLiteral("Uninstall"), this);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    // In a QDialog, Enter presses an auto-default button. Switching that off keeps Enter in the
    // name field from starting an install.
    for (QPushButton* button : {m_install, m_uninstall, close})
        button->setAutoDefault(false);
    connect(m_install, &QPushButton::clicked, this, [this] { OnInstall(); });
    connect(m_uninstall, &QPushButton::clicked, this, [this] { OnUninstall(); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("Runtime Shortcut Name"), this));
    nameRow->addWidget(m_name, 1);
    auto* options = new QGridLayout;
    options->addWidget(m_startup, 0, 0, Qt::AlignTop);
    options->addWidget(startupText, 0, 1);
    options->addWidget(m_desktop, 1, 0, Qt::AlignTop);
    options->addWidget(desktopText, 1, 1);
    options->setColumnStretch(1, 1);
    auto* passwords = new QGroupBox(QStringLiteral(" HMI Password "), this);
    auto* passwordLayout = new QVBoxLayout(passwords);
    passwordLayout->addWidget(m_grid);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_install);
    buttons->addWidget(m_uninstall);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(nameRow);
    layout->addLayout(options);
    layout->addWidget(passwords, 1);
    layout->addLayout(buttons);
    resize(480, 400);
}

// The grid is a child widget, destroyed by the QWidget base after m_model is already gone. Without
// the disconnect, a late notification could run OnGridNotify on a partly destroyed dialog.
CMakeShortcutDialog::~CMakeShortcutDialog()
{
    // An editor still open hands its focus back while the children go: nothing of this dialog
    // is there to hear it.
    m_grid->disconnect(this);
}

void CMakeShortcutDialog::OnGridNotify(const GridNotification& message)
{
    if (message.message != GRID_WM_TEXTCHANGED || message.column != kPasswordColumn)
        return;
    const GRIDCELL* cell = m_grid->GetCell(message.row, message.column);
    if (!cell)
        return;
    const std::string cut = CutPassword(cell->text);
    // Writing only when something was cut also ends any repeat: if the write raises another
    // notification, the text is then short enough and nothing more is written. The cell is
    // corrected before the editor is synchronised with it.
    if (cut != cell->text) {
        m_grid->SetCellText(kPasswordColumn, message.row, cut);
        m_grid->SyncEditorText(message.row, message.column);
    }
}

void CMakeShortcutDialog::SetRowPassword(int row, const std::string& text)
{
    if (row < 0 || row >= m_grid->GetRowCount())
        return;
    m_grid->SetCellText(kPasswordColumn, row, CutPassword(text));
}

// Anything but a checked desktop option counts as the autostart folder. A row without a grid cell
// keeps the password the model already has.
void CMakeShortcutDialog::Collect()
{
    m_model.name = m_name->text().toStdString();
    m_model.place = m_desktop->isChecked() ? MakeShortcutModel::Place::kDesktop : MakeShortcutModel::Place::kStartup;
    for (size_t r = 0; r < m_model.rows.size(); ++r)
        if (const GRIDCELL* cell = m_grid->GetCell(static_cast<int>(r), kPasswordColumn))
            m_model.rows[r].password = CutPassword(cell->text);
}

int CMakeShortcutDialog::OnInstall()
{
    Collect();
    return m_model.Install();
}

// Collects first as well, so the model removes according to the name and place now on the screen,
// not those the dialog opened with.
int CMakeShortcutDialog::OnUninstall()
{
    Collect();
    return m_model.Uninstall();
}
