// The project pane: CProjectViewPane (the docking pane) holds CProjectTreeWnd, the tree of the
// open project (root, one node per linkage, one per HMI) with the tool bar of the linkage commands
// Active, Rename, Remove and Update. The tree never owns linkages: it finds them by name.
#pragma once
#include <QDockWidget>
#include <QWidget>
#include <string>
#include <string_view>

class CCRpc;
class CHmi;
class CTelviumApp;
class CTelviumView;
class QAction;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

// What the tree needs of the frame.
class ProjectTreeHost {
public:
    virtual ~ProjectTreeHost() = default;
    virtual CTelviumApp& App() = 0;
    virtual CTelviumView& View() = 0;
    // The frame's close-project operation; false when the user kept the project.
    virtual bool CloseProject() = 0;
    // The linkage commands are refused while a project runs.
    virtual bool IsRunBusy() = 0;
    // Before the linkage goes: rows no save took are saved once more, or the user is asked
    // whether to go on without them (`command` names the step). False when the step is to wait.
    virtual bool SaveRowsBefore(const std::string& command, CCRpc& linkage) = 0;
    // The project changed through the tree (the frame updates its title and menus).
    virtual void ProjectChanged() {}
};

class CProjectTreeWnd : public QWidget {
    Q_OBJECT
public:
    enum TreeImage { kImagePc = 0, kImageHmi = 5 };

    explicit CProjectTreeWnd(ProjectTreeHost& host, QWidget* parent = nullptr);

    void UpdateProjectTree();
    // Makes the named linkage the one shown in the view; nothing for an unknown name.
    void SelectLinkage(std::string_view name);
    void SetHmiText(const CCRpc& linkage, const CHmi& hmi, const std::string& text);
    // The linkage of a linkage node, else null.
    CCRpc* FindLinkageOfItem(const QTreeWidgetItem* item) const;
    static int ImageOf(const CCRpc& linkage);
    // The image of a linkage kind, grey or coloured (active).
    static int ImageOfKind(int kind, bool active);

    // The commands (also the tool bar's buttons).
    void OnActive();
    void OnRename();
    void OnRemove();
    void OnUpdate();
    // A double click on an item (a linkage or HMI node shows its linkage).
    void OnDoubleClick(QTreeWidgetItem* item);
    // Re-evaluates the buttons' states.
    void UpdateCommands();

    QTreeWidget* Tree() const { return m_tree; }
    QTreeWidgetItem* Root() const { return m_root; }
    QAction* ActiveAction() const { return m_active; }
    QAction* RenameAction() const { return m_rename; }
    QAction* RemoveAction() const { return m_remove; }
    QAction* UpdateAction() const { return m_update; }
    CCRpc* LastShown() const { return m_lastShown; }

private:
    QTreeWidgetItem* SelectedLinkageNode() const;
    // The selected linkage with its node, or null while a run is busy or none is selected.
    CCRpc* SelectedEditableLinkage(QTreeWidgetItem*& node) const;
    // Lets the view leave its linkage: false when its pages refuse.
    bool LeaveCurrentLinkage();
    void Show(CCRpc* linkage, QTreeWidgetItem* item);
    void OnItemChanged(QTreeWidgetItem* item, int column);

    ProjectTreeHost& m_host;
    QToolBar* m_bar = nullptr;
    QTreeWidget* m_tree = nullptr;
    QAction* m_active = nullptr;
    QAction* m_rename = nullptr;
    QAction* m_remove = nullptr;
    QAction* m_update = nullptr;
    QTreeWidgetItem* m_root = nullptr;
    QTreeWidgetItem* m_lastShownItem = nullptr;
    CCRpc* m_lastShown = nullptr;
    bool m_rebuilding = false;
    // The node whose name is being edited (Rename), else null.
    QTreeWidgetItem* m_renaming = nullptr;
};

class CProjectViewPane : public QDockWidget {
    Q_OBJECT
public:
    explicit CProjectViewPane(ProjectTreeHost& host, QWidget* parent = nullptr);
    CProjectTreeWnd* GetProjectTree() const { return m_tree; }

private:
    CProjectTreeWnd* m_tree = nullptr;
};
