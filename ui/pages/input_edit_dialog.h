// CInputEditDialog ("Input"): one HMI memory address for a settings page: the link (HMI memory,
// its internal parameters or a controller), the kind, the driver's device names, the address
// with a keypad, a tag of the node, the PLC station. The rules are AddressEntryModel's.
#pragma once
#include <QDialog>

#include "ui/pages/address_entry_model.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSpinBox;

class CInputEditDialog : public QDialog {
    Q_OBJECT
public:
    explicit CInputEditDialog(QWidget* parent = nullptr);

    void SetHmi(const CHmi* hmi) { m_model.SetHmi(hmi); }
    void SetInitialAddress(uint32_t mode, const std::string& text, int wordFirst) { m_model.SetInitialAddress(mode, text, wordFirst); }
    void SetController(int controller) { m_model.SetController(controller); }
    // Opens the model on the inputs and shows its state (before show or exec).
    void Prepare();
    // Runs a request's inputs and, on OK, its results.
    static bool Run(QWidget* parent, AddressEntryRequest& request);

    std::string GetAddressText() const { return m_model.GetAddressText(); }
    int GetController() const { return m_model.GetController(); }
    bool IsWordKind() const { return m_model.IsWordKind(); }
    const AddressEntryModel& Model() const { return m_model; }

    // The controls, for the tests.
    QComboBox* LinkCombo() const { return m_link; }
    QComboBox* DeviceCombo() const { return m_device; }
    QLineEdit* AddressEdit() const { return m_address; }
    QComboBox* TagCombo() const { return m_tags; }
    QRadioButton* KindButton(int kind) const;
    QSpinBox* StationSpin() const { return m_station; }
    QCheckBox* DefaultBox() const { return m_default; }
    QLabel* GoneLabel() const { return m_gone; }
    void OnEnter();
    void OnNone();

private:
    void Show();

    AddressEntryModel m_model;
    bool m_showing = false;
    QComboBox* m_link = nullptr;
    QRadioButton* m_kinds[4] = {};
    QComboBox* m_device = nullptr;
    QLineEdit* m_address = nullptr;
    QComboBox* m_tags = nullptr;
    QSpinBox* m_station = nullptr;
    QCheckBox* m_default = nullptr;
    QLabel* m_gone = nullptr;
};
