// The address-entry dialog, the address page and the condition page without windows: how an
// address is composed and checked, which kind the dialog opens on, the digit limits, the stored
// descriptors read back the same, workbook items found by their cell, comparisons and schedules
// kept through a store.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hmi/tag_item.h"
#include "linkage/read_item_parser.h"
#include "linkages/database/db_rpc.h"
#include "linkages/database/tableset.h"
#include "linkages/excel/sheet_range.h"
#include "linkages/excel/xl_rpc.h"
#include "platform/ui_hooks.h"
#include "tests/hmi/hmi_test_support.h"
#include "tests/support/test_support.h"
#include "tests/ui/pages/page_test_support.h"
#include "ui/pages/address_entry_model.h"
#include "ui/pages/address_page_model.h"
#include "ui/pages/condition_page_model.h"

namespace {

using pagetest::AddControllersAndTags;
using pagetest::AddTags;
using pagetest::ExpectTagsOfANewRow;
using pagetest::Node;
using testsupport::MessageTexts;

// A database linkage "Line" with HMI Press, table T (Stamp, A, B) and table U (C).
struct DbFixture {
    DbFixture()
    {
        line.AddHmi(Node("Press"));
        auto t = std::make_unique<CTableset>();
        t->SetTableName("T");
        for (const char* c : {"Stamp", "A", "B"})
            t->AddColumn(c, 4);
        line.AddTableset(std::move(t));
        auto u = std::make_unique<CTableset>();
        u->SetTableName("U");
        u->AddColumn("C", 4);
        line.AddTableset(std::move(u));
        page.SetLinkage(&line);
    }
    CDBRpc line;
    AddressPageModel page;
};

// A workbook linkage with one HMI and one sheet logging the area left..right x top..bottom in
// `method`, its address page loaded.
struct BookFixture {
    BookFixture(const std::string& hmi, int method, int left, int top, int right, int bottom)
    {
        book.AddHmi(Node(hmi));
        auto sheet = std::make_unique<CSheetRange>();
        sheet->LogMethod = method;
        sheet->LogAreaLeft = left, sheet->LogAreaTop = top, sheet->LogAreaRight = right, sheet->LogAreaBottom = bottom;
        book.AddSheet(std::move(sheet));
        page.SetLinkage(&book);
        page.Load();
    }
    CXLRpc book;
    AddressPageModel page;
};

TEST(AddressEntryRules, ComposesDriverAddressesWithTheStation)
{
    REQUIRE_MODULE("drv_q_ethernet.so");
    hmitest::ShippedList list;
    ASSERT_TRUE(list.loaded());
    CHmi hmi;
    hmi.AddController(hmitest::Entry(hmitest::kQSection, hmitest::kQModel, "PLC1", 1025, 128, 0));
    const std::vector<std::string> words = AddressEntryModel::DriverDevices(hmi, 1, true);
    ASSERT_FALSE(words.empty());
    // This driver names its devices with a dash ("D-100").
    ASSERT_NE(std::find(words.begin(), words.end(), "D-"), words.end());

    AddressEntryModel model;
    model.SetHmi(&hmi);
    model.SetInitialAddress(AddressEntryModel::kDefaultMode | 0x3, "None", 1);
    model.Open();
    EXPECT_EQ(model.CurrentKind(), AddressEntryModel::kPlcWord);
    EXPECT_EQ(model.LinkIndex(), 2);
    model.SelectDevice(static_cast<int>(std::find(model.Devices().begin(), model.Devices().end(), "D-") - model.Devices().begin()));
    model.SetDefaultStation(false);
    model.SetStation(2);
    model.SetAddress("100");
    EXPECT_EQ(model.Compose(), "2@D-100");
    ASSERT_TRUE(model.Enter());
    EXPECT_EQ(model.GetAddressText(), "2@D-100");
    EXPECT_EQ(model.GetController(), 1);
    EXPECT_EQ(model.GetAddressClass(), 1);

    // Opening on that text shows its station and device again.
    AddressEntryModel again;
    again.SetHmi(&hmi);
    again.SetInitialAddress(0xFD000025, "2@D-100", 1);
    again.SetController(1);
    again.Open();
    EXPECT_EQ(again.CurrentKind(), AddressEntryModel::kPlcWord);
    EXPECT_FALSE(again.DefaultStation());
    EXPECT_EQ(again.Station(), 2);
    EXPECT_EQ(again.Address(), "100");
    EXPECT_EQ(again.Compose(), "2@D-100");
}

// Opened on a stored address and confirmed, the dialog gives the same address back: the device
// is the one stored even when the list does not offer it, a PLC address is read by its driver
// (hexadecimal numbers, the station as written).
TEST(AddressEntryRules, ConfirmingAStoredAddressKeepsIt)
{
    REQUIRE_MODULE("drv_q_ethernet.so");
    REQUIRE_MODULE("drv_modbus_ascii.so");
    hmitest::ShippedList list;
    ASSERT_TRUE(list.loaded());
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scoped(ui);
    CHmi hmi; // no recipes: "RCP" is not offered
    hmi.AddController(hmitest::Entry(hmitest::kQSection, hmitest::kQModel, "PLC1", 1025, 128, 0));
    hmi.AddController(hmitest::Entry(hmitest::kModbusSection, hmitest::kModbusModel, "COM1", 1, 0, 1));
    constexpr uint32_t kWords = AddressEntryModel::kDefaultMode | 0x3;
    constexpr uint32_t kBits = 0x2A;
    struct Case {
        int controller;
        uint32_t mode;
        const char* stored;
        const char* device; // shown selected
    } cases[] = {
        {0, kWords, "$100", "$"},
        {0, kBits, "$M10.3", "$M"},
        {0, kWords, "*$65535", "*$"},
        {0, kWords, "CTRL00", "CTRL"},
        {0, kWords, "RCPNO", "RCPNO"},
        {0, kWords, "RCPG", "RCPG"},
        {0, kWords, "RCP5", "RCP"},
        {0, kWords, "GSTATION_NUM", "GSTATION_NUM"}, // a register the list keeps back
        {1, kWords, "0@X-D0", "X-"},
        {1, kWords, "2@W-1F", "W-"},
        {1, kWords, "00100@D-100", "D-"},
        {1, kBits, "0@D-100.5", "D-"},
        {2, kWords, "00100@D100", "D"},
        {2, kWords, "1@D100", "D"},
        {2, kWords, "0@D100", "D"},
    };
    // The dialog as a page opens it on a stored address.
    auto open = [&hmi](AddressEntryModel& model, AddressEntryRequest& request, int controller, uint32_t mode,
                       const std::string& stored) {
        request.hmi = &hmi;
        request.mode = mode;
        request.address = stored;
        request.controller = controller;
        request.Prepare(model);
    };
    for (const Case& c : cases) {
        AddressEntryModel model;
        AddressEntryRequest request;
        open(model, request, c.controller, c.mode, c.stored);
        const int device = model.DeviceIndex();
        EXPECT_EQ(device >= 0 ? model.Devices()[static_cast<size_t>(device)] : "(none)", c.device) << c.stored;
        EXPECT_EQ(model.Compose(), c.stored);
        if (!model.Enter()) {
            ADD_FAILURE() << c.stored << " refused: " << (ui.Messages().empty() ? "" : MessageTexts(ui).back());
            continue;
        }
        request.Take(model);
        EXPECT_EQ(request.result, c.stored);
        EXPECT_EQ(request.resultController, c.controller) << c.stored;
    }
    // The station spin shows the value of the station the text wrote; changing it composes the
    // number the spin shows.
    AddressEntryModel model;
    AddressEntryRequest request;
    open(model, request, 1, kWords, "00100@D-100");
    EXPECT_FALSE(model.DefaultStation());
    EXPECT_EQ(model.Station(), 100);
    model.SetStation(7);
    EXPECT_EQ(model.Compose(), "7@D-100");
    EXPECT_EQ(ui.MessageCount(), 0u);

    // What the node refuses is refused when confirmed, never stored shortened.
    struct Refused {
        int controller;
        std::string stored;
    } refused[] = {
        {0, "RCP" + std::string(66, '1')},
        {2, "1@D0@D100"}, // its end alone would be an address of the driver
    };
    for (const Refused& c : refused) {
        AddressEntryModel shown;
        AddressEntryRequest asked;
        open(shown, asked, c.controller, kWords, c.stored);
        ui.Clear();
        EXPECT_FALSE(shown.Enter()) << c.stored << " became " << shown.GetAddressText();
        EXPECT_EQ(ui.MessageCount(), 1u) << c.stored;
    }
}

TEST(AddressEntryRules, ModeWordsChooseTheOpeningKind)
{
    CHmi hmi; // no controllers: the PLC kinds have nothing to ask
    struct Case {
        uint32_t mode;
        const char* text;
        int wordFirst;
        int kind;
    } cases[] = {
        {AddressEntryModel::kDefaultMode, "None", 1, AddressEntryModel::kInternalWord},
        {AddressEntryModel::kDefaultMode, "None", 0, AddressEntryModel::kInternalBit},
        {0x8, "None", 1, AddressEntryModel::kInternalBit},
        {0x4, "None", 0, AddressEntryModel::kInternalWord},
        {AddressEntryModel::kDefaultMode, "$M10.3", 1, AddressEntryModel::kInternalBit},
        {AddressEntryModel::kDefaultMode, "$100", 0, AddressEntryModel::kInternalWord},
    };
    for (const Case& c : cases) {
        AddressEntryModel model;
        model.SetHmi(&hmi);
        model.SetInitialAddress(c.mode, c.text, c.wordFirst);
        model.Open();
        EXPECT_EQ(model.CurrentKind(), c.kind) << std::hex << c.mode << " " << c.text;
    }
    // Usage codes by mode word.
    EXPECT_EQ(AddressEntryModel::UsageCode(0xFD000025), 0);
    EXPECT_EQ(AddressEntryModel::UsageCode(0xFC000025), 1);
    EXPECT_EQ(AddressEntryModel::UsageCode(0xFC00002C), 2);
}

TEST(AddressEntryRules, EnterRefusesWhatCannotBeAnAddress)
{
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scoped(ui);
    CHmi hmi;
    hmi.SetEnableRcp(1);
    AddressEntryModel model;
    model.SetHmi(&hmi);
    model.SetInitialAddress(AddressEntryModel::kDefaultMode, "None", 1);
    model.Open();
    EXPECT_FALSE(model.Enter()); // no address typed
    EXPECT_EQ(MessageTexts(ui).back(), AddressEntryModel::kIllegalInputText);
    for (char k : std::string("100"))
        model.Key(k);
    ASSERT_TRUE(model.Enter());
    EXPECT_EQ(model.GetAddressText(), "$100");
    EXPECT_EQ(model.GetController(), 0);
    EXPECT_TRUE(model.IsWordKind());

    // A bit needs its bit number; the node's check says so.
    ASSERT_TRUE(model.ChooseKind(AddressEntryModel::kInternalBit));
    model.SetAddress("10");
    EXPECT_FALSE(model.Enter());
    model.SetAddress("10.2");
    ASSERT_TRUE(model.Enter());
    EXPECT_EQ(model.GetAddressText(), "$10.2");
    EXPECT_EQ(model.GetWordBitKind(), 0);

    // An internal parameter is its name alone; "None" always gives controller 1.
    model.SelectLink(1);
    EXPECT_EQ(model.CurrentKind(), AddressEntryModel::kParameter);
    EXPECT_FALSE(model.Devices().empty());
    ASSERT_TRUE(model.Enter());
    EXPECT_EQ(model.GetAddressText(), model.Devices().front());
    EXPECT_EQ(model.GetAddressClass(), 4);
    model.None();
    EXPECT_EQ(model.GetAddressText(), "None");
    EXPECT_EQ(model.GetController(), 1);
}

TEST(AddressEntryRules, DeviceListsAreSplitWithinTheirBuffer)
{
    const char full[] = "D|M|X|";
    EXPECT_EQ(AddressEntryModel::SplitDeviceList(full, sizeof full), (std::vector<std::string>{"D", "M", "X"}));
    // A list without its end stops at the buffer's end.
    const char cut[4] = {'D', '|', 'M', 'X'};
    EXPECT_EQ(AddressEntryModel::SplitDeviceList(cut, sizeof cut), (std::vector<std::string>{"D", "MX"}));
}

TEST(AddressPageRules, DigitListsFollowFormatAndCount)
{
    struct Case {
        const char* format;
        const char* count;
        bool editable;
        int max;
    } cases[] = {
        {"BCD", "1", true, 4},     {"Hex", "2", true, 8},      {"Signed", "1", true, 5}, {"Unsigned", "2", true, 10},
        {"Floating", "2", true, 7}, {"Floating", "1", false, 0}, {"Char", "5", false, 0},
    };
    for (const Case& c : cases) {
        AddressRow row;
        row.unit = "Word";
        row.format = c.format;
        row.readCount = c.count;
        row.digits = "9";
        row.decimals = "0";
        AddressPageModel::UpdateDigitLists(row);
        EXPECT_EQ(row.digitsEditable, c.editable) << c.format << c.count;
        EXPECT_EQ(row.digitMax, c.max) << c.format << c.count;
        if (c.editable) {
            EXPECT_EQ(row.digits, std::to_string(std::min(9, c.max))) << c.format;
        }
    }
}

// Every format stored and loaded again shows the same row; the descriptor is what the engine reads.
TEST(AddressPageRules, DescriptorsRoundTripForEveryFormat)
{
    struct Case {
        const char* format;
        const char* unit;
        const char* count;
        const char* digits;
        const char* decimals;
        const char* address;
        const char* descriptor;
    } cases[] = {
        {"BCD", "Word", "1", "4", "0", "$100", "Press:W[BCD%4.0|$100]"},
        {"Signed", "Word", "1", "4", "1", "$100", "Press:W[SIGNED%4.1|$100]"},
        {"Unsigned", "Word", "2", "8", "2", "$102", "Press:W2[UNSIGNED%8.2|$102]"},
        {"Hex", "Word", "2", "8", "0", "$104", "Press:W2[HEX%8.0|$104]"},
        {"Floating", "Word", "2", "5", "2", "$106", "Press:W2[FLOATING%5.2|$106]"},
        {"Char", "Word", "10", "", "", "$110", "Press:W10[CHAR%0.0|$110]"},
        {"Unsigned", "Bit", "1", "", "", "$M10.3", "Press:B[UNSIGNED%0.0|$M10.3]"},
    };
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scoped(ui);
    DbFixture f;
    const char* fields[] = {"A", "B"};
    int i = 0;
    for (const Case& c : cases) {
        f.line.RemoveAllLogMem();
        f.page.Load();
        f.page.AddRow();
        AddressRow& row = f.page.Rows().back();
        row.field = fields[i++ % 2];
        row.address = c.address;
        row.format = c.format;
        row.unit = c.unit;
        row.readCount = c.count;
        row.digits = c.digits;
        row.decimals = c.decimals;
        row.controller = CHmi::kInternalMemory;
        ASSERT_TRUE(f.page.Validate()) << c.descriptor << " " << (ui.Messages().empty() ? "" : MessageTexts(ui).back());
        f.page.Store();
        ASSERT_EQ(f.line.GetLogMemCount(), 1);
        EXPECT_EQ(f.line.GetLogMem(0)->Descriptor, c.descriptor);
        f.page.Load();
        ASSERT_EQ(f.page.Rows().size(), 1u);
        const AddressRow& back = f.page.Rows()[0];
        EXPECT_EQ(back.format, c.format) << c.descriptor;
        EXPECT_EQ(back.unit, c.unit) << c.descriptor;
        EXPECT_EQ(back.readCount, c.count) << c.descriptor;
        EXPECT_EQ(back.address, c.address) << c.descriptor;
        if (*c.digits) {
            EXPECT_EQ(back.digits, c.digits) << c.descriptor;
            EXPECT_EQ(back.decimals, c.decimals) << c.descriptor;
        }
        EXPECT_EQ(f.page.Descriptor(back, *f.line.GetHmi(0)), c.descriptor);
    }
}

TEST(AddressPageRules, ChecksRowsBeforeTheyAreStored)
{
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scoped(ui);
    DbFixture f;
    f.page.Load();
    EXPECT_FALSE(f.page.Validate()); // no rows
    f.page.AddRow();
    f.page.AddRow();
    EXPECT_FALSE(f.page.Validate()); // every address "None"
    auto& rows = f.page.Rows();
    rows[0].address = "$1";
    rows[0].unit = "Word";
    rows[0].controller = CHmi::kInternalMemory;
    EXPECT_FALSE(f.page.Validate()); // both rows on T.Stamp
    EXPECT_EQ(MessageTexts(ui).back(), "The Field name is duplicated !!");
    rows[1].field = "A";
    struct Case {
        const char* format;
        const char* count;
        const char* digits;
        const char* decimals;
        const char* message; // "" passes
    } cases[] = {
        {"Signed", "3", "4", "0", "The format of item(1) is invalidated  !!(all formats only support  2 words other than Char)."},
        {"Floating", "1", "4", "0", "The floating format of item(1) is invalidated, the floating format need to have 2 words."},
        {"Char", "10", "", "", ""},
        {"Unsigned", "2", "8", "2", ""},
        {"Unsigned", "2", "9", "2", "The Integer or fraction number of item(1) is invalidated."},
        {"Char", "300", "", "", "The read count of item(1) must be 1 to 255."},
    };
    for (const Case& c : cases) {
        rows[0].format = c.format;
        rows[0].readCount = c.count;
        rows[0].digits = c.digits;
        rows[0].decimals = c.decimals;
        ui.Clear();
        const bool ok = f.page.Validate();
        EXPECT_EQ(ok, *c.message == 0) << c.format << c.count;
        if (*c.message) {
            EXPECT_EQ(MessageTexts(ui), std::vector<std::string>{c.message});
        }
    }
}

// One rule for an address, wherever it comes from: typed into the cell, confirmed in the dialog,
// checked when the tab is left, and converted by the run. What the page takes the run reads, and
// what the run cannot read the page refuses with the dialog's or the check's message.
TEST(AddressPageRules, TheCellTheDialogTheCheckAndTheRunAgree)
{
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scoped(ui);
    const struct {
        std::string text;
        bool word;
        bool accepted;
    } cases[] = {
        {"$100", true, true},
        {"RCP100", true, true},
        {"RCP12345678", true, false},
        {"CTRL100", true, false},      // the control block is never read by a run
        {"CTRL100.1", false, false},
        {"$M1023.15", false, true},
        {"*$1.255", false, true},       // "*$" bits go past 15, up to what a byte holds
        {"*$1.256", false, false},
        {"*$65535.1", false, true},
        {"*$70000.1", false, false},
        {"*$" + std::string(64, '0') + "1.1", false, false}, // longer than the dialog's field
        {"$0000001.1", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        DbFixture f;
        f.page.Load();
        f.page.AddRow();
        AddressRow& row = f.page.Rows()[0];
        row.unit = c.word ? "Word" : "Bit";
        row.controller = CHmi::kInternalMemory;
        const CHmi& hmi = *f.line.FindHmi("Press");

        // Typed into the cell: taken, or refused at once with the dialog's message.
        ui.Clear();
        EXPECT_EQ(f.page.ApplyTypedAddress(0, c.text), c.accepted);
        EXPECT_EQ(row.address, c.accepted ? c.text : "None");
        EXPECT_EQ(MessageTexts(ui), c.accepted ? std::vector<std::string>{}
                                               : std::vector<std::string>{std::string(CHmi::kIllegalAddressText)});

        // The dialog opened on it and confirmed unedited.
        row.address = c.text;
        row.unit = c.word ? "Word" : "Bit";
        AddressEntryRequest request;
        ASSERT_TRUE(f.page.PrepareEdit(0, request));
        AddressEntryModel dialog;
        request.Prepare(dialog);
        ui.Clear();
        const bool confirmed = dialog.Enter();
        EXPECT_EQ(confirmed, c.accepted);
        if (confirmed) {
            EXPECT_EQ(dialog.GetAddressText(), c.text);
        }

        // Next, on the address as a project file or the workbook exchange brings it.
        ui.Clear();
        EXPECT_EQ(f.page.Validate(), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(MessageTexts(ui), std::vector<std::string>{"The address of item(1) is invalidated  !!"});
        }

        // The run's conversion of the stored item.
        std::string text = c.text, record;
        uint8_t kind = 0;
        EXPECT_EQ(hmi.GetAddrData(text, -1, c.word ? 1 : 0, 1, record, kind, 0) > 0, c.accepted);
    }
}

// What the run makes of a stored item: its unit and the address record it sends, or "" when it
// makes no item of it.
std::string RunRecord(const CCRpc& linkage, const std::string& descriptor)
{
    CHmi* hmi = nullptr;
    const auto cell = ParseReadItem(linkage, descriptor, hmi);
    if (!cell || !hmi)
        return {};
    std::string text = cell->address, record;
    uint8_t kind = 0;
    const int controller = hmi->FindAddressController(cell->address, cell->dataType);
    if (hmi->GetAddrData(text, controller - 1, cell->dataType, static_cast<int>(cell->count), record, kind, 0) <= 0)
        return {};
    std::string out = cell->dataType ? "W:" : "B:";
    for (unsigned char c : record)
        out += std::to_string(c) + ",";
    return out;
}

struct ControllerFixture : DbFixture {
    ControllerFixture() { AddControllersAndTags(*line.FindHmi("Press")); }
};

// One property for every text, whichever way it comes: what the cell takes the run reads, the
// check passes and the dialog confirms as the same address and unit; what the cell refuses it
// says why and the row keeps what it had. A row as a project file brings it passes the check
// exactly when the run reads it, and the dialog confirmed on it unedited keeps what the run reads.
TEST(AddressPageRules, EveryRouteTakesWhatTheRunReadsAsTheSameAddress)
{
    REQUIRE_MODULE("drv_q_ethernet.so");
    REQUIRE_MODULE("drv_modbus_ascii.so");
    hmitest::ShippedList list;
    ASSERT_TRUE(list.loaded());
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scoped(ui);
    const std::vector<std::string> texts = {
        "$100",  "$M10.3", "$M10.16", "*$65536.0", "$123456.1", "*$1.255", "CTRL100", "CTRL100.1", "RCPNO",
        "RCPG",  "RCP5",   "100",     "12.5",      "Var1",      "VarX",    "TIME_YEAR", "D100",   "1#D100",
        "1@D100", "2#D100", "O5",     "0:0#$00",   "0:0#D-100", "D-100",   "0@D-100", "M100",     "Level",
        "Flag",  "Block",  "Gauge",   "Valve",     "Coil",
        // A controller part of their own behind the one the store puts in front, or a '#' inside.
        "1#1#1@D100", "1#3#D100", "1#COM1#D100", "1#0@1#D15",
    };
    std::string rules;
    for (const bool word : {true, false}) {
        for (const std::string& text : texts) {
            SCOPED_TRACE(text + (word ? " in a Word row" : " in a Bit row"));
            // Typed into the cell of a row of the network controller.
            ControllerFixture f;
            f.page.Load();
            f.page.AddRow();
            AddressRow& row = f.page.Rows()[0];
            row.unit = word ? "Word" : "Bit";
            row.controllerNo = 1;
            row.controller = hmitest::kQModel;
            ui.Clear();
            const bool typed = f.page.ApplyTypedAddress(0, text);
            if (!typed) {
                EXPECT_EQ(row.address, "None");
                // A text naming a controller the node lacks is refused naming it.
                const CHmi& press = *f.line.FindHmi("Press");
                const std::string missing = press.MissingControllerPart(text, word ? 1 : 0);
                EXPECT_EQ(MessageTexts(ui), std::vector<std::string>{
                                                missing.empty() ? std::string(CHmi::kIllegalAddressText)
                                                                : "HMI Press has no controller " + missing + "."});
            } else {
                EXPECT_EQ(ui.MessageCount(), 0u);
                ASSERT_TRUE(f.page.Validate()) << (ui.MessageCount() ? MessageTexts(ui).back() : "");
                f.page.Store();
                ASSERT_EQ(f.line.GetLogMemCount(), 1);
                const std::string stored = f.line.GetLogMem(0)->Descriptor;
                const std::string read = RunRecord(f.line, stored);
                EXPECT_FALSE(read.empty()) << stored;
                // The dialog opened on the row and confirmed gives the same item back.
                AddressEntryRequest request;
                ASSERT_TRUE(f.page.PrepareEdit(0, request));
                AddressEntryModel dialog;
                request.Prepare(dialog);
                ASSERT_TRUE(dialog.Enter()) << stored;
                request.Take(dialog);
                f.page.ApplyEdit(0, request);
                f.page.Store();
                EXPECT_EQ(RunRecord(f.line, f.line.GetLogMem(0)->Descriptor), read) << stored;
            }

            // The same text as a project file stores it, in a row of that unit.
            ControllerFixture p;
            auto cell = std::make_unique<MEMCELL>();
            cell->HmiName = "Press";
            cell->Descriptor = std::string("Press:") + (word ? "W[UNSIGNED%4.0|" : "B[UNSIGNED%0.0|") + text + "]";
            cell->TableName = "T";
            cell->TargetIndex = 1;
            const std::string read = RunRecord(p.line, cell->Descriptor);
            p.line.AddLogMem(std::move(cell));
            p.page.Load();
            ASSERT_EQ(p.page.Rows().size(), 1u);
            ui.Clear();
            EXPECT_EQ(p.page.Validate(), !read.empty());
            AddressEntryRequest request;
            ASSERT_TRUE(p.page.PrepareEdit(0, request));
            AddressEntryModel dialog;
            request.Prepare(dialog);
            if (dialog.Enter()) {
                request.Take(dialog);
                p.page.ApplyEdit(0, request);
                p.page.Store();
                const std::string confirmed = RunRecord(p.line, p.line.GetLogMem(0)->Descriptor);
                if (!read.empty()) {
                    EXPECT_EQ(confirmed, read);
                }
            } else {
                EXPECT_TRUE(read.empty());
            }
            rules += text + (word ? " W " : " B ") + (typed ? "typed " : "") + (read.empty() ? "" : "read") + "\n";
        }
    }
    // The property holds on both sides: the list takes some of each.
    EXPECT_NE(rules.find("1#D100 W typed read"), std::string::npos) << rules;
    EXPECT_NE(rules.find("Valve W typed read"), std::string::npos) << rules;
    EXPECT_NE(rules.find("RCPG B typed read"), std::string::npos) << rules;
    EXPECT_NE(rules.find("100 W \n"), std::string::npos) << rules;
}

// A row whose HMI left the linkage is named in a warning and not stored; the others are.
TEST(AddressPageRules, RowsOfARemovedHmiAreNamedNotDroppedSilently)
{
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scoped(ui);
    DbFixture f;
    auto item = [&](const std::string& hmi, const std::string& descriptor, int field) {
        auto cell = std::make_unique<MEMCELL>();
        cell->HmiName = hmi;
        cell->Descriptor = descriptor;
        cell->TableName = "T";
        cell->TargetIndex = field;
        f.line.AddLogMem(std::move(cell));
    };
    item("Press", "Press:W[UNSIGNED%4.0|$1]", 1);
    item("Gone", "Gone:W[UNSIGNED%4.0|$2]", 2);
    f.page.Load();
    ASSERT_EQ(f.page.Rows().size(), 2u);
    EXPECT_EQ(f.page.Rows()[1].hmi, "Gone");
    ASSERT_TRUE(f.page.Validate());
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_NE(MessageTexts(ui)[0].find("2 (Gone)"), std::string::npos) << MessageTexts(ui)[0];
    f.page.Store();
    ASSERT_EQ(f.line.GetLogMemCount(), 1);
    EXPECT_EQ(f.line.GetLogMem(0)->Descriptor, "Press:W[UNSIGNED%4.0|$1]");
}

// While a table's columns are not known (its data source was not reached when the pages were
// filled) its rows are not blamed for their field, and storing them keeps the columns they had.
TEST(AddressPageRules, RowsOfATableWithoutKnownColumnsPassAndKeepTheirColumns)
{
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scoped(ui);
    CDBRpc line;
    line.AddHmi(Node("Press"));
    auto table = std::make_unique<CTableset>();
    table->SetTableName("T");
    line.AddTableset(std::move(table));
    for (int column : {2, 1}) {
        auto cell = std::make_unique<MEMCELL>();
        cell->HmiName = "Press";
        cell->Descriptor = "Press:W[UNSIGNED%4.0|$" + std::to_string(column) + "]";
        cell->TableName = "T";
        cell->TargetIndex = column;
        line.AddLogMem(std::move(cell));
    }
    AddressPageModel page;
    page.SetLinkage(&line);
    page.Load();
    ASSERT_EQ(page.Rows().size(), 2u);
    EXPECT_TRUE(page.Validate()) << (ui.MessageCount() ? MessageTexts(ui)[0] : "");
    EXPECT_EQ(ui.MessageCount(), 0u);
    page.Store();
    ASSERT_EQ(line.GetLogMemCount(), 2);
    EXPECT_EQ(line.GetLogMem(0)->TargetIndex, 2);
    EXPECT_EQ(line.GetLogMem(1)->TargetIndex, 1);
}

// A workbook row without an address is not stored; the rows after it still find their items.
TEST(AddressPageRules, WorkbookRowsFindTheirItemsByCell)
{
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scoped(ui);
    BookFixture f("Press", 2, 1, 2, 3, 2);
    CXLRpc& book = f.book;
    AddressPageModel& page = f.page;
    ASSERT_EQ(page.Rows().size(), 3u);
    EXPECT_EQ(page.Rows()[0].cell, "A2");
    EXPECT_EQ(page.Rows()[2].cell, "C2");
    // A2 and C2 logged, B2 left empty.
    for (int r : {0, 2}) {
        AddressRow& row = page.Rows()[static_cast<size_t>(r)];
        row.address = "$" + std::to_string(10 + r);
        row.unit = "Word";
        row.controller = CHmi::kInternalMemory;
    }
    ASSERT_TRUE(page.Validate());
    page.Store();
    ASSERT_EQ(book.GetLogMemCount(), 2);
    EXPECT_EQ(book.GetLogMem(1)->Number1, 3);
    EXPECT_EQ(book.GetLogMem(1)->Number2, 2);
    EXPECT_EQ(book.GetLogMem(1)->TargetIndex, 1);
    page.Load();
    EXPECT_EQ(page.Rows()[0].address, "$10");
    EXPECT_EQ(page.Rows()[1].address, "None");
    EXPECT_EQ(page.Rows()[2].address, "$12");
}

struct ConditionFixture {
    ConditionFixture()
    {
        line.AddHmi(Node("Press"));
        for (const char* name : {"T", "U"}) {
            auto t = std::make_unique<CTableset>();
            t->SetTableName(name);
            t->SetTrgMethod(0x10);
            t->SetScanTime(name[0] == 'T' ? 90000 : 5000);
            line.AddTableset(std::move(t));
        }
        page.SetLinkage(&line);
    }
    CDBRpc line;
    ConditionPageModel page;
};

// A stored comparison stays with its trigger through load, edits, tab changes and store.
TEST(ConditionPageRules, ComparisonsSurviveEditsAndStore)
{
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scoped(ui);
    ConditionFixture f;
    auto cond = std::make_unique<MEMCELL>();
    cond->HmiName = "Press";
    cond->TableName = "T";
    cond->Descriptor = "Press:B[Rising edge|$M10.0]=1";
    f.line.AddLogCond(std::move(cond));
    f.page.Load();
    EXPECT_EQ(f.page.Tabs(), (std::vector<std::string>{"T", "U"}));
    ASSERT_EQ(f.page.RowCountOfTab(), 2);
    EXPECT_EQ(f.page.RowOfTab(0)->detail, "1m:30s");
    EXPECT_EQ(f.page.RowOfTab(1)->compareOp, "=");
    f.page.SetFormat(1, "Falling edge");
    f.page.SelectTab(1);
    f.page.SelectTab(0);
    ASSERT_TRUE(f.page.Validate());
    f.page.SaveTriggers();
    f.page.SaveScanTimes();
    ASSERT_EQ(f.line.GetLogCondCount(), 1);
    EXPECT_EQ(f.line.GetLogCond(0)->Descriptor, "Press:B[Falling edge|$M10.0]=1");
    EXPECT_EQ(f.line.GetTableset(0)->GetTrgMethod(), 0x30);
    EXPECT_EQ(f.line.GetTableset(0)->GetScanTime(), 90000);
    EXPECT_EQ(f.line.GetTableset(1)->GetTrgMethod(), 0x10);
}

TEST(ConditionPageRules, SchedulesAndTriggerCounts)
{
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scoped(ui);
    ConditionFixture f;
    f.page.Load();
    // A zero period is refused, never stored as 0 ms.
    f.page.SetPeriod(0, 0);
    EXPECT_FALSE(f.page.Validate());
    f.page.SaveScanTimes();
    EXPECT_GE(f.line.GetTableset(0)->GetScanTime(), ConditionPageModel::kMinimumScanMs);
    f.page.SetPeriod(0, 2000);
    // Two periodic rows on one tab.
    f.page.AddRow();
    f.page.SetType(1, "Const");
    EXPECT_FALSE(f.page.Validate());
    EXPECT_EQ(MessageTexts(ui).back(), "The T only support one const condition type !");
    f.page.SetType(1, "Trigger");
    EXPECT_EQ(f.page.RowOfTab(1)->hmi, "Press");
    EXPECT_EQ(f.page.RowOfTab(1)->detail, "None");
    // Four rows of one HMI warn once until told not to; nineteen fail.
    int warnings = 0;
    f.page.SetWarning([&](const std::string&) { return ++warnings < 2; });
    for (int i = 0; i < 3; ++i)
        f.page.AddRow();
    EXPECT_TRUE(f.page.Validate());
    EXPECT_TRUE(f.page.Validate());
    EXPECT_TRUE(f.page.Validate());
    EXPECT_EQ(warnings, 2);
    for (int i = 0; i < 15; ++i)
        f.page.AddRow();
    EXPECT_FALSE(f.page.Validate());
    EXPECT_NE(MessageTexts(ui).back().find("HMI:[Press]"), std::string::npos);
}

// A trigger's address, as a project file brings it: the dialog opened on it and confirmed
// unedited, the page's check and the run's reading of the stored trigger agree.
TEST(ConditionPageRules, TheDialogTheCheckAndTheRunAgreeOnTriggers)
{
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scoped(ui);
    const struct {
        const char* descriptor;
        bool accepted;
    } cases[] = {
        {"Press:B[Rising edge|$M10.0]", true},
        {"Press:B[Rising edge|CTRL100.1]", false}, // the control block is never read by a run
        {"Press:B[Rising edge|*$1.255]", true},
        {"Press:B[Rising edge|*$1.256]", false},
        {"Press:W[Unsigned|$100]=1", true},
        {"Press:W[Unsigned|CTRL100]=1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.descriptor);
        ConditionFixture f;
        auto cond = std::make_unique<MEMCELL>();
        cond->HmiName = "Press";
        cond->TableName = "T";
        cond->Descriptor = c.descriptor;
        f.line.AddLogCond(std::move(cond));
        f.page.Load();
        ASSERT_EQ(f.page.RowCountOfTab(), 2);

        AddressEntryRequest request;
        ASSERT_TRUE(f.page.PrepareEdit(1, request));
        AddressEntryModel dialog;
        request.Prepare(dialog);
        ui.Clear();
        EXPECT_EQ(dialog.Enter(), c.accepted);

        ui.Clear();
        EXPECT_EQ(f.page.Validate(), c.accepted);
        if (!c.accepted) {
            const std::string message = "[T] The address of \"" + f.page.RowOfTab(1)->detail + "\" is incorrect";
            EXPECT_EQ(MessageTexts(ui), std::vector<std::string>{message});
        }

        f.page.SaveTriggers();
        ASSERT_EQ(f.line.GetLogCondCount(), 1);
        CHmi* hmi = nullptr;
        EXPECT_EQ(ParseReadItem(f.line, f.line.GetLogCond(0)->Descriptor, hmi) != nullptr, c.accepted);
    }
}

// A trigger typed into the Detail cell: checked at Enter as the dialog checks it, taken only when
// the run reads it as the same bit, refused with the reason otherwise; a trigger as a project file
// stores it passes the check exactly when the run reads it.
TEST(ConditionPageRules, TheCellTheDialogTheCheckAndTheRunAgreeOnTypedTriggers)
{
    REQUIRE_MODULE("drv_q_ethernet.so");
    REQUIRE_MODULE("drv_modbus_ascii.so");
    hmitest::ShippedList list;
    ASSERT_TRUE(list.loaded());
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scoped(ui);
    const std::string illegal(CHmi::kIllegalAddressText);
    auto wordTrigger = [](const std::string& text) {
        return "The " + text + " is word trigger address, the Telvium now is unsupport !";
    };
    const struct {
        const char* text;
        const char* refusal; // "" taken
    } cases[] = {
        {"$M10.3", ""},         {"*$1.255", ""},         {"RCPG", ""},            {"Flag", ""},
        {"Coil", ""},           {"1#O5", ""},            {"O5", ""},          {"0@D-100.1", ""},
        {"CTRL100.1", "illegal"}, {"*$65536.0", "illegal"}, {"$M10.16", "illegal"}, {"$123456.1", "illegal"},
        {"$100.05", "illegal"}, {"*$1.256", "illegal"},  {"$M1024.0", "illegal"}, {"BlockBit", "illegal"},
        {"100", "illegal"},     {"VarX", "illegal"},     {"TIME_YEAR", "word"}, {"0:0#$00.1", "illegal"},
        {"D-100.16", "illegal"}, {"$100", "word"},        {"Level", "word"},       {"Valve", "illegal"},
        // As a project file brings them: a controller part of their own, or a '#' inside.
        {"1#1#1@O5", "illegal"}, {"1#3#O5", "illegal"},   {"1#COM1#O5", "illegal"}, {"1#0@1#O5", "illegal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ConditionFixture f;
        AddControllersAndTags(*f.line.FindHmi("Press"));
        f.page.Load();
        f.page.AddRow();
        ui.Clear();
        const bool taken = f.page.ApplyTypedDetail(1, c.text);
        EXPECT_EQ(taken, *c.refusal == 0);
        const ConditionRow& row = *f.page.RowOfTab(1);
        if (!taken) {
            EXPECT_EQ(row.detail, "None");
            const std::string why = std::string(c.refusal) == "word" ? wordTrigger(c.text) : illegal;
            EXPECT_EQ(MessageTexts(ui), std::vector<std::string>{why});
            continue;
        }
        EXPECT_EQ(ui.MessageCount(), 0u);
        EXPECT_EQ(row.dataType, "Bit");
        ASSERT_TRUE(f.page.Validate());
        f.page.SaveTriggers();
        ASSERT_EQ(f.line.GetLogCondCount(), 1);
        const std::string read = RunRecord(f.line, f.line.GetLogCond(0)->Descriptor);
        EXPECT_EQ(read.substr(0, 2), "B:") << f.line.GetLogCond(0)->Descriptor;
        // The dialog opened on the row and confirmed gives the same bit.
        AddressEntryRequest request;
        ASSERT_TRUE(f.page.PrepareEdit(1, request));
        AddressEntryModel dialog;
        request.Prepare(dialog);
        ASSERT_TRUE(dialog.Enter());
        request.Take(dialog);
        ASSERT_TRUE(f.page.ApplyEdit(1, request) || request.result == row.detail);
        f.page.SaveTriggers();
        EXPECT_EQ(RunRecord(f.line, f.line.GetLogCond(0)->Descriptor), read);
    }
    // As a project file stores them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ConditionFixture f;
        AddControllersAndTags(*f.line.FindHmi("Press"));
        auto cond = std::make_unique<MEMCELL>();
        cond->HmiName = "Press";
        cond->TableName = "T";
        cond->Descriptor = std::string("Press:B[Rising edge|") + c.text + "]";
        const bool read = !RunRecord(f.line, cond->Descriptor).empty();
        f.line.AddLogCond(std::move(cond));
        f.page.Load();
        ui.Clear();
        EXPECT_EQ(f.page.Validate(), read);
    }
}

// Rows with no address yet, on the address page (whose kind is still open: both are offered) and
// the condition page (a trigger is a bit).
TEST(ConditionPageRules, NewRowsHereAndOnTheAddressPageRefuseATagOfTheControlBlockInTheirDialogs)
{
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scoped(ui);
    DbFixture address;
    AddTags(*address.line.FindHmi("Press"));
    address.page.Load();
    address.page.AddRow();
    AddressEntryRequest request;
    ASSERT_TRUE(address.page.PrepareEdit(0, request));
    AddressEntryModel dialog;
    request.Prepare(dialog);
    EXPECT_TRUE(dialog.IsKindEnabled(AddressEntryModel::kInternalWord));
    EXPECT_TRUE(dialog.IsKindEnabled(AddressEntryModel::kInternalBit));
    ExpectTagsOfANewRow(request, ui, {{"Level", true}, {"Block", false}});
    request.wordFirst = 0;
    ExpectTagsOfANewRow(request, ui, {{"Flag", true}, {"BlockBit", false}});

    ConditionFixture condition;
    AddTags(*condition.line.FindHmi("Press"));
    condition.page.Load();
    condition.page.AddRow();
    ASSERT_TRUE(condition.page.PrepareEdit(1, request));
    ExpectTagsOfANewRow(request, ui, {{"Flag", true}, {"BlockBit", false}});
}

TEST(ConditionPageRules, AddressesFromTheDialogAndControllerForms)
{
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scoped(ui);
    ConditionFixture f;
    f.page.Load();
    f.page.AddRow();
    AddressEntryRequest request;
    ASSERT_TRUE(f.page.PrepareEdit(1, request));
    EXPECT_EQ(request.mode, 0xFC00002Cu);
    request.result = "$100";
    request.word = true;
    EXPECT_FALSE(f.page.ApplyEdit(1, request)); // word triggers refused
    request.result = "$M1.0";
    request.word = false;
    request.resultController = 0;
    ASSERT_TRUE(f.page.ApplyEdit(1, request));
    f.page.SaveTriggers();
    ASSERT_EQ(f.line.GetLogCondCount(), 1);
    EXPECT_EQ(f.line.GetLogCond(0)->Descriptor, "Press:B[Rising edge|$M1.0]");
    EXPECT_EQ(f.line.GetLogCond(0)->TableName, "T");

    // Controller parts: serial "<port>#", network "<a>:<b>#".
    CHmi hmi;
    hmi.SetName("P");
    hmi.AddController(hmitest::Entry("S", "Model S", "COM2", 2, 0));
    hmi.AddController(hmitest::Entry("S", "Model Q", "PLC1", 1025, 128));
    ConditionRow row;
    row.detail = "D100.1";
    row.controller = "Model S";
    row.itemData = 1;
    EXPECT_EQ(ConditionPageModel::Descriptor(row, hmi), "P:B[Rising edge|2#D100.1]");
    row.controller = "Model Q";
    row.itemData = 2;
    const uint16_t link = hmi.GetPortLink(2);
    EXPECT_EQ(ConditionPageModel::Descriptor(row, hmi),
              "P:B[Rising edge|" + std::to_string(link >> 8) + ":" + std::to_string(link & 0xFF) + "#D100.1]");
}

} // namespace

namespace {

// The texts the workbook exchange writes into cells, and what it makes of texts typed there.
TEST(AddressPageRules, WorkbookExchangeTextsBuildAndReadBack)
{
    BookFixture f("HMI", 3, 2, 1, 2, 5);
    AddressPageModel& page = f.page;
    ASSERT_EQ(page.Rows().size(), 5u);
    const auto cells = page.ExchangeCells();
    EXPECT_EQ(cells[4].column, 2);
    EXPECT_EQ(cells[4].row, 5);
    EXPECT_EQ(page.BuildDescriptor(0), ""); // no address

    page.ParseDescriptors({"HMI:W2[signed%3.2|$100]", "None", "HMI:W[Signed|$10]", "HMI:W[$12]", "Other:W[$1]"});
    const auto& rows = page.Rows();
    EXPECT_EQ(rows[0].format, "Signed");
    EXPECT_EQ(rows[0].readCount, "2");
    EXPECT_EQ(rows[0].digits, "3");
    EXPECT_EQ(rows[0].decimals, "2");
    EXPECT_EQ(rows[0].address, "$100");
    EXPECT_EQ(rows[0].controller, "Internal Memory");
    EXPECT_EQ(rows[1].address, "None");
    EXPECT_EQ(rows[2].format, "Signed");
    EXPECT_EQ(rows[2].digits, "4");
    EXPECT_EQ(rows[2].decimals, "0");
    EXPECT_EQ(rows[3].format, "Unsigned");
    EXPECT_EQ(rows[3].address, "$12");
    EXPECT_EQ(rows[4].address, "None"); // names no HMI of the linkage

    // What is read back is written out the same way.
    EXPECT_EQ(page.BuildDescriptor(0), "HMI:W2[Signed%3.2|$100]");
    EXPECT_EQ(page.BuildDescriptor(2), "HMI:W[Signed%4.0|$10]");
    page.ParseDescriptors({page.BuildDescriptor(0)});
    EXPECT_EQ(page.BuildDescriptor(0), "HMI:W2[Signed%3.2|$100]");
}

} // namespace
