/*
 * Asks for the kind, name and location of a new project, or for adding a linkage to the current
 * one. While the user types, the location field is rebuilt from m_folderText, the bare folder, and
 * the name. Both the OK button and a double click on a kind end in TryOk, which checks the input,
 * asks before overwriting and only then stores the results. The getters for kind, name and folder
 * therefore give their initial values until TryOk has succeeded.
 */
#include "app/new_project_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <filesystem>

#include "run/shell_values.h"
#include "run/telvium_app.h"
#include "core/text_table.h"
#include "platform/ui_hooks.h"

namespace {
constexpr int kNoNameText = 115;
constexpr int kOverwriteText = 193;
constexpr int kMaxEditChars = 129;
}

CNewProjectDialog::CNewProjectDialog(CTelviumApp& app, QWidget* parent) : QDialog(parent), m_app(app)
{
    setWindowTitle(QStringLiteral("New"));
    m_list = new QListWidget;
    m_list->setViewMode(QListView::IconMode);
    m_list->setIconSize(QSize(32, 32));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setMovement(QListView::Static);
    m_list->setFixedHeight(96);
    const QStyle::StandardPixmap icons[] = {QStyle::SP_FileDialogDetailedView, QStyle::SP_DriveHDIcon,
                                            QStyle::SP_FileDialogListView};
    // The order of the entries is the value GetKind returns: 0 for Excel logging, 1 for ODBC
    // logging, 2 for recipe access. Callers depend on it, so a new kind belongs at the end.
    const char* texts[] = {"Logging\n(Excel)", "Logging\n(ODBC)", "Recipe\nAccess"};
    for (int i = 0; i < 3; ++i)
        m_list->addItem(new QListWidgetItem(style()->standardIcon(icons[i]), QString::fromLatin1(texts[i])));
    m_list->setCurrentRow(0);
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { accept(); });

    m_nameEdit = new QLineEdit;
    m_nameEdit->setMaxLength(kMaxEditChars);
    m_nameEdit->setText(QString::fromStdString(m_name));
    m_locationEdit = new QLineEdit;
    m_locationEdit->setMaxLength(kMaxEditChars);
    m_folderText = QDir::currentPath().toStdString();
    m_locationEdit->setText(QString::fromStdString(m_folderText));
    m_locationEdit->installEventFilter(this);
    m_browse = new QPushButton(QStringLiteral(" ... "));
    m_browse->setFixedWidth(28);
    m_addBox = new QCheckBox(QStringLiteral("Add to the current project"));
    // Adding is possible only when the project already has a linkage, and it is then the preset
    // choice.
    const bool hasLinkages = app.GetLinkageCount() > 0;
    m_addBox->setEnabled(hasLinkages);
    m_addBox->setChecked(hasLinkages);

    // textEdited fires for typing but not for setText. The path is joined afresh from m_folderText
    // each time; joining onto the field's own text would pile up every intermediate name, first
    // "a", then "ab".
    connect(m_nameEdit, &QLineEdit::textEdited, this, [this](const QString& name) {
        m_locationEdit->setText(QString::fromStdString(new_project::JoinPath(m_folderText, name.toStdString())));
    });
    connect(m_browse, &QPushButton::clicked, this, &CNewProjectDialog::OnBrowse);
    // clicked does not fire for setChecked, so the preset state is applied by the direct call at
    // the end of the constructor.
    connect(m_addBox, &QCheckBox::clicked, this, &CNewProjectDialog::ApplyAddBox);

    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // accept is virtual, so the signal lands in this class's override and thus in TryOk; the
    // dialog does not close unchecked.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QGridLayout(this);
    layout->addWidget(m_list, 0, 0, 1, 3);
    layout->addWidget(new QLabel(QStringLiteral("New Project Name:")), 1, 0);
    layout->addWidget(m_nameEdit, 1, 1);
    layout->addWidget(new QLabel(QStringLiteral("Location:")), 2, 0);
    layout->addWidget(m_locationEdit, 2, 1);
    layout->addWidget(m_browse, 2, 2);
    layout->addWidget(m_addBox, 3, 1);
    layout->addWidget(line, 4, 0, 1, 3);
    layout->addWidget(buttons, 5, 0, 1, 3);
    setMinimumWidth(480);
    ApplyAddBox();
}

// Adding to the current project needs neither a name nor a place, so those fields and the browse
// button are greyed. m_add is what TryOk and AddToCurrent read later, not the check box.
void CNewProjectDialog::ApplyAddBox()
{
    m_add = m_addBox->isChecked() ? 1 : 0;
    for (QWidget* w : {static_cast<QWidget*>(m_nameEdit), static_cast<QWidget*>(m_locationEdit),
                       static_cast<QWidget*>(m_browse)})
        w->setEnabled(m_add == 0);
}

bool CNewProjectDialog::eventFilter(QObject* watched, QEvent* event)
{
    // A location typed by hand becomes the folder the name is appended to.
    if (watched == m_locationEdit && event->type() == QEvent::FocusOut)
        m_folderText = m_locationEdit->text().toStdString();
    // The event is only observed and then passed on; the field still has to handle its own loss of
    // focus.
    return QDialog::eventFilter(watched, event);
}

void CNewProjectDialog::OnBrowse()
{
    // An empty result means the user cancelled, and both the field and the folder stay as they
    // were.
    const QString chosen = QFileDialog::getExistingDirectory(this, QString(), m_locationEdit->text());
    if (chosen.isEmpty())
        return;
    m_locationEdit->setText(chosen);
    m_folderText = chosen.toStdString();
}

// Nothing is stored until every check has passed, so a refusal leaves the earlier results intact
// and the dialog open with the user's input.
bool CNewProjectDialog::TryOk()
{
    const std::string name = m_nameEdit->text().toStdString();
    // The add flag goes along because the name matters differently when no new project is made.
    if (!new_project::NameAccepted(name, m_add != 0)) {
        platform::Ui().ShowMessage(m_app.LoadText(kNoNameText), "Error", platform::kMbOk | platform::kMbIconError);
        return false;
    }
    const std::string location = m_locationEdit->text().toStdString();
    // A new project never replaces a project file silently; No leaves the dialog as it is.
    if (m_add == 0) {
        const std::string path = new_project::ProjectFilePath(location, name);
        // With an error code, exists does not throw; a path that cannot be examined counts as
        // absent.
        std::error_code ec;
        if (std::filesystem::exists(path, ec) &&
            platform::Ui().ShowMessage(FormatText(m_app.LoadText(kOverwriteText), {path}), "Warning",
                                       platform::kMbYesNo | platform::kMbIconWarning) != platform::kIdYes)
            return false;
    }
    m_name = name;
    m_location = location;
    const int row = m_list->currentRow();
    // currentRow is -1 when no entry is current; that falls back to the first kind.
    m_kind = row < 0 ? 0 : row;
    // The base version is named explicitly: a plain accept() would call the override, which calls
    // TryOk again without end.
    QDialog::accept();
    return true;
}

std::string CNewProjectDialog::GetProjectFilePath() const
{
    // The same function built the path for the overwrite question, so the file the user was asked
    // about is the one the caller gets.
    return new_project::ProjectFilePath(m_location, m_name);
}
