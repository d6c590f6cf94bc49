// CTelviumView: the document area of the frame. It hosts the settings hub of the linkage the
// project tree chose, keeps the hub while linkages of one kind follow each other and builds a new
// one when the kind changes, and hands the hub's check and store to Save, Run and the tree.
#pragma once
#include <QWidget>

#include "ui/pages/page_host.h"

class CCRpc;
class CMainFrame;
class CMainTabPage;

class CTelviumView : public QWidget, public PageHost {
    Q_OBJECT
public:
    explicit CTelviumView(QWidget* parent = nullptr);
    ~CTelviumView() override;

    // Shows the pages of a linkage (null: none).
    void ShowLinkage(CCRpc* linkage);
    CCRpc* CurrentLinkage() const { return m_linkage; }
    // Forgets a linkage that is about to be deleted, so nothing points at it.
    void ForgetLinkage(const CCRpc* linkage);
    // The hub's check of every page and its store into the linkage; without a hub there is
    // nothing to check.
    bool ValidateLinkage();
    void CommitLinkage();
    // What the shown page holds but its linkage lacks goes into the linkage unchecked, marking it
    // modified where it changed, so the question before the project goes sees it.
    void KeepShownEdits();
    // Before a database linkage's columns are read again: when its pages are shown, asks
    // whether to go on and stores the pages first. False leaves everything as it was.
    bool ConfirmOdbcUpdate(const CCRpc& linkage);
    // The name of the linkage whose pages are shown.
    QString PageText() const;
    CMainTabPage* Hub() const { return m_hub; }
    // The pages' sub-dialogs (tests give their own); the real dialogs by default.
    // The pages' sub-dialogs; the program's scan-time dialog and trigger warning fill any left out.
    void SetPageDialogs(PageDialogs dialogs);
    void AddProgramDialogs(PageDialogs& dialogs);

    // ---- PageHost -----------------------------------------------------------------------------
    std::string LoadText(int id) override;
    bool RunBehindBusyWindow(const std::string& text, const std::function<void()>& work,
                             const std::function<void()>& cancel) override;
    char CsvSeparator() override;
    void RefreshMenuBar() override;
    void SetHmiText(const CCRpc& linkage, const CHmi& hmi, const std::string& text) override;
    void UpdateProjectTree() override;
    std::string ProjectName() override;
    const PageDialogs& Dialogs() override;
    QPixmap WizardPicture(WizardPictureId id, bool database) override;
    std::vector<AddressBookEntry> AddressBook() override;
    bool StoreAddressBook(const std::vector<AddressBookEntry>& book) override;

private:
    CMainFrame* Frame() const;
    void DestroyHub();

    CCRpc* m_linkage = nullptr;
    CMainTabPage* m_hub = nullptr;
    PageDialogs m_dialogs;
};
