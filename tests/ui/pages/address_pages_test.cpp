// The address-entry dialog, the address tab and the condition tab offscreen, driven through
// their API: the dialog's controls follow the link and kind chosen, and the hub of a linkage
// whose condition tab was never shown stores its conditions back unchanged.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <memory>
#include <string>

#include "linkages/transfer/image_transfer_records.h"
#include "linkages/transfer/image_transfer_rpc.h"
#include "platform/ui_hooks.h"
#include "tests/ui/pages/pages_test_app.h"
#include "ui/pages/input_edit_dialog.h"
#include "ui/pages/main_tab_page.h"
#include "ui/pages/page_host.h"

namespace {

class AddressPages : public pagetest::PageTest {};

TEST_F(AddressPages, TheDialogShowsTheKindItOpensOnAndComposesFromItsControls)
{
    CHmi hmi;
    hmi.SetName("Press");
    CInputEditDialog dialog;
    dialog.SetHmi(&hmi);
    dialog.SetInitialAddress(AddressEntryModel::kDefaultMode, "$M12.3", 1);
    dialog.Prepare();
    EXPECT_TRUE(dialog.KindButton(AddressEntryModel::kInternalBit)->isChecked());
    EXPECT_FALSE(dialog.KindButton(AddressEntryModel::kPlcWord)->isEnabled());
    EXPECT_EQ(dialog.DeviceCombo()->currentText(), QStringLiteral("$M"));
    EXPECT_EQ(dialog.AddressEdit()->text(), QStringLiteral("12.3"));
    EXPECT_FALSE(dialog.StationSpin()->isEnabled());

    // The word kind: the word devices, the address typed anew.
    dialog.KindButton(AddressEntryModel::kInternalWord)->click();
    EXPECT_EQ(dialog.DeviceCombo()->count(), 3);
    dialog.DeviceCombo()->setCurrentText(QStringLiteral("*$"));
    dialog.AddressEdit()->setText(QStringLiteral("7"));
    dialog.OnEnter();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.GetAddressText(), "*$7");
    EXPECT_TRUE(dialog.IsWordKind());

    // The internal parameters: names only, no address.
    CInputEditDialog registers;
    registers.SetHmi(&hmi);
    registers.SetInitialAddress(AddressEntryModel::kDefaultMode, "None", 1);
    registers.Prepare();
    registers.LinkCombo()->setCurrentIndex(1);
    EXPECT_FALSE(registers.AddressEdit()->isEnabled());
    EXPECT_GT(registers.DeviceCombo()->count(), 0);
    registers.OnEnter();
    EXPECT_EQ(registers.result(), QDialog::Accepted);
    EXPECT_EQ(registers.GetAddressText(), registers.DeviceCombo()->itemText(0).toStdString());
    EXPECT_TRUE(ui.Messages().empty());
}

// Opened on an address whose controller the HMI no longer has (COM2 gone, COM1 and COM3 left),
// the dialog says so above its controls; opened on one of COM3 it says nothing.
TEST_F(AddressPages, TheDialogSaysWhenTheControllerOfItsAddressIsGone)
{
    REQUIRE_MODULE("drv_modbus_ascii.so");
    hmitest::ShippedList list;
    ASSERT_TRUE(list.loaded());
    CHmi hmi;
    hmi.SetName("Press");
    hmi.AddController(hmitest::Entry(hmitest::kModbusSection, hmitest::kModbusModel, "COM1", 1, 0, 1));
    hmi.AddController(hmitest::Entry(hmitest::kModbusSection, hmitest::kModbusModel, "COM3", 3, 0, 1));
    for (auto [text, said] : {std::pair{"2#1@D700", "HMI Press has no controller 2. Pick its controller again."},
                              std::pair{"3#1@D700", ""}}) {
        SCOPED_TRACE(text);
        CInputEditDialog dialog;
        dialog.SetHmi(&hmi);
        dialog.SetInitialAddress(AddressEntryModel::kWordReadMode, text, 1);
        dialog.Prepare();
        EXPECT_EQ(dialog.GoneLabel()->text(), QString::fromLatin1(said));
        EXPECT_EQ(dialog.GoneLabel()->isVisibleTo(&dialog), *said != '\0');
    }
}

// The image-transfer hub loads its condition tab without a refresh; storing the hub must not
// wipe the conditions and schedules that tab never showed.
TEST_F(AddressPages, AConditionTabNeverShownStoresWhatTheLinkageHeld)
{
    CITRpc images;
    images.SetLinkageName("Images");
    auto hmi = std::make_unique<CHmi>();
    hmi->SetName("Press");
    hmi->SetIPAddress("192.168.1.20");
    images.AddHmi(std::move(hmi));
    images.SetGroupName(0, "Group1");
    images.SetGroupScanTime(0, 3000);
    images.GetGroupAt(0)->TrgMethod = 0x30;
    auto cond = std::make_unique<MEMCELL>();
    cond->HmiName = "Press";
    cond->TableName = "Group1";
    cond->Descriptor = "Press:B[Rising edge|$M1.0]>=1";
    images.AddLogCond(std::move(cond));

    PageHost host;
    CMainTabPage hub(host);
    hub.AttachLinkage(&images);
    hub.Create();
    // The image page refuses a linkage without an export (its own rule, told in a box); the store
    // that follows a validation is what this is about.
    hub.Validate();
    hub.SaveToLinkage();
    ASSERT_EQ(images.GetLogCondCount(), 1);
    EXPECT_EQ(images.GetLogCond(0)->Descriptor, "Press:B[Rising edge|$M1.0]>=1");
    EXPECT_EQ(images.GetGroupAt(0)->TrgMethod, 0x30);
    EXPECT_EQ(images.GetGroupAt(0)->ScanTime, 3000);
}

} // namespace
