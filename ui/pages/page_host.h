// What the settings pages need of the program around them: message texts of the current
// language, the menu bar and project tree to keep up to date, and the sub-dialogs they open.
// The sub-dialogs come through functions a test can replace, so no test waits in a dialog's loop.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/address_book_file.h"
#include "ui/pages/recipe_sheet_model.h"

class CCRpc;
class CHmi;
class CPromptDialog;
class CPromptSelectionDialog;
class HubPage;
class QPixmap;
class QWidget;
struct AddressEntryRequest;
enum class HubPageId;

// The pages' waits for a data source, as the database linkage takes them (CDBRpc::WorkerWait).
using PageWait = std::function<bool(const std::string& text, const std::function<void()>& work,
                                    const std::function<void()>& cancel)>;

// The steps of the logging wizards that carry a picture beside their text.
enum class WizardPictureId : int { kWelcome, kLinkage, kDataSource, kTemplate, kUsedRange, kMemory, kCircumstance, kLogSetting };

// The sub-dialogs of the pages. Each default runs the real dialog modally.
struct PageDialogs {
    // The HMI project upload or import ("Transfer - Path"): the new node with the name, address
    // and port chosen there, or none when cancelled.
    std::function<std::unique_ptr<CHmi>(QWidget* parent)> addNode;
    // The HMI search ("IP Address Setup") starting from an address and port: true with the
    // address, port and name chosen.
    std::function<bool(QWidget* parent, std::string& ip, uint16_t& port, std::string& name)> pickAddress;
    // A folder chosen from `start`, or empty when cancelled.
    std::function<std::string(QWidget* parent, const std::string& start)> pickFolder;
    // The cells of a 16-bit recipe shown on a sheet for editing until `take` takes them: true
    // with the edited cells, false when the edit was cancelled.
    std::function<bool(QWidget* parent, RecipeSheetCells& cells, const RecipeSheetTake& take)> editRecipeSheet;
    // A file to open through a filter such as "Recipe File(*.rcp)|*.rcp|", or empty when cancelled.
    std::function<std::string(QWidget* parent, const std::string& filter)> pickFile;
    // The address of an item cell of the database-exchange pages ("None", HMI memory, a PLC
    // address or a tag of the HMI): true with the address entered in the address-entry dialog,
    // opened with `mode` (which kinds it offers, and whether it refuses the control block) on the
    // row's controller (1-based, 0 when the row has none yet), and the controller the address was
    // picked on. Two controllers of one driver read the same texts: only this number tells them apart.
    std::function<bool(QWidget* parent, const CHmi& hmi, std::string& address, int& controller, uint32_t mode)>
        enterAddress;
    // The period of a periodic row in milliseconds (the scan-time dialog, which the program
    // hands in; none without it): true with the period chosen.
    std::function<bool(QWidget* parent, long long& ms)> scanTime;
    // A workbook file to start a template from, or "" for Cancel.
    std::function<std::string(QWidget* parent, const std::string& start)> chooseWorkbook;
    // A folder, or "" for Cancel.
    std::function<std::string(QWidget* parent, const std::string& start)> chooseFolder;
    // The prompts shown while the user works in the sheet window: true when the user closed them
    // with their Close button.
    std::function<bool(QWidget* parent, CPromptDialog& prompt)> layoutPrompt;
    std::function<bool(QWidget* parent, CPromptSelectionDialog& prompt)> selectionPrompt;

    // The address-entry dialog ("Input") on a request's inputs: true with its results filled.
    std::function<bool(QWidget* parent, AddressEntryRequest& request)> editAddress;
    // The prompt shown while the user types in the sheet window ("Wizard"): true when closed with
    // OK. `again` marks the repeated prompt.
    std::function<bool(QWidget* parent, const std::string& text, int again)> promptExchange;
    // The many-triggers warning for an HMI: false once the user asked not to see it again.
    std::function<bool(QWidget* parent, const std::string& hmi)> warnTriggers;

    // The mail texts of an alarm statement ("Mail Information"), the receivers picked from the
    // address book given: true with the receivers and message edited.
    struct MailTexts {
        std::string subject;
        std::string to;
        std::string cc;
        std::string bcc;
        std::string message;
    };
    std::function<bool(QWidget* parent, const std::vector<AddressBookEntry>& book, MailTexts& mail)> editMail;

    // A hub page that lives in a layer above the hub (the kinds' own pages): the widget and its
    // page, or nulls when the program has none for that tab and linkage. The widget owns the page.
    std::function<std::pair<QWidget*, HubPage*>(HubPageId id, CCRpc* linkage, QWidget* parent)> kindPage;

    // The real dialogs; the upload dialog's address buttons open the search. The scan-time
    // dialog, the trigger warning and the kinds' own pages belong to the program and are added by
    // its view.
    static PageDialogs Defaults();
};

class PageHost {
public:
    virtual ~PageHost() = default;
    // The text of a string id in the current language.
    virtual std::string LoadText(int id);
    // The application's CSV separator, with which recipe texts are read.
    virtual char CsvSeparator() { return ','; }
    // The menu bar's commands follow what the pages did.
    virtual void RefreshMenuBar() {}
    // The project tree's entry of a node shows another name.
    virtual void SetHmiText(const CCRpc& /*linkage*/, const CHmi& /*hmi*/, const std::string& /*text*/) {}
    // The project tree is built again (nodes came or went).
    virtual void UpdateProjectTree() {}
    // The open project's name (it names the files a linkage keeps between runs).
    virtual std::string ProjectName() { return {}; }
    virtual const PageDialogs& Dialogs();
    // A read of a data source: `work` on a worker while the window shows `text` with Cancel and
    // goes on answering; once the user cancelled, `cancel` makes the work end early. False when
    // cancelled. Without a window the work runs here.
    bool WaitForDatabase(const std::string& text, const std::function<void()>& work,
                         const std::function<void()>& cancel);
    // Whether such a wait is under way (the pages then take no answer that reloads them).
    bool IsWaitingForDatabase() const { return m_databaseWaits > 0; }
    // WaitForDatabase as a function, for the models and linkages that read a data source.
    PageWait DatabaseWait()
    {
        return [this](const std::string& text, const std::function<void()>& work, const std::function<void()>& cancel) {
            return WaitForDatabase(text, work, cancel);
        };
    }

protected:
    // How the program waits: the default runs the work on the calling thread.
    virtual bool RunBehindBusyWindow(const std::string& text, const std::function<void()>& work,
                                     const std::function<void()>& cancel);

public:
    // The application's mail address book, and its replacement by the one the pages edited
    // (kept on disk; false when that failed, which was shown).
    virtual std::vector<AddressBookEntry> AddressBook() { return m_book; }
    // The picture of a logging wizard's step, for the database kind or the workbook kind; the
    // program draws them, a null picture leaves the step without one.
    virtual QPixmap WizardPicture(WizardPictureId id, bool database);
    virtual bool StoreAddressBook(const std::vector<AddressBookEntry>& book)
    {
        m_book = book;
        return true;
    }

private:
    int m_databaseWaits = 0;
    PageDialogs m_defaults;
    std::vector<AddressBookEntry> m_book;
};
