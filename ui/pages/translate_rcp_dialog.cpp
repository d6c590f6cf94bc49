/*
 * Shows the model's convertible files in a grid with a tick box for each, and runs the conversion
 * when OK is pressed. Grid row r stands for entry r of the model's rows, and this shared order is
 * the only link between them. Ticks live in the grid cells until accept() copies them into the
 * model, which then converts and reports progress back to the dialog.
 */
#include "ui/pages/translate_rcp_dialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/controls/grid_ctrl.h"

CTranslateRcpDialog::CTranslateRcpDialog(const std::vector<CCRpc*>& linkages, char separator, QWidget* parent,
                                         RecipeConverterModel::TextSource texts)
    : QDialog(parent), m_model(std::move(texts)), m_separator(separator)
{
    setObjectName(QStringLiteral("TranslateRcpDialog"));
    setWindowTitle(QStringLiteral("Translated"));
    m_grid = new CGridCtrl(this);
    m_grid->SetGridSize(2, 0, true);
    GRIDCOLUMN check;
    check.type = GRIDCELL_CHECK;
    m_grid->SetColumnInfo(0, check);
    m_grid->SetColumnWidth(0, 30);
    GRIDCOLUMN path;
    path.type = GRIDCELL_TEXT;
    path.title = "File Path Name";
    m_grid->SetColumnInfo(1, path);
    m_grid->SetColumnWidth(1, 380);

    m_model.List(linkages);
    for (const RecipeConvertRow& row : m_model.Rows()) {
        m_grid->AppendRow();
        const int r = m_grid->GetRowCount() - 1;
        // GetCell() takes row then column, but SetCell() and SetCellText() take column then row.
        // The tick is the option text, "0" for off and "1" for on, and every row starts unticked.
        GRIDCELL box = *m_grid->GetCell(r, 0);
        box.option.assign(1, '0');
        m_grid->SetCell(0, r, box);
        m_grid->SetCellText(1, r, row.source);
    }
    m_grid->FitColumns();

    m_progress = new QProgressBar(this);
    m_progress->setVisible(false);
    m_translateAll = new QCheckBox(QStringLiteral("Translate All"), this);
    m_translateAll->setEnabled(!m_model.Rows().empty());
    m_overwriteAll = new QCheckBox(QStringLiteral("Overwrite All"), this);
    m_overwriteAll->setChecked(true);
    // Reacts to clicked, so only the user's click changes the rows, not a setChecked() from code.
    connect(m_translateAll, &QCheckBox::clicked, this, [this] { OnTranslateAll(); });

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    // accept() is virtual, so this reaches the override below and starts the conversion.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* checks = new QHBoxLayout;
    checks->addWidget(m_translateAll);
    checks->addWidget(m_overwriteAll);
    checks->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_grid, 1);
    layout->addWidget(m_progress);
    layout->addLayout(checks);
    layout->addWidget(buttons);
    resize(460, 320);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

// Sets every row to the state of the box. The cells are written directly through their pointers,
// so the grid is told to repaint.
void CTranslateRcpDialog::OnTranslateAll()
{
    const char mark = m_translateAll->isChecked() ? '1' : '0';
    for (int r = 0; r < m_grid->GetRowCount(); ++r)
        m_grid->GetCell(r, 0)->option.assign(1, mark);
    m_grid->viewport()->update();
}

// Copies the ticks into the model's rows by index, stopping at the shorter of the two lists.
void CTranslateRcpDialog::CollectChecks()
{
    std::vector<RecipeConvertRow>& rows = m_model.Rows();
    for (int r = 0; r < m_grid->GetRowCount() && r < static_cast<int>(rows.size()); ++r)
        rows[static_cast<size_t>(r)].checked = m_grid->GetCell(r, 0)->option == "1";
}

void CTranslateRcpDialog::accept()
{
    // OK cannot be pressed twice while the files are converted.
    m_ok->setEnabled(false);
    CollectChecks();
    m_progress->setVisible(true);
    // Five rows give the range 0 to 4; the lower bound keeps an empty grid from giving -1.
    m_progress->setRange(0, std::max(0, m_grid->GetRowCount() - 1));
    m_handled = 0;
    m_outcome = m_model.Convert(m_overwriteAll->isChecked(), m_separator, [this](int handled) {
        m_handled = handled;
        m_progress->setValue(handled);
        // Conversion runs on the interface thread, so events are handled here to let the bar
        // repaint. This also lets clicks through, which is why OK is disabled first.
        QCoreApplication::processEvents();
    });
    m_handled = m_outcome.handled;
    m_ok->setEnabled(true);
    // The dialog closes with OK whatever the outcome of single rows; the caller reads that from
    // Outcome(). The base class is named because a plain accept() would call this method again.
    QDialog::accept();
}
