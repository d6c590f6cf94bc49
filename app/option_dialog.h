// COptionDialog: "Telvium Option", the project-wide options and every linkage's reconnect
// settings, as a tree of pages (Local Host, Synchronize, Disconnect, Language, CSV Separator,
// Decimal Point Separator) beside the chosen page under a caption band. OK applies every page
// in that order (OptionModel holds what they do); Cancel changes nothing.
#pragma once
#include <QDialog>
#include <QTimer>
#include <array>

#include "run/option_model.h"

class CEditSpin;
class CGridCtrl;
class CSyncTreeComboBox;
class CTelviumApp;
class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

class COptionDialog : public QDialog {
    Q_OBJECT
public:
    // The tree's texts in order; a leading "~" makes a top node.
    static constexpr std::array<const char*, 8> kNodeTexts = {
        "~Local Host", "Synchronize", "~Communication", "Disconnect", "~Environment", "Language", "CSV Separator",
        "Decimal Point Separator"};

    explicit COptionDialog(CTelviumApp& app, QWidget* parent = nullptr);

    // OK: the pages applied in their order. The dialog closes unless the language question was
    // answered No.
    OptionModel::Outcome TryOk();
    // After OK: a new language was chosen and the program is to restart with the project.
    bool RestartRequested() const { return m_restart; }

    OptionModel& Model() { return m_model; }
    QTreeWidget* Tree() const { return m_tree; }
    // Chooses the node with that text (without "~"); false when there is none.
    bool SelectNode(const QString& text);
    // The caption band's text: the chosen node's.
    QString CaptionText() const;
    QWidget* CurrentPage() const;
    QLineEdit* PortEdit() const { return m_port; }
    QCheckBox* SyncCheck() const { return m_syncEnable; }
    QCheckBox* SyncAtStartCheck() const { return m_syncStart; }
    QCheckBox* SyncCycleCheck() const { return m_syncCycle; }
    CSyncTreeComboBox* SyncSource() const { return m_syncSource; }
    CEditSpin* SyncField(int index) const { return m_syncFields[static_cast<size_t>(index)]; }
    QLabel* ClockText() const { return m_clock; }
    CGridCtrl* DisconnectGrid() const { return m_grid; }
    QCheckBox* WarningTimeCheck() const { return m_warning; }
    QCheckBox* SameValueCheck() const { return m_same; }
    QRadioButton* LanguageRadio(int index) const { return m_languages[static_cast<size_t>(index)]; }
    QRadioButton* CsvRadio(int index) const { return m_csv[static_cast<size_t>(index)]; }
    QRadioButton* DecimalRadio(int index) const { return m_decimal[static_cast<size_t>(index)]; }

    // OK as the button does it.
    void accept() override { TryOk(); }

private:
    QWidget* MakeLocalHostPage();
    QWidget* MakeSyncPage();
    QWidget* MakeDisconnectPage();
    QWidget* MakeLanguagePage();
    QWidget* MakeCsvPage();
    QWidget* MakeDecimalPage();
    void ApplySyncRule();
    void FillGrid();
    // The grid's checks and times into the model.
    void CollectGrid();
    // Every control's value into the model.
    void Collect();
    void ShowNode(QTreeWidgetItem* item);
    void UpdateClock();

    CTelviumApp& m_app;
    OptionModel m_model;
    bool m_restart = false;
    QTreeWidget* m_tree = nullptr;
    QWidget* m_band = nullptr;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_blank = nullptr;
    QLineEdit* m_port = nullptr;
    QCheckBox* m_syncEnable = nullptr;
    QCheckBox* m_syncStart = nullptr;
    QCheckBox* m_syncCycle = nullptr;
    CSyncTreeComboBox* m_syncSource = nullptr;
    std::array<CEditSpin*, 3> m_syncFields{};
    QLabel* m_clock = nullptr;
    QTimer m_clockTimer;
    CGridCtrl* m_grid = nullptr;
    QCheckBox* m_warning = nullptr;
    int m_warningShown = -1; // the warning check's last click: -1 none, 0 cleared, 1 ticked
    QCheckBox* m_same = nullptr;
    std::array<QRadioButton*, 3> m_languages{};
    std::array<QRadioButton*, 4> m_csv{};
    std::array<QRadioButton*, 2> m_decimal{};
};
