/*
 * Connects the controls of an address dialog to an AddressEntryModel, which holds the state. A
 * user's action calls a model method, and where other controls may change with it, Show redraws
 * them all from the model. While Show runs, m_showing keeps the signals of its own writes from
 * reaching the model as input. Callers set the inputs, call Prepare and run the dialog; once it is
 * accepted, the results are read from the model, as Run does.
 */
#include "ui/pages/input_edit_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// The index is that of the radio button and its text in kKindTexts. kParameter has no entry, as it
// shares button 2 with kInternalWord.
constexpr int kKinds[4] = {AddressEntryModel::kPlcWord, AddressEntryModel::kPlcBit, AddressEntryModel::kInternalWord,
                           AddressEntryModel::kInternalBit};
const char* const kKindTexts[4] = {"PLC Device (Word)", "PLC Device (Bit)", "Internal Memory (Word)", "Internal Memory (Bit)"};

} // namespace

// Builds and connects the controls only; their contents come from the model when Prepare calls
// Show.
CInputEditDialog::CInputEditDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Input"));
    setObjectName(QStringLiteral("InputEditDialog"));
    auto* layout = new QVBoxLayout(this);

    // Said above everything: the link below is then not the row's pick.
    m_gone = new QLabel(this);
    m_gone->setObjectName(QStringLiteral("GoneController"));
    m_gone->setWordWrap(true);
    m_gone->hide();
    layout->addWidget(m_gone);

    auto* typeBox = new QGroupBox(QStringLiteral("Type"), this);
    auto* typeLayout = new QGridLayout(typeBox);
    typeLayout->addWidget(new QLabel(QStringLiteral("Link"), typeBox), 0, 0);
    m_link = new QComboBox(typeBox);
    typeLayout->addWidget(m_link, 0, 1, 1, 2);
    for (int i = 0; i < 4; ++i) {
        m_kinds[i] = new QRadioButton(QString::fromLatin1(kKindTexts[i]), typeBox);
        // Two buttons to a row: 0 and 1 go to grid row 1, 2 and 3 to row 2, each in columns 1 and
        // 2.
        typeLayout->addWidget(m_kinds[i], 1 + i / 2, 1 + i % 2);
        // Under link index 1, button 2 stands for kParameter instead of kInternalWord. The dialog
        // is redrawn only when the model takes the kind.
        connect(m_kinds[i], &QRadioButton::clicked, this, [this, i] {
            if (!m_showing && m_model.ChooseKind(m_model.LinkIndex() == 1 && i == 2 ? AddressEntryModel::kParameter : kKinds[i]))
                Show();
        });
    }
    layout->addWidget(typeBox);

    auto* detailBox = new QGroupBox(QStringLiteral("Detail"), this);
    auto* detail = new QGridLayout(detailBox);
    detail->addWidget(new QLabel(QStringLiteral("Device Type"), detailBox), 0, 0);
    m_device = new QComboBox(detailBox);
    detail->addWidget(m_device, 0, 1);
    detail->addWidget(new QLabel(QStringLiteral("Address"), detailBox), 1, 0);
    m_address = new QLineEdit(detailBox);
    m_address->setMaxLength(static_cast<int>(AddressEntryModel::kAddressMax));
    detail->addWidget(m_address, 1, 1);
    detail->addWidget(new QLabel(QStringLiteral("Tag"), detailBox), 2, 0);
    m_tags = new QComboBox(detailBox);
    detail->addWidget(m_tags, 2, 1);
    auto* keypad = new QGridLayout;
    const char* keys[] = {"7", "8", "9", "A", "B", "4", "5", "6", "C", "D", "1", "2", "3", "E", "F",
                          "0", ".", ":", "+", "-", "/", "Back", "Clear"};
    int at = 0;
    for (const char* key : keys) {
        auto* button = new QPushButton(QString::fromLatin1(key), detailBox);
        // Push buttons in a dialog are auto-default in Qt, so Return could press a keypad key
        // instead of the Enter button.
        button->setAutoDefault(false);
        button->setMaximumWidth(std::string_view(key).size() > 1 ? 60 : 32);
        // Five keys to a row: "0", at index 15, starts row 3, and "Clear", at index 22, lands in
        // row 4, column 2.
        keypad->addWidget(button, at / 5, at % 5);
        ++at;
        const std::string text = key;
        // The field's text goes to the model first, so that the key acts on what is shown. "Back"
        // is sent as a backspace, "Clear" has its own method, and any other key sends its one
        // character.
        connect(button, &QPushButton::clicked, this, [this, text] {
            m_model.SetAddress(m_address->text().toStdString());
            if (text == "Clear")
                m_model.Clear();
            else
                m_model.Key(text == "Back" ? '\b' : text[0]);
            Show();
            // The click took the focus; giving it back lets the user go on typing.
            m_address->setFocus();
        });
    }
    detail->addLayout(keypad, 3, 0, 1, 2);
    layout->addWidget(detailBox);

    auto* stationBox = new QGroupBox(QStringLiteral("PLC Station Number "), this);
    auto* stationLayout = new QHBoxLayout(stationBox);
    m_station = new QSpinBox(stationBox);
    m_station->setRange(0, AddressEntryModel::kStationMax);
    m_default = new QCheckBox(QStringLiteral("Default"), stationBox);
    stationLayout->addWidget(m_station);
    stationLayout->addWidget(m_default);
    layout->addWidget(stationBox);

    auto* buttons = new QHBoxLayout;
    auto* none = new QPushButton(QStringLiteral("None"), this);
    none->setAutoDefault(false);
    auto* enter = new QPushButton(QStringLiteral("Enter"), this);
    // Return in the address field presses this button, as None and Cancel are not auto-default.
    enter->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setAutoDefault(false);
    buttons->addStretch();
    buttons->addWidget(none);
    buttons->addWidget(enter);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    // Another link can change the kinds, devices and tags on offer, so everything is redrawn.
    connect(m_link, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_showing) {
            m_model.SelectLink(index);
            Show();
        }
    });
    // Only recorded in the model; no other control is redrawn for a device.
    connect(m_device, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_showing)
            m_model.SelectDevice(index);
    });
    connect(m_tags, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Index -1 means that no entry is selected, so there is no tag to pick.
        if (!m_showing && index >= 0) {
            m_model.PickTag(m_tags->itemText(index).toStdString());
            Show();
        }
    });
    // textEdited comes from the user's typing and not from setText, so no m_showing test is
    // needed. There is no Show here, since setting the text again would move the cursor to the
    // end.
    connect(m_address, &QLineEdit::textEdited, this, [this](const QString& text) { m_model.SetAddress(text.toStdString()); });
    connect(m_station, &QSpinBox::valueChanged, this, [this](int value) {
        if (!m_showing)
            m_model.SetStation(value);
    });
    // Redrawn because the station number and whether it can be edited are the model's to say.
    connect(m_default, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_showing) {
            m_model.SetDefaultStation(on);
            Show();
        }
    });
    connect(none, &QPushButton::clicked, this, &CInputEditDialog::OnNone);
    connect(enter, &QPushButton::clicked, this, &CInputEditDialog::OnEnter);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The button that stands for a kind; kParameter gives the internal word button, and a kind without
// a button gives null.
QRadioButton* CInputEditDialog::KindButton(int kind) const
{
    for (int i = 0; i < 4; ++i)
        if (kKinds[i] == kind || (kind == AddressEntryModel::kParameter && i == 2))
            return m_kinds[i];
    return nullptr;
}

void CInputEditDialog::Prepare()
{
    m_model.Open();
    Show();
}

void CInputEditDialog::Show()
{
    // Set before the first clear and reset after the last write. Filling a combo box changes its
    // index, which would otherwise select a link or tag halfway through and call Show again.
    m_showing = true;
    m_link->clear();
    for (const std::string& item : m_model.LinkItems())
        m_link->addItem(QString::fromStdString(item));
    m_link->setCurrentIndex(m_model.LinkIndex());
    for (int i = 0; i < 4; ++i) {
        const int kind = kKinds[i];
        // Button 2 is enabled when either of the two kinds it stands for is allowed.
        const bool enabled = m_model.IsKindEnabled(kind) || (i == 2 && m_model.IsKindEnabled(AddressEntryModel::kParameter));
        m_kinds[i]->setEnabled(enabled);
        const int current = m_model.CurrentKind() == AddressEntryModel::kParameter ? AddressEntryModel::kInternalWord
                                                                                    : m_model.CurrentKind();
        // Qt does not let the checked button of an exclusive group be unchecked directly; the old
        // mark goes when the new button is checked.
        m_kinds[i]->setChecked(current == kind);
    }
    m_device->clear();
    for (const std::string& device : m_model.Devices())
        m_device->addItem(QString::fromStdString(device));
    // Set after the items are in, because adding the first item to an empty combo box already
    // selects it.
    m_device->setCurrentIndex(m_model.DeviceIndex());
    m_device->setEnabled(m_model.DevicesEnabled());
    m_address->setText(QString::fromStdString(m_model.Address()));
    m_address->setEnabled(m_model.AddressEnabled());
    m_tags->clear();
    for (const std::string& tag : m_model.Tags())
        m_tags->addItem(QString::fromStdString(tag));
    m_tags->setEnabled(m_model.TagsEnabled());
    // In a combo box that is not editable this selects the entry with that text; without a match
    // the selection stays.
    if (!m_model.PickedTag().empty())
        m_tags->setCurrentText(QString::fromStdString(m_model.PickedTag()));
    m_station->setValue(m_model.Station());
    m_station->setEnabled(m_model.StationEnabled());
    m_default->setChecked(m_model.DefaultStation());
    m_default->setEnabled(m_model.DefaultStationEnabled());
    m_gone->setText(QString::fromStdString(m_model.GoneText()));
    // Hidden when there is nothing to say, so that it takes no room in the layout.
    m_gone->setVisible(!m_model.GoneText().empty());
    m_showing = false;
}

void CInputEditDialog::OnEnter()
{
    // Read again from the field, as text set by setText sends no textEdited. If the model refuses
    // the entry, the dialog stays open.
    m_model.SetAddress(m_address->text().toStdString());
    if (m_model.Enter())
        accept();
}

// Choosing no address is a result too: the dialog is accepted, so Run returns true, unlike after
// Cancel.
void CInputEditDialog::OnNone()
{
    m_model.None();
    accept();
}

// The inputs must be in the model before Prepare opens it. The request takes results only on
// acceptance, so Cancel leaves it as it was.
bool CInputEditDialog::Run(QWidget* parent, AddressEntryRequest& request)
{
    CInputEditDialog dialog(parent);
    dialog.SetHmi(request.hmi);
    dialog.SetInitialAddress(request.mode, request.address, request.wordFirst);
    dialog.SetController(request.controller);
    dialog.Prepare();
    if (dialog.exec() != QDialog::Accepted)
        return false;
    request.Take(dialog.Model());
    return true;
}
