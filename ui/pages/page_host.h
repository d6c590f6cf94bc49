// What the settings pages need of the program around them: message texts of the current
// language, the menu bar and project tree to keep up to date, and the sub-dialogs they open.
// The sub-dialogs come through functions a test can replace, so no test waits in a dialog's loop.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CCRpc;
class CHmi;
class CPromptDialog;
class CPromptSelectionDialog;
class QWidget;

// The sub-dialogs of the pages. Each default runs the real dialog modally.
struct PageDialogs {
    // The HMI project upload or import ("Transfer - Path"): the new node with the name, address
    // and port chosen there, or none when cancelled.
    std::function<std::unique_ptr<CHmi>(QWidget* parent)> addNode;
    // The HMI search ("IP Address Setup") starting from an address and port: true with the
    // address, port and name chosen.
    std::function<bool(QWidget* parent, std::string& ip, uint16_t& port, std::string& name)> pickAddress;
    // A workbook file to start a template from, or "" for Cancel.
    std::function<std::string(QWidget* parent, const std::string& start)> chooseWorkbook;
    // A folder, or "" for Cancel.
    std::function<std::string(QWidget* parent, const std::string& start)> chooseFolder;
    // The prompts shown while the user works in the sheet window: true when the user closed them
    // with their Close button.
    std::function<bool(QWidget* parent, CPromptDialog& prompt)> layoutPrompt;
    std::function<bool(QWidget* parent, CPromptSelectionDialog& prompt)> selectionPrompt;

    // The real dialogs; the upload dialog's address buttons open the search.
    static PageDialogs Defaults();
};

class PageHost {
public:
    virtual ~PageHost() = default;
    // The text of a string id in the current language.
    virtual std::string LoadText(int id);
    // The menu bar's commands follow what the pages did.
    virtual void RefreshMenuBar() {}
    // The project tree's entry of a node shows another name.
    virtual void SetHmiText(const CCRpc& /*linkage*/, const CHmi& /*hmi*/, const std::string& /*text*/) {}
    // The project tree is built again (nodes came or went).
    virtual void UpdateProjectTree() {}
    // The open project's name (it names the files a linkage keeps between runs).
    virtual std::string ProjectName() { return {}; }
    virtual const PageDialogs& Dialogs();

private:
    PageDialogs m_defaults;
};
