// CXLSettingTabPage: the "Setting" tab of a workbook linkage: the template workbook, laid out by
// the user in the sheet window ("Edit Template ..."), one tab per logged sheet with its range
// (typed, or taken from a selection in the sheet window with "Get Selection ..."), layout and
// time stamp, what happens when a sheet is full, and the run-time choices. The rules are
// XLSettingModel's.
#pragma once
#include <QWidget>
#include <string>
#include <vector>

#include "ui/pages/hub_model.h"
#include "ui/pages/xl_setting_model.h"

class CGroupXP;
class CTabCtrlXP;
class CXLRpc;
class PageHost;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

class CXLSettingTabPage : public QWidget, public HubPage {
    Q_OBJECT
public:
    explicit CXLSettingTabPage(PageHost& host, QWidget* parent = nullptr);
    ~CXLSettingTabPage() override;

    // ---- HubPage ---------------------------------------------------------------------------------
    void SetLinkage(CCRpc* linkage) override;
    void Load(bool refresh) override;
    int Validate() override;
    void Store() override;

    // ---- The handlers ------------------------------------------------------------------------------
    void OnBrowseTemplate();
    // A workbook of the user's made the template: read through the bridge, checked, and kept as
    // the linkage's working copy. False after a message saying why not.
    bool TakeTemplate(const std::string& source);
    // The template laid out in the sheet window; false where a message said why it was not kept.
    bool OnEditTemplate();
    // The wizard's template step. A new workbook laid out as the template in place of the
    // linkage's; with `laidOut`, the layout starts from that file when it is there and is copied
    // onto it, so the step taken again goes on from it. False (the earlier one kept) where it was
    // not made.
    bool NewTemplate(const std::string& laidOut = {});
    // The wizard's template step, after TakeTemplate: the template laid out, and the layout
    // written back to the user's file it came from. False where a message said why it was not kept.
    bool EditUserTemplate();
    void OnGetSelection();
    // The strip's commands: a sheet tab added at `index`, or the close box of `index` clicked.
    void OnSheetAdded(int index);
    void OnRemoveSheet(int index);
    void OnTabChanged(int index);

    // The wizard's range step: the sheets are the template's, with no tab to add one.
    void SetSheetsFollowTemplate(bool on);
    // The names of the template's sheets, in order, as the tabs show them.
    const std::vector<std::string>& SheetNames() const { return m_sheetNames; }

    const XLSettingModel& Model() const { return m_model; }
    CTabCtrlXP* Tabs() const { return m_tabs; }
    QLineEdit* TemplateEdit() const { return m_template; }
    QPushButton* EditTemplateButton() const { return m_editTemplate; }
    QPushButton* GetSelectionButton() const { return m_getSelection; }
    QCheckBox* LogCheck() const { return m_log; }
    QLineEdit* StartEdit() const { return m_start; }
    QLineEdit* EndEdit() const { return m_end; }
    QRadioButton* LayoutRadio(int layout) const { return m_layouts[layout]; }
    QCheckBox* StampCheck() const { return m_stamp; }
    QLineEdit* StampEdit() const { return m_stampFormat; }
    QRadioButton* SheetModeRadio(int mode) const { return m_modes[mode]; }
    QRadioButton* EndOfSheetRadio(int mode) const { return m_ends[mode]; }
    QComboBox* NumberingCombo() const { return m_numbering; }
    QSpinBox* MaxSheetsSpin() const { return m_maxSheets; }
    CGroupXP* NewSheetGroup() const { return m_newSheetGroup; }
    QCheckBox* RunCheck(int which) const { return m_runChecks[which]; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    CXLRpc* Linkage() const { return m_model.Linkage(); }
    void ShowSheet();
    void ShowLayoutPreview();
    void ApplySheetMode();
    void RebuildTabs();
    // The range controls of the current sheet checked and stored; says why not.
    bool StoreCurrentSheet();
    bool ShowCheck(const XLCheck& check, const std::string& caption);
    XLSheetInput InputFromControls() const;
    void CollectValues();
    void MarkModified();
    // The Excel version of the project is one the bridge stands in for; says so when not.
    bool VersionSupported();
    std::string Text(int id) const;
    // A layout in the sheet window: the workbook it opens (a new one when empty), a file that
    // gets the laid-out workbook besides the linkage's working copy (none when empty), the message
    // when the window's conversation cannot be opened (none when empty), and the caption of the
    // boxes that end the layout or say a sheet is hidden.
    struct TemplateLayout {
        std::string open;
        std::string writeBack;
        std::string connectFailText;
        std::string caption;
    };
    bool LayOutTemplate(const TemplateLayout& layout);
    // Closes what a flow opened in the sheet window.
    void CloseWorkbook();
    // The linkage's template becomes `working`, a copy in the private folder; the earlier copy goes.
    void KeepWorkingCopy(const std::string& working);
    // The names of the attached workbook's sheets.
    void ReadSheetNames(CXLRpc& xl);


    PageHost& m_host;
    XLSettingModel m_model;
    bool m_filling = false;
    bool m_followTemplate = false;
    std::vector<std::string> m_sheetNames;
    // The user's own workbook the template came from; empty for a new one or one read from a
    // project (the linkage keeps only its private copy).
    std::string m_userFile;
    QLineEdit* m_template = nullptr;
    QPushButton* m_browse = nullptr;
    QPushButton* m_editTemplate = nullptr;
    CTabCtrlXP* m_tabs = nullptr;
    QWidget* m_rangeBox = nullptr;
    QCheckBox* m_log = nullptr;
    QLineEdit* m_start = nullptr;
    QLineEdit* m_end = nullptr;
    QPushButton* m_getSelection = nullptr;
    CGroupXP* m_layoutGroup = nullptr;
    QRadioButton* m_layouts[5] = {};
    QLabel* m_preview = nullptr;
    QCheckBox* m_stamp = nullptr;
    QLineEdit* m_stampFormat = nullptr;
    QRadioButton* m_modes[3] = {};
    CGroupXP* m_newSheetGroup = nullptr;
    QComboBox* m_numbering = nullptr;
    QSpinBox* m_maxSheets = nullptr;
    QRadioButton* m_ends[3] = {};
    QCheckBox* m_runChecks[3] = {};
};
