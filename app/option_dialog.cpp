/*
 * Shows the program's options as a tree of nodes with one page at a time beside it, under a
 * coloured caption band. The constructor builds the pages from m_model and ties each tree item to
 * its page by an index kept in the item; ShowNode follows that index. Some controls write to the
 * model as they change, because other controls are enabled or refilled by it, while the rest are
 * read by Collect. TryOk runs Collect, then the model's Apply, and closes the dialog unless the
 * language change was declined.
 */
#include "app/option_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/pictures.h"
#include "run/telvium_app.h"
#include "app/sync_tree_combo.h"
#include "ui/controls/control_fonts.h"
#include "ui/controls/edit_spin.h"
#include "ui/controls/grid_ctrl.h"

namespace {

// Grid colours, 0x00BBGGRR.
constexpr GridColor kGreyBackground = 0xD8E9EC; // RGB(236, 233, 216)
// Red sits in the low byte: 0xAC is 172, 0xA8 is 168 and 0x99 is 153. Swapping the outer bytes
// would give a bluish grey.
constexpr GridColor kGreyText = 0x99A8AC;       // RGB(172, 168, 153)
constexpr GridColor kActiveText = 0x00FF00;     // RGB(0, 255, 0)
constexpr const char* kSpinOption = "0|60|1|0";
// Tree item data: the page's place in the stack; -1 for a node without a page.
constexpr int kPageRole = Qt::UserRole + 1;
constexpr const char* kSynchronizeFrom = " Synchronize from";
// The local time as the synchronisation page shows it.
constexpr const char* kClockFormat = "dddd, MMMM dd, yyyy HH:mm:ss";

// The band above the page: a gradient from RGB(122, 150, 223) to white under the node's text.
class CaptionBand : public QWidget {
public:
    explicit CaptionBand(QWidget* parent) : QWidget(parent) { setFixedHeight(25); }
    void SetText(const QString& text)
    {
        text_ = text;
        // Only schedules a repaint; the new text appears when paintEvent next runs.
        update();
    }
    const QString& Text() const { return text_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The gradient is made anew for the current width at each paint, so white is reached
        // exactly at the right edge after a resize too.
        QLinearGradient gradient(0, 0, width(), 0);
        gradient.setColorAt(0, QColor(122, 150, 223));
        gradient.setColorAt(1, Qt::white);
        painter.fillRect(rect(), gradient);
        QFont font = NamedFont(QStringLiteral("Microsoft Sans Serif"));
        // The families are tried in order, so a system without the first font still gets a similar
        // one.
        font.setFamilies({QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
        font.setPointSize(12);
        painter.setFont(font);
        painter.drawText(rect().adjusted(6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text_);
    }

private:
    QString text_;
};

QLabel* Picture(const char* name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(pictures::FromProgramFolder(QString::fromLatin1(name)));
    return label;
}

QLabel* Note(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// Returns a copy, and a default cell where the grid has none, so callers need no null check.
// Changes to the copy reach the grid only through SetCell, as FillGrid does.
GRIDCELL Cell(CGridCtrl& grid, int row, int column)
{
    const GRIDCELL* cell = grid.GetCell(row, column);
    return cell ? *cell : GRIDCELL{};
}

} // namespace

COptionDialog::COptionDialog(CTelviumApp& app, QWidget* parent) : QDialog(parent), m_app(app), m_model(app)
{
    setWindowTitle(QStringLiteral("Telvium Option"));
    m_tree = new QTreeWidget(this);
    m_tree->setHeaderHidden(true);
    m_tree->setFixedWidth(210);
    auto* band = new CaptionBand(this);
    m_band = band;
    m_pages = new QStackedWidget(this);
    // Added first, the blank page has index 0 in the stack, so real pages start at 1. ShowNode
    // falls back to it for nodes without a page.
    m_blank = new QWidget(m_pages);
    m_pages->addWidget(m_blank);

    // The pages of nodes 0, 1, 3, 5, 6 and 7, made in that order.
    QWidget* pages[] = {MakeLocalHostPage(), MakeSyncPage(), nullptr, MakeDisconnectPage(), nullptr,
                        MakeLanguagePage(), MakeCsvPage(), MakeDecimalPage()};
    // Holds the latest top-level item, under which the following plain nodes are placed. The first
    // node text must therefore start with the '~' mark, or its item would have no parent and would
    // not appear in the tree.
    QTreeWidgetItem* top = nullptr;
    for (size_t i = 0; i < kNodeTexts.size(); ++i) {
        QString text = QString::fromLatin1(kNodeTexts[i]);
        QTreeWidgetItem* item;
        if (text.startsWith(QLatin1Char('~'))) {
            item = new QTreeWidgetItem(m_tree, {text.mid(1)});
            top = item;
        } else {
            item = new QTreeWidgetItem(top, {text});
        }
        // pages runs parallel to kNodeTexts, so a node added to one needs an entry in the other,
        // nullptr if it has no page. addWidget returns the stack index: nodes 0, 1 and 3 get 1, 2
        // and 3, while node 2 gets -1.
        item->setData(0, kPageRole, pages[i] ? m_pages->addWidget(pages[i]) : -1);
    }
    m_tree->expandAll();
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) { ShowNode(item); });
    // Must come after the connection above: this change of the current item is what shows the
    // first page and sets the first caption.
    m_tree->setCurrentItem(m_tree->topLevelItem(0));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* right = new QVBoxLayout;
    right->setSpacing(0);
    right->addWidget(m_band);
    right->addWidget(m_pages, 1);
    auto* body = new QHBoxLayout;
    body->addWidget(m_tree);
    body->addLayout(right, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addWidget(buttons);
    resize(640, 420);
}

// ---- Pages ---------------------------------------------------------------------------------------

QWidget* COptionDialog::MakeLocalHostPage()
{
    auto* page = new QWidget;
    m_port = new QLineEdit(QString::fromStdString(m_model.portText), page);
    m_port->setMaxLength(5);
    // The validator takes digits and also an empty text, and the length stops at five. The field
    // does not look at the number's range; Collect hands the text to the model as typed.
    m_port->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_port));
    m_port->setFixedWidth(80);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Port Number"), page));
    row->addWidget(m_port);
    row->addWidget(new QLabel(QStringLiteral("(0 ~ 65535)"), page));
    row->addStretch(1);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(Picture("Localhost.bmp", page));
    layout->addLayout(row);
    layout->addWidget(Note(QStringLiteral("When the type on Condition page is selected as Trigger, it is necessary to set the "
                                          "PC Ethernet port number that you have connected."),
                           page));
    layout->addStretch(1);
    return page;
}

// Builds the time synchronisation page. The check boxes get their values before their signals are
// connected, so filling the page does not run the handlers; the call of ApplySyncRule at the end
// sets the enabled states once instead.
QWidget* COptionDialog::MakeSyncPage()
{
    auto* page = new QWidget;
    m_syncEnable = new QCheckBox(QStringLiteral(" Synchronize Time and Date"), page);
    m_syncEnable->setChecked(m_model.syncEnabled);
    m_syncSource = new CSyncTreeComboBox(m_app, page);
    m_syncSource->SetDropSize(0, 200);
    m_syncSource->SetSelection(m_model.syncGroup, m_model.syncItem);
    m_syncSource->FillTree();
    m_syncSource->SetItemImage(m_model.syncItem == "PC" ? 0 : 5);
    m_syncStart = new QCheckBox(QStringLiteral(" Synchronize when starting."), page);
    m_syncStart->setChecked(m_model.syncAtStart);
    m_syncCycle = new QCheckBox(QStringLiteral(" Synchronize when the following cycle reaching."), page);
    m_syncCycle->setChecked(m_model.syncCycle);
    // The three arrays and m_syncFields share the order day, hour, minute. Collect writes the
    // fields back in that same order, so a change here has to be made there too.
    const int maxima[] = {OptionModel::kMaxSyncDay, OptionModel::kMaxSyncHour, OptionModel::kMaxSyncMinute};
    const int values[] = {m_model.syncDay, m_model.syncHour, m_model.syncMinute};
    const char* units[] = {"(Day)", "(Hour)", "(Minute)"};
    auto* cycle = new QHBoxLayout;
    cycle->addSpacing(20);
    for (size_t i = 0; i < m_syncFields.size(); ++i) {
        m_syncFields[i] = new CEditSpin(page);
        m_syncFields[i]->SetRange(0, maxima[i], 1, 0);
        m_syncFields[i]->SetValue(values[i]);
        m_syncFields[i]->setFixedWidth(56);
        cycle->addWidget(m_syncFields[i]);
        cycle->addWidget(new QLabel(QString::fromLatin1(units[i]), page));
    }
    cycle->addStretch(1);
    auto* timing = new QGroupBox(QStringLiteral("Timing"), page);
    auto* timingLayout = new QVBoxLayout(timing);
    timingLayout->addWidget(m_syncStart);
    timingLayout->addWidget(m_syncCycle);
    timingLayout->addLayout(cycle);
    m_clock = new QLabel(page);
    QPalette grey = m_clock->palette();
    grey.setColor(QPalette::WindowText, QColor(100, 100, 100));
    m_clock->setPalette(grey);
    // The timer first fires after a second; without this call the label would stay empty until
    // then.
    UpdateClock();
    connect(&m_clockTimer, &QTimer::timeout, this, [this] { UpdateClock(); });
    m_clockTimer.start(1000);

    auto* source = new QHBoxLayout;
    source->addWidget(new QLabel(QString::fromLatin1(kSynchronizeFrom), page));
    source->addWidget(m_syncSource, 1);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(Picture("Synchronize.bmp", page));
    layout->addWidget(m_syncEnable);
    layout->addLayout(source);
    layout->addWidget(timing);
    layout->addWidget(new QLabel(QStringLiteral("Current Local Time"), page));
    layout->addWidget(m_clock);
    layout->addStretch(1);

    // The new state goes into the model before ApplySyncRule, because the rule asks the model and
    // not the check box. The cycle check below works the same way, while the start check controls
    // no other field and is just stored.
    connect(m_syncEnable, &QCheckBox::toggled, this, [this](bool on) {
        m_model.syncEnabled = on;
        ApplySyncRule();
    });
    connect(m_syncStart, &QCheckBox::toggled, this, [this](bool on) { m_model.syncAtStart = on; });
    connect(m_syncCycle, &QCheckBox::toggled, this, [this](bool on) {
        m_model.syncCycle = on;
        ApplySyncRule();
    });
    connect(m_syncSource, &CTreeComboBox::itemPicked, this, [this](QTreeWidgetItem*) {
        // GetSelection fills both model fields by reference, so they are up to date before the
        // image is chosen from them.
        m_syncSource->GetSelection(m_model.syncGroup, m_model.syncItem);
        const bool pc = m_model.syncGroup == "Telvium" && m_model.syncItem == "PC";
        m_syncSource->SetItemImage(pc ? 0 : 5);
    });
    ApplySyncRule();
    return page;
}

// Greys the controls the present settings make pointless. The decisions come from the model alone,
// so whoever changes syncEnabled or syncCycle must call this afterwards.
void COptionDialog::ApplySyncRule()
{
    const bool choices = m_model.SyncChoicesEnabled();
    m_syncSource->setEnabled(choices);
    m_syncStart->setEnabled(choices);
    m_syncCycle->setEnabled(choices);
    for (CEditSpin* field : m_syncFields)
        field->setEnabled(m_model.SyncCycleFieldsEnabled());
}

void COptionDialog::UpdateClock()
{
    // The C locale gives English day and month names whatever language the system uses.
    m_clock->setText(QLocale::c().toString(QDateTime::currentDateTime(), QString::fromLatin1(kClockFormat)));
}

QWidget* COptionDialog::MakeDisconnectPage()
{
    auto* page = new QWidget;
    m_warning = new QCheckBox(QStringLiteral("Set the time for showing disconnect warning message since hmi disconnect. "), page);
    m_warning->setChecked(m_model.warningTime);
    m_same = new QCheckBox(QStringLiteral("all settings are the same value under No.1"), page);
    // The flag is static in OptionModel, not a field of this dialog's model, so it is read and set
    // through the class.
    m_same->setChecked(OptionModel::SameValueFlag());
    m_grid = new CGridCtrl(page);
    m_grid->RebuildGrid(4, 0);
    const char* titles[] = {"Linkage", "Hour", "Minute", "Second"};
    const int widths[] = {200, 60, 60, 60};
    for (int c = 0; c < 4; ++c) {
        GRIDCOLUMN column;
        column.title = titles[c];
        // The first column pairs the linkage name with a check; the other three are number fields
        // sharing one option string.
        column.type = c == 0 ? GRIDCELL_CHECK : GRIDCELL_SPIN;
        column.option = c == 0 ? "" : kSpinOption;
        column.format = GRID_DT_SINGLELINE | GRID_DT_VCENTER | (c == 0 ? GRID_DT_LEFT : GRID_DT_CENTER);
        m_grid->SetColumnInfo(c, column);
        m_grid->SetColumnWidth(c, widths[c]);
    }
    m_grid->setMinimumHeight(120);
    const QFont dialogFont = font();
    m_grid->SetGridFont(&dialogFont);
    FillGrid();

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(Picture("Disconnect.bmp", page));
    layout->addWidget(Note(QStringLiteral("When the connection to Ethernet is disconnected, the Telvium will try to reconnect "
                                          "and show warning message."),
                           page));
    layout->addWidget(m_warning);
    layout->addWidget(m_grid, 1);
    layout->addWidget(m_same);

    // The order matters: FillGrid throws the rows away and rebuilds them from the model, so values
    // typed in the grid are lost unless CollectGrid saves them first. m_warningShown has to be set
    // before the refill, since the colours and the read-only state depend on it.
    connect(m_warning, &QCheckBox::clicked, this, [this](bool on) {
        CollectGrid();
        m_model.SetWarningTime(on);
        m_warningShown = on ? 1 : 0;
        FillGrid();
    });
    connect(m_same, &QCheckBox::clicked, this, [this](bool on) {
        OptionModel::SetSameValueFlag(on);
        // Checking the box copies the first row to the others. CollectGrid runs first so that the
        // values just typed in that row are the ones copied. Unchecking stores the flag and leaves
        // the rows alone.
        if (on) {
            CollectGrid();
            m_model.CopyFirstRow();
            FillGrid();
        }
    });
    return page;
}

// Rebuilds the whole grid from m_model.rows, one grid row per model row in the same order;
// CollectGrid relies on that order to read them back. Whatever was typed and not collected is gone
// afterwards.
void COptionDialog::FillGrid()
{
    m_grid->DeleteAllRows();
    for (const OptionModel::DisconnectRow& row : m_model.rows) {
        m_grid->AppendRow();
        const int r = m_grid->GetRowCount() - 1;
        // Until the warning check is clicked the rows are as the linkages left them; a click
        // makes them white and editable, or grey and read-only. Exchange rows stay grey.
        const bool grey = !row.editable || m_warningShown == 0;
        // Indexed with c - 1, because column 0 holds the name. A row of 1 hour, 30 minutes and 0
        // seconds fills columns 1 to 3 with "1", "30" and "0".
        const int times[] = {row.hour, row.minute, row.second};
        for (int c = 0; c < 4; ++c) {
            // Starts from the cell the grid made for the new row, so properties not set below keep
            // their values.
            GRIDCELL cell = Cell(*m_grid, r, c);
            cell.SetType(c == 0 ? GRIDCELL_CHECK : GRIDCELL_SPIN);
            cell.text = c == 0 ? row.name : std::to_string(times[c - 1]);
            // For a check cell the option string carries the state: "1" is checked and an empty
            // string is not. CollectGrid compares with the same "1".
            cell.option = c == 0 ? std::string(row.keepLogin ? "1" : "") : std::string(kSpinOption);
            cell.SetReadOnly(grey);
            cell.textColor = 0;
            if (grey) {
                // The complement is computed as int, hence the cast back to the width of the
                // flags. The flag is cleared in both branches that give the cell a background of
                // its own.
                cell.flags &= static_cast<uint8_t>(~GRIDCELL::kKeepListBackground);
                cell.background = kGreyBackground;
                cell.textColor = kGreyText;
            } else if (m_warningShown == 1) {
                cell.flags &= static_cast<uint8_t>(~GRIDCELL::kKeepListBackground);
                cell.background = 0xFFFFFF;
            } else if (c == 0 && row.active) {
                // Reached for an editable row only while m_warningShown is neither 0 nor 1, that
                // is before the warning check was clicked. The name of an active linkage is then
                // green, and the background is left alone.
                cell.textColor = kActiveText;
            }
            // SetCell takes the column first, whereas GetCell and the Cell helper take the row
            // first. Both are plain ints, so the compiler does not notice a swap.
            m_grid->SetCell(c, r, cell);
        }
    }
    m_grid->FitColumns();
}

void COptionDialog::CollectGrid()
{
    // Stops at the shorter of the two, so a grid not yet filled or with fewer rows leaves the
    // remaining model rows unchanged.
    for (size_t r = 0; r < m_model.rows.size() && static_cast<int>(r) < m_grid->GetRowCount(); ++r) {
        OptionModel::DisconnectRow& row = m_model.rows[r];
        // Rows that cannot be edited keep the model's values. Rows greyed only by the warning
        // check are still read, and give back what FillGrid wrote.
        if (!row.editable)
            continue;
        const int gridRow = static_cast<int>(r);
        row.keepLogin = Cell(*m_grid, gridRow, 0).option == "1";
        int* times[] = {&row.hour, &row.minute, &row.second};
        // atoi turns an empty or non-numeric text into 0, so a cleared field counts as zero. No
        // range is checked at this point.
        for (int c = 1; c < 4; ++c)
            *times[c - 1] = std::atoi(Cell(*m_grid, gridRow, c).text.c_str());
    }
}

QWidget* COptionDialog::MakeLanguagePage()
{
    auto* page = new QWidget;
    auto* group = new QButtonGroup(page);
    auto* layout = new QVBoxLayout(page);
    for (size_t i = 0; i < m_languages.size(); ++i) {
        // The length is passed along with the pointer, so the name need not end in a zero byte.
        const QString name = QString::fromLatin1(OptionModel::kLanguages[i].data(), static_cast<int>(OptionModel::kLanguages[i].size()));
        m_languages[i] = new QRadioButton(name, page);
        // If the model's language matches none of the names, no button is checked. Collect then
        // leaves the language empty unless the user picks one.
        m_languages[i]->setChecked(m_model.language == OptionModel::kLanguages[i]);
        group->addButton(m_languages[i]);
        layout->addWidget(m_languages[i]);
    }
    layout->addWidget(Note(QStringLiteral("Once you change the language setting, the Telvium will be restarted automatically."), page));
    layout->addStretch(1);
    return page;
}

QWidget* COptionDialog::MakeCsvPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(QStringLiteral("Please choose the CSV separator"), page));
    const char* names[] = {"Comma ( , )", "Semicolon ( ; )", "SPACE", "TAB"};
    // Parallel to the names above and to the array in Collect; all three must keep the same order,
    // or the button chosen would store another separator.
    const char separators[] = {',', ';', ' ', '\t'};
    auto* group = new QButtonGroup(page);
    for (size_t i = 0; i < m_csv.size(); ++i) {
        m_csv[i] = new QRadioButton(QString::fromLatin1(names[i]), page);
        // A separator outside these four leaves the group without a checked button, and Collect
        // then keeps the model's value.
        m_csv[i]->setChecked(m_model.csvSeparator == separators[i]);
        group->addButton(m_csv[i]);
        layout->addWidget(m_csv[i]);
    }
    layout->addStretch(1);
    return page;
}

QWidget* COptionDialog::MakeDecimalPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(QStringLiteral("Please choose the decimal point separator"), page));
    const char* names[] = {"Dot ( . )", "Comma ( , )"};
    auto* group = new QButtonGroup(page);
    for (size_t i = 0; i < m_decimal.size(); ++i) {
        m_decimal[i] = new QRadioButton(QString::fromLatin1(names[i]), page);
        group->addButton(m_decimal[i]);
        layout->addWidget(m_decimal[i]);
    }
    // One button is checked here in every case: the comma for ',' and the dot for any other value.
    // A stored value that is neither therefore comes back from Collect as '.', or ',' if the user
    // picks it.
    m_decimal[m_model.decimalPoint == ',' ? 1 : 0]->setChecked(true);
    layout->addStretch(1);
    return page;
}

// ---- Tree and OK -----------------------------------------------------------------------------------

void COptionDialog::ShowNode(QTreeWidgetItem* item)
{
    // No current item is treated like a node without a page: the blank page is shown, and the
    // caption is empty.
    const int page = item ? item->data(0, kPageRole).toInt() : -1;
    m_pages->setCurrentWidget(page >= 0 ? m_pages->widget(page) : m_blank);
    // The cast is valid because the constructor stores a CaptionBand in m_band, and must stay so.
    // The class is local to this source, which is why the member has a plainer type.
    static_cast<CaptionBand*>(m_band)->SetText(item ? item->text(0) : QString());
}

// Looks through all levels for an item with exactly this text, without the '~' mark that the
// constructor strips. The first match becomes current, and the page follows through
// currentItemChanged. When nothing matches, the selection stays and the result is false.
bool COptionDialog::SelectNode(const QString& text)
{
    const auto found = m_tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    if (found.isEmpty())
        return false;
    m_tree->setCurrentItem(found.front());
    return true;
}

QString COptionDialog::CaptionText() const
{
    return static_cast<CaptionBand*>(m_band)->Text();
}

QWidget* COptionDialog::CurrentPage() const
{
    QWidget* page = m_pages->currentWidget();
    // The blank page is reported as null, so a caller can tell a node without a page from one that
    // has one.
    return page == m_blank ? nullptr : page;
}

// Brings the model up to date with all pages, including those never opened, since the constructor
// makes every page at once. Values the handlers have already stored are simply written again.
void COptionDialog::Collect()
{
    m_model.portText = m_port->text().toStdString();
    m_model.syncEnabled = m_syncEnable->isChecked();
    m_model.syncAtStart = m_syncStart->isChecked();
    m_model.syncCycle = m_syncCycle->isChecked();
    // Pointers in the order of m_syncFields, so the loop puts field 0 into the day, 1 into the
    // hour and 2 into the minute. The number is parsed from the text now in the field.
    int* fields[] = {&m_model.syncDay, &m_model.syncHour, &m_model.syncMinute};
    for (size_t i = 0; i < m_syncFields.size(); ++i)
        *fields[i] = static_cast<int>(m_syncFields[i]->Value().Parse(m_syncFields[i]->text().toStdString()));
    m_syncSource->GetSelection(m_model.syncGroup, m_model.syncItem);
    CollectGrid();
    // Cleared first, so no checked button means an empty language, unlike the two separators,
    // which keep their old value in that case.
    m_model.language.clear();
    for (size_t i = 0; i < m_languages.size(); ++i)
        if (m_languages[i]->isChecked())
            m_model.language = OptionModel::kLanguages[i];
    // With no radio checked the separators stay as they are.
    const char separators[] = {',', ';', ' ', '\t'};
    for (size_t i = 0; i < m_csv.size(); ++i)
        if (m_csv[i]->isChecked()) {
            m_model.csvSeparator = separators[i];
            break;
        }
    if (m_decimal[0]->isChecked())
        m_model.decimalPoint = '.';
    else if (m_decimal[1]->isChecked())
        m_model.decimalPoint = ',';
}

OptionModel::Outcome COptionDialog::TryOk()
{
    Collect();
    const OptionModel::Outcome outcome = m_model.Apply();
    // The dialog stays open with its clock still running. The model keeps the collected values,
    // and the next attempt collects them again from the widgets.
    if (outcome == OptionModel::Outcome::kLanguageDeclined)
        return outcome;
    // Recorded before the dialog closes, so the restart request is already there when the caller
    // regains control.
    m_restart = outcome == OptionModel::Outcome::kRestart;
    // The clock label needs no more updates once the dialog is accepted; without the stop, the
    // timer would go on firing for as long as the object lives.
    m_clockTimer.stop();
    QDialog::accept();
    return outcome;
}
