/*
 * Shows the open project as a tree and turns clicks on it into changes of the project and of the
 * page view. Nodes keep no pointer to their linkage: it is looked up by the node's text, or by row
 * during a rename, so names and order in tree and project have to agree. A switch by double click,
 * by name or for an update first passes LeaveCurrentLinkage, which may refuse, and then Show,
 * which records what is on display. Since Qt also signals changes made by code, m_rebuilding and
 * m_renaming let OnItemChanged act on the user's own edits alone.
 */
#include "app/project_tree.h"

#include <QAction>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/pictures.h"
#include "run/telvium_app.h"
#include "core/text_table.h"
#include "app/telvium_view.h"
#include "hmi/hmi.h"
#include "linkages/database/db_rpc.h"
#include "platform/ui_hooks.h"
#include "ui/controls/control_fonts.h"

namespace {

constexpr int kDuplicateNameText = 172;
constexpr int kRemoveQuestionText = 173;
constexpr int kCloseQuestionText = 175;
constexpr int kSyncSourceText = 215;
constexpr int kOpenDatabaseFailText = 150;
// Compared with QString::size(), so it counts UTF-16 units: a name of 32 is accepted, one of 33 is
// refused.
constexpr int kMaxNameCharacters = 32;

std::string Text(const QTreeWidgetItem* item)
{
    return item ? item->text(0).toStdString() : std::string();
}

} // namespace

CProjectTreeWnd::CProjectTreeWnd(ProjectTreeHost& host, QWidget* parent) : QWidget(parent), m_host(host)
{
    setObjectName(QStringLiteral("ProjectTree"));
    m_bar = new QToolBar;
    m_bar->setIconSize(QSize(16, 16));
    m_active = m_bar->addAction(pictures::CommandIcon(pictures::Command::kActive), QStringLiteral("Active"));
    m_active->setToolTip(QStringLiteral("Make the Linkage active."));
    m_active->setCheckable(true);
    m_rename = m_bar->addAction(pictures::CommandIcon(pictures::Command::kRename), QStringLiteral("Rename"));
    m_rename->setToolTip(QStringLiteral("Change Linkage name."));
    m_remove = m_bar->addAction(pictures::CommandIcon(pictures::Command::kRemove), QStringLiteral("Remove"));
    m_remove->setToolTip(QStringLiteral("Delete the Linkage."));
    m_update = m_bar->addAction(pictures::CommandIcon(pictures::Command::kUpdate), QStringLiteral("Update"));
    m_update->setToolTip(QStringLiteral("Update the Linkage."));
    connect(m_active, &QAction::triggered, this, [this] { OnActive(); });
    connect(m_rename, &QAction::triggered, this, [this] { OnRename(); });
    connect(m_remove, &QAction::triggered, this, [this] { OnRemove(); });
    connect(m_update, &QAction::triggered, this, [this] { OnUpdate(); });

    m_tree = new QTreeWidget;
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    m_tree->setIconSize(QSize(16, 16));
    m_tree->setFont(ArialFont(9));
    // Labels are edited only through Rename.
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // OnDoubleClick toggles the node itself; with Qt's own toggle on as well, the two would cancel
    // out.
    m_tree->setExpandsOnDoubleClick(false);
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { OnDoubleClick(item); });
    connect(m_tree, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateCommands(); });
    connect(m_tree, &QTreeWidget::itemChanged, this, &CProjectTreeWnd::OnItemChanged);
    // An edit left without a change ends the rename too.
    connect(m_tree->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this] {
        // The delegate commits its text before it closes the editor, so after a real change
        // OnItemChanged has already cleared m_renaming and nothing is left to do here.
        if (QTreeWidgetItem* item = m_renaming) {
            m_renaming = nullptr;
            m_rebuilding = true;
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            m_rebuilding = false;
        }
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_bar);
    layout->addWidget(m_tree);
    // The tree is built at once, so the host's App(), View() and IsRunBusy() must already work
    // when this constructor runs.
    UpdateProjectTree();
}

int CProjectTreeWnd::ImageOf(const CCRpc& linkage)
{
    return ImageOfKind(linkage.GetKind(), linkage.GetActiveFlag() != 0);
}

// Each kind has a grey picture with the coloured one right after it, so an alarm linkage gives 6
// when inactive and 7 when active. An unknown kind gets the PC picture in both states.
int CProjectTreeWnd::ImageOfKind(int kind, bool isActive)
{
    const int active = isActive ? 1 : 0;
    switch (kind) {
    case kLinkageExcel: return 1 + active;
    case kLinkageDatabase: return 3 + active;
    case kLinkageAlarm: return 6 + active;
    case kLinkageRecipe: return 8 + active;
    case kLinkageImageTransfer: return 10 + active;
    case kLinkageDatabaseEx: return 12 + active;
    default: return kImagePc;
    }
}

void CProjectTreeWnd::UpdateProjectTree()
{
    m_rebuilding = true;
    // This deletes the items, so the node pointers kept from before are reset right after it.
    m_tree->clear();
    m_lastShownItem = nullptr;
    m_renaming = nullptr;
    m_root = new QTreeWidgetItem(m_tree, QStringList(QStringLiteral("Telvium")));
    m_root->setIcon(0, pictures::TreeImage(kImagePc));
    CTelviumApp& app = m_host.App();
    // A rebuild while a linkage's pages are shown (its nodes changed) keeps that linkage chosen.
    CCRpc* shown = m_host.View().CurrentLinkage();
    QTreeWidgetItem* first = nullptr;
    QTreeWidgetItem* shownNode = nullptr;
    for (int i = 0; i < app.GetLinkageCount(); ++i) {
        CCRpc* linkage = app.GetLinkage(i);
        auto* node = new QTreeWidgetItem(m_root, QStringList(QString::fromStdString(linkage->GetLinkageName())));
        if (linkage == shown)
            shownNode = node;
        node->setIcon(0, pictures::TreeImage(ImageOf(*linkage)));
        for (int h = 0; h < linkage->GetHmiCount(); ++h) {
            auto* hmiNode = new QTreeWidgetItem(node, QStringList(QString::fromStdString(linkage->GetHmi(h)->GetName())));
            hmiNode->setIcon(0, pictures::TreeImage(kImageHmi));
        }
        node->setExpanded(true);
        if (!first)
            first = node;
    }
    m_root->setExpanded(true);
    // Only the tree's record and selection are set here; the view is not asked to load anything.
    // With no shown linkage among the nodes, the first one is taken.
    m_lastShown = shownNode ? shown : app.GetLinkage(0);
    m_lastShownItem = shownNode ? shownNode : first;
    if (m_lastShownItem)
        m_tree->setCurrentItem(m_lastShownItem);
    m_rebuilding = false;
    UpdateCommands();
}

CCRpc* CProjectTreeWnd::FindLinkageOfItem(const QTreeWidgetItem* item) const
{
    // Linkage nodes are the root's direct children; the root itself and the HMI nodes below a
    // linkage give null.
    if (!item || !m_root || item->parent() != m_root)
        return nullptr;
    return m_host.App().FindLinkageByName(Text(item));
}

QTreeWidgetItem* CProjectTreeWnd::SelectedLinkageNode() const
{
    QTreeWidgetItem* item = m_tree->currentItem();
    return item && m_root && item->parent() == m_root ? item : nullptr;
}

CCRpc* CProjectTreeWnd::SelectedEditableLinkage(QTreeWidgetItem*& node) const
{
    // The node is filled in even when the result is null because of a running project, so callers
    // test the returned linkage and not the node.
    node = SelectedLinkageNode();
    return m_host.IsRunBusy() ? nullptr : FindLinkageOfItem(node);
}

bool CProjectTreeWnd::LeaveCurrentLinkage()
{
    // Validation comes before the commit, so refused input never reaches the linkage. On a refusal
    // the selection goes back to the node whose pages are still shown, and the caller must give up
    // its switch.
    if (!m_host.View().ValidateLinkage()) {
        if (m_lastShownItem)
            m_tree->setCurrentItem(m_lastShownItem);
        return false;
    }
    m_host.View().CommitLinkage();
    return true;
}

void CProjectTreeWnd::Show(CCRpc* linkage, QTreeWidgetItem* item)
{
    // These two must follow what the view displays: LeaveCurrentLinkage returns to this node, and
    // the callers compare against this linkage to see whether pages have to be left at all.
    m_lastShown = linkage;
    m_lastShownItem = item;
    m_host.View().ShowLinkage(linkage);
}

void CProjectTreeWnd::SelectLinkage(std::string_view name)
{
    QTreeWidgetItem* node = nullptr;
    for (int i = 0; m_root && i < m_root->childCount(); ++i)
        if (Text(m_root->child(i)) == name) {
            node = m_root->child(i);
            break;
        }
    CCRpc* linkage = m_host.App().FindLinkageByName(name);
    if (!linkage)
        return;
    // The linkage already shown skips the leave check but is still handed to the view again below,
    // unlike a double click, which stops in that case.
    if (linkage != m_lastShown && !LeaveCurrentLinkage())
        return;
    if (node)
        m_tree->setCurrentItem(node);
    Show(linkage, node);
}

void CProjectTreeWnd::OnDoubleClick(QTreeWidgetItem* item)
{
    if (!item || !m_root)
        return;
    QTreeWidgetItem* node = nullptr;
    // A double click on a linkage node folds or unfolds it, even if the view then refuses to
    // switch. One on an HMI node stands for its parent linkage, and one on the root does nothing.
    if (item->parent() == m_root) {
        node = item;
        node->setExpanded(!node->isExpanded());
    } else if (item->parent() && item->parent()->parent() == m_root) {
        node = item->parent();
        node->setExpanded(true);
    } else {
        return;
    }
    CCRpc* linkage = m_host.App().FindLinkageByName(Text(node));
    if (!linkage || linkage == m_lastShown)
        return;
    if (!LeaveCurrentLinkage())
        return;
    Show(linkage, node);
}

void CProjectTreeWnd::SetHmiText(const CCRpc& linkage, const CHmi& hmi, const std::string& text)
{
    // The HMI is matched by address, so it must be the linkage's own object and not a copy. Its
    // position then serves as the child index, because UpdateProjectTree adds the HMI nodes in
    // that order; at -1 the second loop never runs.
    int index = -1;
    for (int h = 0; h < linkage.GetHmiCount(); ++h)
        if (linkage.GetHmi(h) == &hmi)
            index = h;
    for (int i = 0; m_root && index >= 0 && i < m_root->childCount(); ++i) {
        QTreeWidgetItem* node = m_root->child(i);
        // The index check covers a tree built before the linkage gained this HMI: the text is then
        // left alone until the next rebuild.
        if (Text(node) == linkage.GetLinkageName() && index < node->childCount()) {
            node->child(index)->setText(0, QString::fromStdString(text));
            return;
        }
    }
}

void CProjectTreeWnd::UpdateCommands()
{
    QTreeWidgetItem* node = SelectedLinkageNode();
    CCRpc* linkage = FindLinkageOfItem(node);
    const bool editable = node && !m_host.IsRunBusy();
    m_active->setEnabled(editable);
    // setChecked does not emit triggered, so bringing the button in line with the linkage does not
    // run OnActive.
    m_active->setChecked(linkage && linkage->GetActiveFlag() != 0);
    m_rename->setEnabled(editable);
    m_remove->setEnabled(editable);
    m_update->setEnabled(editable && linkage && linkage->GetKind() == kLinkageDatabase);
}

void CProjectTreeWnd::OnActive()
{
    QTreeWidgetItem* node = nullptr;
    CCRpc* linkage = SelectedEditableLinkage(node);
    if (!linkage)
        return;
    CTelviumApp& app = m_host.App();
    // Refused only when the linkage is active, synchronisation is on, and both the linkage and one
    // of its HMIs are the configured source. Switching an inactive linkage on is never stopped
    // here.
    if (linkage->GetActiveFlag() != 0 && app.GetSyncEnable() == 1 && linkage->GetLinkageName() == app.GetSyncFromRpc() &&
        linkage->FindHmi(app.GetSyncFromHMI())) {
        platform::Ui().ShowMessage(FormatText(app.LoadText(kSyncSourceText), {linkage->GetLinkageName()}), "Telvium",
                                   platform::kMbIconError);
        // The click has already flipped the checkable button; this sets it back to the linkage's
        // unchanged state.
        UpdateCommands();
        return;
    }
    linkage->SetActiveFlag(linkage->GetActiveFlag() != 0 ? 0 : 1);
    linkage->SetModified(1);
    node->setIcon(0, pictures::TreeImage(ImageOf(*linkage)));
    UpdateCommands();
    m_host.ProjectChanged();
}

void CProjectTreeWnd::OnRename()
{
    QTreeWidgetItem* node = SelectedLinkageNode();
    if (!node || m_host.IsRunBusy())
        return;
    // Changing the flags emits itemChanged too, which must not be taken for the end of an edit.
    m_rebuilding = true;
    node->setFlags(node->flags() | Qt::ItemIsEditable);
    m_rebuilding = false;
    // Set before the editor opens, since OnItemChanged ignores every item but this one.
    m_renaming = node;
    m_tree->editItem(node, 0);
}

void CProjectTreeWnd::OnItemChanged(QTreeWidgetItem* item, int /*column*/)
{
    if (m_rebuilding || !item || item != m_renaming)
        return;
    // Cleared first, so the closeEditor signal that follows the commit finds no rename left to
    // end.
    m_renaming = nullptr;
    m_rebuilding = true;
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    m_rebuilding = false;
    // The node still knows its linkage by its place: the project and the tree share the order.
    CCRpc* linkage = nullptr;
    const int row = m_root->indexOfChild(item);
    if (row >= 0 && row < m_host.App().GetLinkageCount())
        linkage = m_host.App().GetLinkage(row);
    if (!linkage)
        return;
    // The node already carries the new text while the linkage still has the old name, which is
    // needed to undo a refused edit.
    const std::string oldName = linkage->GetLinkageName();
    std::string newName = item->text(0).toStdString();
    if (newName == oldName)
        return;
    CCRpc* other = m_host.App().FindLinkageByName(newName);
    // An empty name or one over the edit limit would not be found again; both are refused like a
    // duplicate.
    if ((other && other != linkage) || newName.empty() || item->text(0).size() > kMaxNameCharacters) {
        // Putting the old text back emits itemChanged again; the guard keeps that from being
        // handled as another edit.
        m_rebuilding = true;
        item->setText(0, QString::fromStdString(oldName));
        m_rebuilding = false;
        platform::Ui().ShowMessage(m_host.App().LoadText(kDuplicateNameText), "Telvium", platform::kMbIconError);
        return;
    }
    linkage->SetLinkageName(newName);
    linkage->SetModified(1);
    // The shown pages stay as they are: loading them again would drop what was typed in them.
    m_host.ProjectChanged();
}

void CProjectTreeWnd::OnRemove()
{
    QTreeWidgetItem* node = nullptr;
    CCRpc* linkage = SelectedEditableLinkage(node);
    if (!linkage)
        return;
    CTelviumApp& app = m_host.App();
    if (platform::Ui().ShowMessage(app.LoadText(kRemoveQuestionText), "Warning",
                                   platform::kMbYesNo | platform::kMbIconQuestion) != platform::kIdYes)
        return;
    // Removing the last linkage also closes the project, so this case needs a second Yes before
    // anything is touched.
    if (app.GetLinkageCount() == 1 &&
        platform::Ui().ShowMessage(app.LoadText(kCloseQuestionText), "Warning",
                                   platform::kMbYesNo | platform::kMbIconQuestion) != platform::kIdYes)
        return;
    // Last, so that a No to the questions above leaves the rows as they are.
    if (!m_host.SaveRowsBefore("Delete", *linkage))
        return;
    // Nothing may point at the linkage once it is gone.
    m_host.View().ForgetLinkage(linkage);
    if (m_lastShown == linkage) {
        m_lastShown = nullptr;
        m_lastShownItem = nullptr;
    }
    app.RemoveLinkage(linkage);
    // The removed linkage can no longer carry a modified mark, so the project itself is marked.
    app.Project().SetModifiedFlag(1);
    // Cleared before the node is deleted, as the closeEditor handler would otherwise reach a freed
    // item.
    if (m_renaming == node)
        m_renaming = nullptr;
    delete node;
    if (app.GetLinkageCount() > 0) {
        QTreeWidgetItem* first = m_root->child(0);
        m_tree->setCurrentItem(first);
        Show(FindLinkageOfItem(first), first);
        m_host.ProjectChanged();
    } else {
        // The user can still keep the project here; it then stays open without linkages and keeps
        // its path.
        if (m_host.CloseProject())
            app.SetProjectPath("");
        m_host.ProjectChanged();
    }
    UpdateCommands();
}

void CProjectTreeWnd::OnUpdate()
{
    QTreeWidgetItem* node = nullptr;
    // A null linkage (nothing selected, or a run is busy) passes through the cast as null, so the
    // one test below covers it together with the wrong type.
    auto* database = dynamic_cast<CDBRpc*>(SelectedEditableLinkage(node));
    if (!database || database->GetKind() != kLinkageDatabase)
        return;
    // The shown linkage asks first; another one is shown in its place, as a double click does.
    if (!m_host.View().ConfirmOdbcUpdate(*database))
        return;
    // The pages on display belong to another linkage, so their input is checked and committed
    // before the reload starts.
    if (database != m_lastShown && !LeaveCurrentLinkage())
        return;
    const int result = database->ReloadTableColumns(m_host.View().DatabaseWait());
    if (result < 0)
        return; // cancelled: the linkage is as it was
    // Shown again even if it was on display already, so that the view loads the linkage anew after
    // the reload. Any result other than 1 that is not negative counts as a failure to open the
    // database.
    if (result == 1)
        Show(database, node);
    else
        platform::Ui().ShowMessage(m_host.App().LoadText(kOpenDatabaseFailText), "Warning", platform::kMbIconWarning);
}

CProjectViewPane::CProjectViewPane(ProjectTreeHost& host, QWidget* parent)
    : QDockWidget(QStringLiteral("Project View"), parent)
{
    // QMainWindow's saveState and restoreState know a dock by its object name, so a layout stored
    // that way depends on this text.
    setObjectName(QStringLiteral("ProjectPane"));
    m_tree = new CProjectTreeWnd(host, this);
    setWidget(m_tree);
    resize(200, 700);
}
