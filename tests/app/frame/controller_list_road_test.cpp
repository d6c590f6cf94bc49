// Projects whose rows were picked on the second of two controllers of one model: "Press" with one
// serial model on COM1 and COM2, "Mixer" with two network PLCs of one driver. Logged words and
// triggers on both, and on Press an exchange (key, results, field, trigger), recipes (file names,
// triggers), an image folder name and an alarm statement's word, are picked through the pages
// and saved. The HMI's controller list then changes as a plant's does when the panel's node is
// uploaded again under the same name, and for each change the project is opened again, every
// page left through Next and a run made against the simulated panels: no row is read from or
// written into a PLC the user did not pick, a row whose PLC is gone is refused at the page naming
// it and told once at the run, and a row whose PLC is still there follows it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QTimer>
#include <QComboBox>
#include <QPushButton>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/project_tree.h"
#include "app/telvium_view.h"
#include "linkages/database/db_ex_rpc.h"
#include "linkages/transfer/image_transfer_rpc.h"
#include "linkages/transfer/recipe_rpc.h"
#include "bridges/imagelink/image_link_protocol.h"
#include "hmi/image_transfer.h"
#include "tools/hmisim/image_service.h"
#include "tests/linkages/transfer/recipe_test_support.h"
#include "linkages/database/db_ex_rpc.h"
#include "hmi/rpc_message.h"
#include "linkage/project.h"
#include "linkages/alarm/ad_rpc.h"
#include "linkage/project_container.h"
#include "platform/clock.h"
#include "platform/daily_log.h"
#include "tests/app/frame/controllers_road_fixture.h"
#include "tests/hmi/hmi_test_support.h"
#include "tests/linkages/database/logging_test_support.h"
#include "tests/support/test_support.h"
#include "ui/controls/grid_ctrl.h"
#include "ui/pages/address_tab_page.h"
#include "ui/pages/alarm_address_tab_page.h"
#include "ui/pages/condition_tab_page.h"
#include "ui/pages/db_ex_address_tab_page.h"
#include "ui/pages/db_ex_condition_tab_page.h"
#include "ui/pages/img_transfer_setting_tab_page.h"
#include "ui/pages/odbc_setting_tab_page.h"
#include "ui/pages/recipe_condition_tab_page.h"
#include "ui/pages/recipe_setting_tab_page.h"
#include "ui/pages/translate_rcp_dialog.h"
#include "ui/pages/db_ex_address_tab_page.h"
#include "ui/pages/db_ex_condition_tab_page.h"
#include "ui/pages/odbc_setting_tab_page.h"

namespace frametest {
namespace {

using Controllers = std::vector<CONTROLLERENTRY>;

CONTROLLERENTRY Serial(const char* comm, uint32_t port)
{
    return hmitest::Entry(hmitest::kModbusSection, hmitest::kModbusModel, comm, port, 0, 1);
}
CONTROLLERENTRY Network(const char* comm, uint32_t port, int32_t kind)
{
    return hmitest::Entry(hmitest::kQSection, hmitest::kQModel, comm, port, kind, 0);
}
const CONTROLLERENTRY kCom1 = Serial("COM1", 1);
const CONTROLLERENTRY kCom2 = Serial("COM2", 2);
const CONTROLLERENTRY kCom3 = Serial("COM3", 3);
const CONTROLLERENTRY kPlc1 = Network("PLC1", 1025, 128);
const CONTROLLERENTRY kPlc2 = Network("PLC2", 1026, 129);

// One HMI of the project: its table, the word and the trigger picked on its second
// controller, and what the pages store for them.
struct Node {
    const char* name;
    const char* table;
    const char* word;
    const char* bit;
    const char* storedWord;
    const char* storedBit;
};
const Node kPress{"Press", "PressEvents", "1@D700", "1@O8", "2#1@D700", "2#1@O8"};
constexpr const char* kMixerAddress = "127.0.0.2";
const Node kMixer{"Mixer", "MixerEvents", "0@D-700", "0@M-8", "0:1#0@D-700", "0:1#0@M-8"};

// The PLC a simulator's record belongs to: the port of a serial record; the network and link of
// a network record (its PLC's place among the model's entries, as the text names it).
std::vector<uint8_t> PlcOf(const AddressRecord& record)
{
    if (record[0] == 0x71)
        return {record.begin(), record.begin() + 5};
    return {record[0]};
}

// A change of an HMI's controller list, and for each HMI the controller part its rows name when
// its PLC is gone (empty: the PLC is still there and the rows follow it).
struct Change {
    const char* what;
    Controllers press;
    Controllers mixer;
    const char* pressGone;
    const char* mixerGone;
};

// Where two snapshots of a simulated panel differ: each device (port, station, code) and byte.
std::string Differences(const std::map<AddressRecord, std::vector<uint8_t>>& got,
                        const std::map<AddressRecord, std::vector<uint8_t>>& wanted)
{
    std::string out;
    std::set<AddressRecord> records;
    for (const auto* memory : {&got, &wanted})
        for (const auto& entry : *memory)
            records.insert(entry.first);
    for (const AddressRecord& record : records) {
        const auto a = got.find(record), b = wanted.find(record);
        const std::vector<uint8_t> none;
        const std::vector<uint8_t>& x = a == got.end() ? none : a->second;
        const std::vector<uint8_t>& y = b == wanted.end() ? none : b->second;
        for (size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
            const int u = i < x.size() ? x[i] : -1, v = i < y.size() ? y[i] : -1;
            if (u != v)
                out += "device " + std::to_string(record[0]) + "/" + std::to_string(record[1]) + "/" +
                       std::to_string(record[2]) + " byte " + std::to_string(i) + ": " + std::to_string(u) +
                       " instead of " + std::to_string(v) + "\n";
        }
    }
    return out;
}

// The changes a plant makes to its panels over months. A network text names its PLC by its
// place among the model's entries ("0:1": the second), and the simulated panel keeps a network
// PLC's memory by that place: swapped, the row reads the place it names. With the first removed
// the place is gone, and the row is refused rather than read from the PLC that took the first.
const Change kChanges[] = {
    {"the picked PLC moved to another port", {kCom1, kCom3}, {kPlc1, kPlc2}, "2", ""},
    {"the two swapped", {kCom2, kCom1}, {kPlc2, kPlc1}, "", ""},
    {"a serial PLC put in front", {kCom1, kCom2}, {kCom1, kPlc1, kPlc2}, "", ""},
    {"the first removed", {kCom2}, {kPlc2}, "", "0:1"},
    {"the picked one removed", {kCom1}, {kPlc1}, "2", "0:1"},
};

class ControllerListRoad : public ControllersRoad {
protected:
    void SetUp() override
    {
        if (!hmitest::HasModule("drv_modbus_ascii.so") || !hmitest::HasModule("drv_q_ethernet.so"))
            GTEST_SKIP() << "the serial or the network driver is not built";
        ASSERT_NO_FATAL_FAILURE(Prepare("plant.tdx"));
    }

    // The logging linkage: a table per HMI, its column read at a word of the HMI, its row
    // written when a bit of the HMI rises.
    std::unique_ptr<CDBRpc> Line(hmisim::HmiSimulator& press, hmisim::HmiSimulator& mixer)
    {
        std::unique_ptr<CDBRpc> line = DbLinkage("Line");
        for (const Node* node : {&kPress, &kMixer}) {
            dbtest::AddTable(*line, node->table, kTrgTrigger);
            dbtest::AddItem(*line, node->name, node->table, 1, std::string(node->name) + ":W[UNSIGNED%5.0|$100]");
        }
        for (const Node* node : {&kPress, &kMixer})
            dbtest::AddCondition(*line, node->name, node->table, std::string(node->name) + ":B[Rising edge|$M10.0]");
        CHmi* hmi = line->AddHmi(testsupport::LoopbackHmi(kPress.name, press.Port(), kPassword));
        for (const CONTROLLERENTRY& entry : {kCom1, kCom2})
            hmi->AddController(entry);
        hmi = line->AddHmi(testsupport::LoopbackHmi(kMixer.name, mixer.Port(), kPassword));
        hmi->SetIPAddress(kMixerAddress);
        for (const CONTROLLERENTRY& entry : {kPlc1, kPlc2})
            hmi->AddController(entry);
        return line;
    }

    // The project as the user makes it: the linkage, then each HMI's word and trigger picked
    // through the address dialog on the HMI's second controller; saved.
    void Build()
    {
        AddDsn("plant");
        for (const Node* node : {&kPress, &kMixer})
            Sql(std::string("CREATE TABLE \"") + node->table + "\" (\"Stamp\" VARCHAR(40), \"Word\" INTEGER)");
        // Press's panel is sims[0], Mixer's sims[1]. Each at an address of its own, as on a
        // plant: the run tells their triggers apart by the address they come from.
        hmisim::HmiSimulator& press = StartSim();
        hmisim::HmiSimulator& mixer = StartSim(kMixerAddress);
        ASSERT_EQ(SaveProjectFile(path, Line(press, mixer)), 1);
        ASSERT_NO_FATAL_FAILURE(OpenPicking());
        ASSERT_TRUE(testsupport::SchemaAnswered(frame->View().Hub()));
        ASSERT_TRUE(ClickTab(2));
        for (const int row : {0, 1}) {
            const Node& node = row == 0 ? kPress : kMixer;
            next = {{node.word, true}};
            PressCellButton(*PageAt<CAddressTabPage>(2).Grid(), row, CAddressTabPage::kDbAddress);
        }
        ASSERT_TRUE(ClickTab(3));
        // A tab per table, each with its HMI's trigger.
        for (const int table : {0, 1}) {
            const Node& node = table == 0 ? kPress : kMixer;
            auto& condition = PageAt<CConditionTabPage>(3);
            condition.SelectTab(table);
            ASSERT_EQ(condition.Grid()->GetCell(0, CConditionTabPage::kColHmi)->text, node.name);
            next = {{node.bit, false}};
            PressCellButton(*condition.Grid(), 0, CConditionTabPage::kColDetail);
        }
        ASSERT_TRUE(ClickTab(0)) << LastText();
        EXPECT_TRUE(next.empty());
        ASSERT_NO_FATAL_FAILURE(SaveAndClose());
        ExpectStored();
        ASSERT_NO_FATAL_FAILURE(NoteRecords());
    }

    // The project opened in the window, the address dialogs answering from `next`, each on the
    // HMI's second controller.
    void OpenPicking()
    {
        ShowFrame();
        ASSERT_TRUE(frame->OpenProjectFile(path));
        PageDialogs dialogs = PageDialogs::Defaults();
        dialogs.enterAddress = [this](QWidget*, const CHmi&, std::string& address, int& controller, uint32_t) {
            opened.push_back(controller);
            if (next.empty())
                return false;
            address = next.front().first;
            next.erase(next.begin());
            controller = 2;
            return true;
        };
        dialogs.editAddress = [this](QWidget*, AddressEntryRequest& request) {
            opened.push_back(request.controller);
            if (next.empty())
                return false;
            request.result = next.front().first;
            request.word = next.front().second;
            next.erase(next.begin());
            request.resultController = 2;
            request.addressClass = 1;
            request.tag = false;
            return true;
        };
        frame->View().SetPageDialogs(dialogs);
        ASSERT_NE(frame->View().Hub(), nullptr);
    }
    // The run of the opened project. Where its pages pass, they are looked at and saved and the
    // run started from the menu, in the same session; else (shown, they refuse) it starts as a
    // project opened to run, its pages not shown.
    ::testing::AssertionResult StartRunAfterSave(bool pagesPass)
    {
        if (!pagesPass) {
            PrepareRun();
            frame->Run().RunLinkages();
            if (frame->Run().IsRunning())
                return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << "not running: " << LastText();
        }
        if (!ClickTab(1) || !ClickTab(0))
            return ::testing::AssertionFailure() << "a page refused: " << LastText();
        if (!frame->OnFileSave())
            return ::testing::AssertionFailure() << "not saved: " << LastText();
        return StartRun();
    }
    void SaveAndClose()
    {
        ASSERT_TRUE(frame->OnFileSave()) << LastText();
        frame->OnFileClose();
        ASSERT_EQ(app.GetLinkageCount(), 0);
    }

    void NoteRecords()
    {
        // Each simulated PLC's record of the word and the bit, while the list is as it was made.
        CTelviumApp reader;
        ASSERT_EQ(reader.Project().OpenProject(path), 1);
        for (int l = 0; l < 2; ++l) {
            const CHmi& hmi = *reader.GetLinkage(0)->GetHmi(l);
            const Node& node = l == 0 ? kPress : kMixer;
            for (int c = 0; c < 2; ++c) {
                words[l].push_back(Record(hmi, c, node.word, kCellWord));
                bits[l].push_back(Record(hmi, c, node.bit, kCellBit));
            }
        }
        // COM3 on the panel that answers for Press.
        {
            CHmi moved;
            moved.AddController(kCom3);
            words[0].push_back(Record(moved, 0, kPress.word, kCellWord));
            bits[0].push_back(Record(moved, 0, kPress.bit, kCellBit));
        }
        for (int l = 0; l < 2; ++l)
            ASSERT_EQ(std::set<std::vector<uint8_t>>({PlcOf(words[l][0]), PlcOf(words[l][1])}).size(), 2u);
    }
    static AddressRecord Record(const CHmi& hmi, int controller, const std::string& address, uint8_t type)
    {
        return RecordOf(hmi, controller, address, type, 1);
    }

    // Each HMI's rows as the pages stored them, in the project file: on its second controller.
    void ExpectStored()
    {
        CTelviumApp reader;
        ASSERT_EQ(reader.Project().OpenProject(path), 1);
        ASSERT_EQ(reader.GetLinkageCount(), 1);
        std::vector<std::string> items, conditions;
        for (const Node* node : {&kPress, &kMixer}) {
            items.push_back(std::string(node->name) + ":W[UNSIGNED%4.0|" + node->storedWord + "]");
            conditions.push_back(std::string(node->name) + ":B[Rising edge|" + node->storedBit + "]");
        }
        items.insert(items.end(), conditions.begin(), conditions.end());
        EXPECT_EQ(CellTexts(*reader.GetLinkage(0), DescriptorOf, DescriptorOf), items);
    }

    // The panel's node uploaded again under the same name: its controller list replaced in the
    // stored project, everything else kept.
    void ChangeControllers(const Change& change)
    {
        CTelviumApp writer;
        ASSERT_EQ(writer.Project().OpenProject(path), 1);
        for (int h = 0; h < writer.GetLinkage(0)->GetHmiCount(); ++h) {
            CHmi& hmi = *writer.GetLinkage(0)->GetHmi(h);
            hmi.FreeControllers();
            for (const CONTROLLERENTRY& entry : hmi.GetName() == kPress.name ? change.press : change.mixer)
                hmi.AddController(entry);
        }
        ASSERT_EQ(writer.Project().SaveProject(path, true), 1);
    }


    // Every page left through Next: where a controller of a row is gone, the page refuses
    // naming the first such row, its HMI and the controller its text names; else each passes. A
    // save checks every page: it refuses as the first refusing page, or writes the file as it was.
    void WalkPages(const Change& change)
    {
        // The address page names a row by its number, the condition page by its table.
        auto refusal = [&](int tab) {
            for (const Node* node : {&kPress, &kMixer}) {
                const std::string gone = node == &kPress ? change.pressGone : change.mixerGone;
                if (!gone.empty())
                    return std::string("Item ") + (tab == 3 ? node->table : node == &kPress ? "1" : "2") +
                           ": HMI " + node->name + " has no controller " + gone + ". Pick its controller again.";
            }
            return std::string();
        };
        ASSERT_NO_FATAL_FAILURE(LeaveTabs(
            {1, 2, 3}, [&](int tab) { return tab == 1 ? std::string() : refusal(tab); }, refusal(2), true));
        ExpectStored();
    }

    // How often the node logs tell of a row refused for a gone controller.
    static size_t Told()
    {
        size_t n = 0;
        for (const char* address : {"127.0.0.1", kMixerAddress}) {
            const std::string log = testsupport::ReadFile(platform::DailyLogPath(address, platform::LocalTime()));
            for (size_t at = log.find(" refused: controller "); at != std::string::npos;
                 at = log.find(" refused: controller ", at + 1))
                ++n;
        }
        return n;
    }

    // The edges the run asked the panel for: one, on the PLC of `bit`, where the rows follow
    // their PLC; else none.
    static void ExpectEdgeOn(hmisim::HmiSimulator& sim, bool follows, const AddressRecord& bit)
    {
        const std::vector<hmisim::EdgeRegistration> registered = sim.Edges().Registrations();
        ASSERT_EQ(registered.size(), follows ? 1u : 0u);
        for (const hmisim::EdgeRegistration& r : registered) {
            EXPECT_EQ(PlcOf(MakeAddressRecord(std::span<const uint8_t>(r.packet.data(), kAddressRecordSize))),
                      PlcOf(bit));
        }
    }
    // The end of a run: no PLC's memory changed from `before`, `told` more refusals told; the
    // window and the project closed, the panel's memory cleared.
    void EndRun(hmisim::SimMemory& memory, const std::map<AddressRecord, std::vector<uint8_t>>& before,
                size_t toldBefore, size_t told)
    {
        EXPECT_EQ(Differences(memory.Snapshot(), before), "");
        EXPECT_EQ(Told(), toldBefore + told);
        frame.reset();
        app.CloseProjectLinkages();
        memory.Clear();
    }

    // A run of the project as opened to run: each PLC holds a word of its own, every PLC's bit
    // rises; only the rows whose PLC is still there register their trigger there and log its word.
    void Run(const Change& change)
    {
        const uint16_t value[2][3] = {{111, 222, 333}, {444, 555, 0}};
        for (int l = 0; l < 2; ++l)
            for (size_t c = 0; c < words[l].size(); ++c) {
                const uint16_t v = value[l][c];
                ASSERT_TRUE(sims[l]->Memory().Write(words[l][c], std::vector<uint8_t>{uint8_t(v & 0xFF), uint8_t(v >> 8)}));
                ASSERT_TRUE(sims[l]->Memory().WriteBits(bits[l][c], std::vector<uint8_t>{0}));
            }
        const std::map<AddressRecord, std::vector<uint8_t>> held[2] = {sims[0]->Memory().Snapshot(),
                                                                      sims[1]->Memory().Snapshot()};
        ShowFrame();
        ASSERT_TRUE(frame->OpenProjectFile(path));
        platform::FakeClock clock;
        platform::ScopedClock scopedClock(clock);
        const size_t toldBefore = Told();
        const bool follows[2] = {std::string(change.pressGone).empty(), std::string(change.mixerGone).empty()};
        ASSERT_TRUE(StartRunAfterSave(follows[0] && follows[1]));
        for (int l = 0; l < 2; ++l) {
            SCOPED_TRACE(l == 0 ? "Press" : "Mixer");
            ASSERT_NO_FATAL_FAILURE(ExpectEdgeOn(*sims[l], follows[l], bits[l][1]));
        }
        // The panels' counts of triggers sent last across the runs.
        const size_t sent[2] = {sims[0]->Edges().Triggers().size(), sims[1]->Edges().Triggers().size()};
        for (int l = 0; l < 2; ++l)
            for (const AddressRecord& bit : bits[l])
                ASSERT_TRUE(sims[l]->Memory().WriteBits(bit, std::vector<uint8_t>{1}));
        for (int l = 0; l < 2; ++l)
            if (follows[l]) {
                ASSERT_TRUE(sims[l]->Edges().WaitForTriggers(sent[l] + 1, kWaitMs));
            }
        auto& line = *dynamic_cast<CDBRpc*>(app.GetLinkage(0));
        std::vector<std::vector<std::string>> rows[2];
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(Tick(clock, kLinkageDatabase, line, 100));
            EXPECT_TRUE(line.WaitRowsWritten(kWaitMs));
            for (int l = 0; l < 2; ++l) {
                rows[l] = Query(std::string("SELECT \"Word\" FROM \"") + (l == 0 ? kPress : kMixer).table + "\"");
            }
            if ((!follows[0] || !rows[0].empty()) && (!follows[1] || !rows[1].empty()))
                break;
        }
        StopRun();
        // The picked PLC's word, and nothing of another.
        EXPECT_EQ(rows[0], follows[0] ? std::vector<std::vector<std::string>>{{"222"}} : std::vector<std::vector<std::string>>{});
        EXPECT_EQ(rows[1], follows[1] ? std::vector<std::vector<std::string>>{{"555"}} : std::vector<std::vector<std::string>>{});
        for (int l = 0; l < 2; ++l) {
            for (const AddressRecord& bit : bits[l])
                ASSERT_TRUE(sims[l]->Memory().WriteBits(bit, std::vector<uint8_t>{0}));
            EXPECT_EQ(sims[l]->Memory().Snapshot(), held[l]);
        }
        // Each gone row, the word and the trigger, told once.
        const size_t gone = (follows[0] ? 0 : 2) + (follows[1] ? 0 : 2);
        EXPECT_EQ(Told(), toldBefore + gone);
        frame.reset();
        app.CloseProjectLinkages();
        for (int l = 0; l < 2; ++l)
            Sql(std::string("DELETE FROM \"") + (l == 0 ? kPress : kMixer).table + "\"");
    }

    // The exchange on one HMI: a key looked up in the table Orders, its results and a field
    // answered into words of the PLC, started by a bit; each picked on the HMI's second
    // controller through the pages.
    struct ExchangeSide {
        const Node* node;
        Controllers made;
        const char *key, *result, *updateResult, *qty, *bit;
        const char* prefix; // what the stored texts put in front
        bool network;
    };
    const ExchangeSide kPressSide{&kPress, {kCom1, kCom2}, "1@D100", "1@D200", "1@D201", "1@D300", "1@O5", "2#", false};
    const ExchangeSide kMixerSide{&kMixer, {kPlc1, kPlc2}, "0@D-100", "0@D-200", "0@D-201", "0@D-300", "0@M-5", "0:1#", true};
    const ExchangeSide* side = &kPressSide;
    // The record of an address on the serial PLC at that port of Press's panel.
    static AddressRecord OnPort(const CONTROLLERENTRY& port, const char* address, uint8_t type, int count)
    {
        CHmi panel;
        panel.AddController(port);
        return RecordOf(panel, 0, address, type, count);
    }
    // The records of an address on each PLC the HMI's panel serves, the picked one second:
    // Press's COM1, COM2 and COM3; Mixer's first and second network PLC.
    std::vector<AddressRecord> Places(const char* address, uint8_t type, int count) const
    {
        std::vector<AddressRecord> out;
        if (!side->network)
            return {OnPort(kCom1, address, type, count), OnPort(kCom2, address, type, count),
                    OnPort(kCom3, address, type, count)};
        for (const int index : {0, 1}) {
            CHmi panel;
            for (const CONTROLLERENTRY& entry : side->made)
                panel.AddController(entry);
            out.push_back(RecordOf(panel, index, address, type, count));
        }
        return out;
    }
    void AnswerNext(const char* address) override { next = {{address, true}}; }
    void BuildExchange()
    {
        auto exchange = std::make_unique<CDBExRpc>();
        exchange->SetLinkageName("Orders");
        exchange->SetActiveFlag(1);
        const std::string panel = side->network ? kMixerAddress : "127.0.0.1";
        CHmi* hmi = exchange->AddHmi(testsupport::LoopbackHmi(side->node->name, StartSim(panel).Port(), kPassword));
        hmi->SetIPAddress(panel);
        for (const CONTROLLERENTRY& entry : side->made)
            hmi->AddController(entry);
        ASSERT_EQ(SaveProjectFile(path, std::move(exchange)), 1);
        ASSERT_NO_FATAL_FAILURE(OpenPicking());
        ASSERT_NO_FATAL_FAILURE(AddOrdersTable());
        ASSERT_TRUE(ClickTab(2));
        auto& address = PageAt<CDBExAddressTabPage>(2);
        Pick(address, DbExAddressModel::Grid::kCommon, 0, side->key, "8");
        Pick(address, DbExAddressModel::Grid::kResult, 0, side->result, "1");
        Pick(address, DbExAddressModel::Grid::kResult, 1, side->updateResult, "1");
        address.ExpandBox()->click();
        ASSERT_EQ(address.GridOf(DbExAddressModel::Grid::kField)->GetRowCount(), 2);
        address.GridOf(DbExAddressModel::Grid::kField)->SelectRow(0);
        address.OnDeleteField();
        Pick(address, DbExAddressModel::Grid::kField, 0, side->qty, "4");
        ASSERT_TRUE(ClickTab(3));
        auto& condition = PageAt<CDBExConditionTabPage>(3);
        condition.OnAddCondition();
        next = {{side->bit, false}};
        condition.EditDetail(0);
        ASSERT_TRUE(ClickTab(0)) << LastText();
        ASSERT_NO_FATAL_FAILURE(SaveAndClose());
        ExpectExchangeStored();
    }
    void ExpectExchangeStored()
    {
        CTelviumApp reader;
        ASSERT_EQ(reader.Project().OpenProject(path), 1);
        const std::string name = side->node->name, at = side->prefix;
        EXPECT_EQ(CellTexts(*reader.GetLinkage(0), DescriptorOf, DescriptorOf),
                  (std::vector<std::string>{name + ":W8[CHAR|" + at + side->key + "]", name + ":W[CHAR|" + at + side->result + "]",
                                            name + ":W[CHAR|" + at + side->updateResult + "]",
                                            name + ":W4[CHAR|" + at + side->qty + "]",
                                            name + ":B[Rising edge|" + at + side->bit + "]"}));
    }
    // The exchange's pages left through Next: where its PLC is gone, the address page refuses
    // naming the key and the trigger page naming its row; a save refuses as the address page.
    // Else each passes and the save keeps every stored text.
    void WalkExchangePages(const Change& change)
    {
        const std::string gone = side->network ? change.mixerGone : change.pressGone;
        auto refusal = [&](const char* row) {
            return gone.empty() ? std::string()
                                : std::string("Item ") + row + ": HMI " + side->node->name + " has no controller " + gone +
                                      ". Pick its controller again.";
        };
        const std::string refused[] = {"", refusal("Query Target"), refusal("1")};
        for (const int tab : {1, 2, 3}) {
            SCOPED_TRACE("tab " + std::to_string(tab));
            ASSERT_NO_FATAL_FAILURE(LeaveTab(tab, refused[tab - 1], refusal("Query Target")));
            frame.reset();
            app.CloseProjectLinkages();
            ExpectExchangeStored();
        }
    }

    // A run of the exchange: each PLC holds a key of its own and every PLC's bit rises; only
    // where the picked PLC is still there is its key looked up and its answer written into it,
    // and no other PLC's memory changes.
    void RunExchange(const Change& change)
    {
        const bool follows = !*(side->network ? change.mixerGone : change.pressGone);
        hmisim::SimMemory& memory = sims[0]->Memory();
        const std::vector<AddressRecord> keys = Places(side->key, kCellWord, 8), bits = Places(side->bit, kCellBit, 1);
        for (size_t c = 0; c < keys.size(); ++c) {
            std::vector<uint8_t> key(16, 0);
            const std::string code = c == 1 ? "B200" : "A100";
            std::copy(code.begin(), code.end(), key.begin());
            ASSERT_TRUE(memory.Write(keys[c], key));
            ASSERT_TRUE(memory.WriteBits(bits[c], std::vector<uint8_t>{0}));
        }
        const std::map<AddressRecord, std::vector<uint8_t>> held = memory.Snapshot();
        ShowFrame();
        ASSERT_TRUE(frame->OpenProjectFile(path));
        platform::FakeClock clock;
        platform::ScopedClock scopedClock(clock);
        const size_t toldBefore = Told();
        ASSERT_TRUE(StartRunAfterSave(follows));
        ASSERT_NO_FATAL_FAILURE(ExpectEdgeOn(*sims[0], follows, bits[1]));
        // The panel's count of triggers sent lasts across the runs.
        const size_t sent = sims[0]->Edges().Triggers().size();
        for (const AddressRecord& bit : bits)
            ASSERT_TRUE(memory.WriteBits(bit, std::vector<uint8_t>{1}));
        if (follows) {
            ASSERT_TRUE(sims[0]->Edges().WaitForTriggers(sent + 1, kWaitMs));
        }
        const AddressRecord result = Places(side->result, kCellWord, 1)[1];
        ASSERT_NO_FATAL_FAILURE(
            TickExchangeUntil(clock, [&] { return memory.Read(result, 2) != std::vector<uint8_t>{0, 0}; }));
        StopRun();
        for (const AddressRecord& bit : bits)
            ASSERT_TRUE(memory.WriteBits(bit, std::vector<uint8_t>{0}));
        // Every PLC's whole memory as it was, but for the picked one's answer to its own key.
        const std::map<AddressRecord, std::vector<uint8_t>> after = memory.Snapshot();
        memory.Clear();
        for (const auto& [record, bytes] : held)
            ASSERT_TRUE(memory.Write(record, bytes));
        if (follows) {
            ASSERT_TRUE(memory.Write(result, std::vector<uint8_t>{1, 0}));
            ASSERT_TRUE(memory.Write(Places(side->qty, kCellWord, 4)[1], std::vector<uint8_t>{'7', 0, 0, 0, 0, 0, 0, 0}));
        }
        EXPECT_EQ(Differences(after, memory.Snapshot()), "");
        EXPECT_EQ(Told(), toldBefore + (follows ? 0 : 5));
        frame.reset();
        app.CloseProjectLinkages();
        memory.Clear();
    }

    // The linkage named so and active, its HMI Press on a simulator of its own, listing COM1 and
    // COM2.
    CHmi* AddPress(CCRpc& linkage, const char* name)
    {
        linkage.SetLinkageName(name);
        linkage.SetActiveFlag(1);
        CHmi* hmi = linkage.AddHmi(testsupport::LoopbackHmi(kPress.name, StartSim().Port(), kPassword));
        for (const CONTROLLERENTRY& entry : {kCom1, kCom2})
            hmi->AddController(entry);
        return hmi;
    }

    // The recipes of Press: a variable import and export of 16-bit recipes, their file names
    // read at words of COM2 and each started by a bit of COM2, picked through the pages.
    static constexpr const char* kImportName = "1@D400";
    static constexpr const char* kExportName = "1@D500";
    static constexpr const char* kImportBit = "1@O6";
    static constexpr const char* kExportBit = "1@O7";
    void BuildRecipe()
    {
        auto recipe = std::make_unique<CRARpc>();
        AddPress(*recipe, "Recipes");
        recipe->SyncImportItems();
        recipe->SyncExportItems();
        ASSERT_EQ(SaveProjectFile(path, std::move(recipe)), 1);
        std::filesystem::create_directories(in);
        std::filesystem::create_directories(out);
        ASSERT_NO_FATAL_FAILURE(OpenPicking());
        ASSERT_TRUE(ClickTab(1));
        auto& settings = PageAt<CRecipeSettingTabPage>(1);
        settings.ImportMode()->setCurrentIndex(1);
        settings.ExportMode()->setCurrentIndex(1);
        using Field = CRecipeSettingTabPage::Field;
        for (const bool import : {true, false}) {
            SetRecipeCell(settings, import, Field::kUsage, "1");
            SetRecipeCell(settings, import, Field::kPath, (import ? in : out).string());
            next = {{import ? kImportName : kExportName, true}};
            PressCellButton(import ? *settings.ImportGrid() : *settings.ExportGrid(), 0,
                            settings.ColumnOf(import, Field::kAddress));
            SetRecipeCell(settings, import, Field::kCount, "8");
        }
        ASSERT_TRUE(ClickTab(2));
        auto& condition = PageAt<CRecipeConditionTabPage>(2);
        ASSERT_EQ(condition.Grid()->GetRowCount(), 2);
        for (const int row : {0, 1}) {
            Choose(*condition.Grid(), row, RecipeConditionModel::kColType, "Trigger");
            next = {{row == 0 ? kImportBit : kExportBit, false}};
            condition.EditDetail(row);
        }
        ASSERT_TRUE(ClickTab(0)) << LastText();
        EXPECT_TRUE(next.empty());
        ASSERT_NO_FATAL_FAILURE(SaveAndClose());
        ExpectRecipeStored();
    }
    void ExpectRecipeStored()
    {
        CTelviumApp reader;
        ASSERT_EQ(reader.Project().OpenProject(path), 1);
        EXPECT_EQ(CellTexts(*reader.GetLinkage(0), DescriptorOf, DescriptorOf),
                  (std::vector<std::string>{"Press:W8[CHAR|2#1@D400]", "Press:W8[CHAR|2#1@D500]",
                                            "Press:B[Rising edge|2#1@O6]", "Press:B[Rising edge|2#1@O7]"}));
    }
    // The project opened (with `schema`, once the data source told its tables), the tab shown
    // and left through Next, then saved: `leave` is the Next's refusal and `save` the save's
    // (empty: it passes).
    void LeaveTab(int tab, const std::string& leave, const std::string& save, bool schema = false)
    {
        ShowFrame();
        ASSERT_TRUE(frame->OpenProjectFile(path));
        ASSERT_NE(frame->View().Hub(), nullptr);
        if (schema) {
            ASSERT_TRUE(testsupport::SchemaAnswered(frame->View().Hub()));
        }
        ASSERT_TRUE(ClickTab(tab));
        ui.Clear();
        EXPECT_EQ(ClickTab(0), leave.empty());
        EXPECT_EQ(LastText(), leave);
        ui.Clear();
        EXPECT_EQ(frame->OnFileSave(), save.empty());
        EXPECT_EQ(LastText(), save);
    }
    // Each tab so, `leave` giving the refusal of its Next; either way the file stays as it was.
    void LeaveTabs(std::initializer_list<int> tabs, const std::function<std::string(int)>& leave,
                   const std::string& save, bool schema = false)
    {
        const std::string before = testsupport::ReadFile(path);
        for (const int tab : tabs) {
            SCOPED_TRACE("tab " + std::to_string(tab));
            ASSERT_NO_FATAL_FAILURE(LeaveTab(tab, leave(tab), save, schema));
            EXPECT_TRUE(testsupport::ReadFile(path) == before) << "the save rewrote the file";
            frame.reset();
            app.CloseProjectLinkages();
        }
    }
    // Where Press's COM2 is gone, the refusal naming that row; else none.
    static std::string GoneRefusal(const Change& change, const std::string& row)
    {
        const std::string gone = change.pressGone;
        return gone.empty() ? std::string()
                            : "Item " + row + ": HMI Press has no controller " + gone + ". Pick its controller again.";
    }
    // The recipe pages left through Next: where COM2 is gone, the setting page refuses naming
    // the file-name row, the condition page naming the trigger's row, and a save as the setting
    // page. Else each passes and the save writes the file as it was.
    void WalkRecipePages(const Change& change)
    {
        ASSERT_NO_FATAL_FAILURE(LeaveTabs(
            {1, 2}, [&](int tab) { return GoneRefusal(change, tab == 1 ? "1" : "Import16(1)"); },
            GoneRefusal(change, "1")));
        ExpectRecipeStored();
    }
    // A run of the recipes as opened to run: each PLC names files of its own and every PLC's
    // bits rise; only where COM2 is still there does the import save the panel's recipe under
    // COM2's name and the export send the file COM2 names. No PLC's memory changes.
    void RunRecipe(const Change& change)
    {
        const bool follows = !*change.pressGone;
        hmisim::HmiSimulator& sim = *sims[0];
        hmisim::SimMemory& memory = sim.Memory();
        const std::vector<uint8_t> held = recipetest::Table16(1, 1, {333});
        sim.Recipes().SetTable(hmisim::RecipeKind::k16, 0, held);
        for (const CONTROLLERENTRY* port : {&kCom1, &kCom2, &kCom3}) {
            const std::string mark = port == &kCom2 ? "Two" : port == &kCom1 ? "One" : "Three";
            for (const char* name : {kImportName, kExportName}) {
                std::vector<uint8_t> text(16, 0);
                const std::string file = (name == kImportName ? "In" : "Out") + mark;
                std::copy(file.begin(), file.end(), text.begin());
                ASSERT_TRUE(memory.Write(OnPort(*port, name, kCellWord, 8), text));
            }
            for (const char* bit : {kImportBit, kExportBit})
                ASSERT_TRUE(memory.WriteBits(OnPort(*port, bit, kCellBit, 1), std::vector<uint8_t>{0}));
            testsupport::WriteFile(out / ("Out" + mark + ".rcp"),
                                   recipetest::Text(recipetest::Table16(1, 1, {mark == "Two" ? uint16_t{222} : uint16_t{111}})));
        }
        const std::map<AddressRecord, std::vector<uint8_t>> memoryBefore = memory.Snapshot();
        ShowFrame();
        ASSERT_TRUE(frame->OpenProjectFile(path));
        platform::FakeClock clock;
        platform::ScopedClock scopedClock(clock);
        const size_t toldBefore = Told();
        ASSERT_TRUE(ClosingTheConverter([&] { return StartRunAfterSave(follows); }));
        const std::vector<hmisim::EdgeRegistration> registered = sim.Edges().Registrations();
        ASSERT_EQ(registered.size(), follows ? 2u : 0u);
        for (const hmisim::EdgeRegistration& r : registered) {
            EXPECT_EQ(r.packet[0], OnPort(kCom2, kImportBit, kCellBit, 1)[0]);
        }
        for (const char* bit : {kImportBit, kExportBit}) {
            const size_t sent = sim.Edges().Triggers().size();
            for (const CONTROLLERENTRY& port : {kCom1, kCom2, kCom3})
                ASSERT_TRUE(memory.WriteBits(OnPort(port, bit, kCellBit, 1), std::vector<uint8_t>{1}));
            if (follows) {
                ASSERT_TRUE(sim.Edges().WaitForTriggers(sent + 1, kWaitMs));
            }
            const bool import = bit == kImportBit;
            auto done = [&] {
                return import ? std::filesystem::exists(in / "InTwo.rcp")
                              : sim.Recipes().Table(hmisim::RecipeKind::k16, 0) != held;
            };
            for (int i = 0; i < 20 && !done(); ++i)
                ASSERT_TRUE(Tick(clock, kLinkageRecipe, Recipe(), 1000));
            for (const CONTROLLERENTRY& port : {kCom1, kCom2, kCom3})
                ASSERT_TRUE(memory.WriteBits(OnPort(port, bit, kCellBit, 1), std::vector<uint8_t>{0}));
        }
        StopRun();
        // The import saved the panel's recipe under COM2's name only; the export sent COM2's file.
        std::vector<std::string> saved;
        for (const auto& entry : std::filesystem::directory_iterator(in))
            saved.push_back(entry.path().filename().string());
        EXPECT_EQ(saved, follows ? std::vector<std::string>{"InTwo.rcp"} : std::vector<std::string>{});
        EXPECT_EQ(sim.Recipes().Table(hmisim::RecipeKind::k16, 0),
                  follows ? recipetest::Table16(1, 1, {222}) : held);
        EndRun(memory, memoryBefore, toldBefore, follows ? 0 : 4);
        std::filesystem::remove_all(in);
        std::filesystem::create_directories(in);
    }
    // The screen image of Press exported every second into a folder named at words of COM2,
    // picked through the page.
    static constexpr const char* kFolderName = "1@D600";
    void BuildImage()
    {
        auto image = std::make_unique<CITRpc>();
        CHmi* hmi = AddPress(*image, "Images");
        AddImageExport(*image, *hmi);
        ASSERT_EQ(SaveProjectFile(path, std::move(image)), 1);
        ASSERT_NO_FATAL_FAILURE(OpenPicking());
        ASSERT_TRUE(ClickTab(1));
        auto& page = PageAt<CImgTransferSettingTabPage>(1);
        ASSERT_EQ(page.Grid()->GetRowCount(), 1);
        next = {{kFolderName, true}};
        PressCellButton(*page.Grid(), 0, CImgTransferSettingTabPage::kColAddress);
        page.Grid()->SetCellText(CImgTransferSettingTabPage::kColCount, 0, "3");
        ASSERT_TRUE(ClickTab(0)) << LastText();
        EXPECT_TRUE(next.empty());
        ASSERT_NO_FATAL_FAILURE(SaveAndClose());
        ExpectImageStored();
    }
    void ExpectImageStored()
    {
        CTelviumApp reader;
        ASSERT_EQ(reader.Project().OpenProject(path), 1);
        EXPECT_EQ(CellTexts(*reader.GetLinkage(0), DescriptorOf), std::vector<std::string>{"Press:W3[CHAR|2#1@D600]"});
    }
    // The image page left through Next: where COM2 is gone it refuses naming the row, and so
    // does a save; else both pass and the save writes the file as it was.
    void WalkImagePage(const Change& change)
    {
        ASSERT_NO_FATAL_FAILURE(LeaveTabs({1}, [&](int) { return GoneRefusal(change, "1"); }, GoneRefusal(change, "1")));
        ExpectImageStored();
    }
    // A run of the image export as opened to run: each PLC names a folder of its own; only where
    // COM2 is still there does the image go, into the folder COM2 names. No PLC's memory changes.
    void RunImage(const Change& change)
    {
        const bool follows = !*change.pressGone;
        hmisim::SimMemory& memory = sims[0]->Memory();
        for (const CONTROLLERENTRY* port : {&kCom1, &kCom2, &kCom3}) {
            const std::string folder = port == &kCom2 ? "Two" : port == &kCom1 ? "One" : "Six";
            std::filesystem::create_directories(out / folder);
            std::vector<uint8_t> text(6, 0);
            std::copy(folder.begin(), folder.end(), text.begin());
            ASSERT_TRUE(memory.Write(OnPort(*port, kFolderName, kCellWord, 3), text));
        }
        const std::map<AddressRecord, std::vector<uint8_t>> memoryBefore = memory.Snapshot();
        ShowFrame();
        ASSERT_TRUE(frame->OpenProjectFile(path));
        platform::FakeClock clock;
        platform::ScopedClock scopedClock(clock);
        const size_t toldBefore = Told();
        ASSERT_TRUE(StartRunAfterSave(follows));
        CHmi& hmi = *Image().GetHmi(0);
        for (int i = 0; i < (follows ? 20 : 3) && FilesWith(out / "Two", ".bmp").empty(); ++i) {
            ASSERT_TRUE(Tick(clock, kLinkageImageTransfer, Image(), 1000));
            ASSERT_TRUE(hmi.WaitImageTransferDone(kWaitMs));
        }
        StopRun();
        std::vector<std::string> images;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(out))
            if (entry.path().extension() == ".bmp")
                images.push_back(entry.path().parent_path().filename().string());
        EXPECT_EQ(images, follows ? std::vector<std::string>{"Two"} : std::vector<std::string>{});
        EndRun(memory, memoryBefore, toldBefore, follows ? 0 : 1);
        std::filesystem::remove_all(out);
    }

    // An alarm statement of Press, its word picked on COM2 through the statement page.
    static constexpr const char* kAlarmWord = "1@D800";
    void BuildAlarm()
    {
        auto alarm = std::make_unique<CADRpc>();
        alarm->SetMailServerName("smtp.plant.local");
        AddPress(*alarm, "Alarms")->AddLanguageName("English");
        alarm->AlignAlarmsets();
        ASSERT_EQ(SaveProjectFile(path, std::move(alarm)), 1);
        ASSERT_NO_FATAL_FAILURE(OpenPicking());
        ASSERT_TRUE(ClickTab(2));
        auto& page = PageAt<CAlarmAddressTabPage>(2);
        page.AddButton()->click();
        ASSERT_EQ(page.Grid()->GetRowCount(), 1);
        next = {{kAlarmWord, true}};
        PressCellButton(*page.Grid(), 0, CAlarmAddressTabPage::kColAddress);
        EXPECT_TRUE(next.empty());
        page.Grid()->SetCurrentCell(0, CAlarmAddressTabPage::kColSubject);
        page.Grid()->EditorTextChanged("Pressure high");
        ASSERT_TRUE(ClickTab(0)) << LastText();
        ASSERT_NO_FATAL_FAILURE(SaveAndClose());
        ExpectAlarmStored();
    }
    void ExpectAlarmStored()
    {
        CTelviumApp reader;
        ASSERT_EQ(reader.Project().OpenProject(path), 1);
        auto& alarm = dynamic_cast<CADRpc&>(*reader.GetLinkage(0));
        ASSERT_EQ(alarm.GetAlarmsetCount(), 1);
        ASSERT_EQ(alarm.GetAlarmset(0)->GetStatementCount(), 1);
        EXPECT_EQ(*alarm.GetAlarmset(0)->GetAddress(0), kAlarmWord);
        EXPECT_EQ(CellTexts(alarm, DescriptorOf, DescriptorOf), std::vector<std::string>{"Press:W[2#1@D800|Unsigned]=0"});
    }
    // The alarm pages left through Next: where COM2 is gone the statement page refuses naming
    // the statement, and so does a save; else both pass and the save writes the file as it was.
    void WalkAlarmPages(const Change& change)
    {
        ASSERT_NO_FATAL_FAILURE(LeaveTabs(
            {1, 2, 3}, [&](int tab) { return tab == 2 ? GoneRefusal(change, "1") : std::string(); },
            GoneRefusal(change, "1")));
        ExpectAlarmStored();
    }
    // A run of the alarm as opened to run: each PLC holds a word of its own at the statement's
    // address; only where COM2 is still there is a read cell made, and Press's reads ask COM2
    // alone. No PLC's memory changes.
    void RunAlarm(const Change& change)
    {
        const bool follows = !*change.pressGone;
        hmisim::HmiSimulator& sim = *sims[0];
        hmisim::SimMemory& memory = sim.Memory();
        const std::pair<const CONTROLLERENTRY*, uint16_t> held[] = {{&kCom1, 111}, {&kCom2, 222}, {&kCom3, 333}};
        for (const auto& [port, value] : held)
            ASSERT_TRUE(memory.Write(OnPort(*port, kAlarmWord, kCellWord, 1),
                                     std::vector<uint8_t>{uint8_t(value & 0xFF), uint8_t(value >> 8)}));
        const std::map<AddressRecord, std::vector<uint8_t>> memoryBefore = memory.Snapshot();
        ShowFrame();
        ASSERT_TRUE(frame->OpenProjectFile(path));
        const size_t toldBefore = Told();
        ASSERT_TRUE(StartRunAfterSave(follows));
        CHmi& hmi = *app.GetLinkage(0)->GetHmi(0);
        EXPECT_EQ(hmi.GetConditionItemCount(), follows ? 1 : 0);
        sim.ClearRequests();
        // Nothing of the alarm kind reads during a run: a read of Press asked as a reading
        // linkage asks it shows where the statement's cell reads.
        if (hmi.GetConditionItemCount() > 0) {
            hmi.SetUseCache(1);
            ASSERT_TRUE(hmi.StartCacheThread());
            ASSERT_TRUE(hmi.WaitCacheReady(kWaitMs));
            // The word the cell took is COM2's.
            const tagXCell& cell = *hmi.GetConditionItem(0);
            ASSERT_TRUE(cell.place.has_value());
            EXPECT_EQ(hmi.GetWordBlockBuffer().at(cell.place->offset), 222);
        }
        const std::vector<hmisim::RecordedRequest> reads = sim.RequestsFor(kRpcReadBlock);
        EXPECT_EQ(reads.empty(), !follows);
        for (const hmisim::RecordedRequest& read : reads) {
            BLOCKREQUEST block;
            ASSERT_TRUE(DecodeBlockRequest(read.payload, &block));
            EXPECT_EQ(PlcOf(block.address), PlcOf(OnPort(kCom2, kAlarmWord, kCellWord, 1)));
        }
        StopRun();
        EndRun(memory, memoryBefore, toldBefore, follows ? 0 : 1);
    }

    // The project as made, its controller lists changed as each of kChanges says; after each
    // change its pages walked by `walk` and a run made by `run`.
    void ForEachChange(const std::function<void(const Change&)>& walk, const std::function<void(const Change&)>& run)
    {
        const std::string made = testsupport::ReadFile(path);
        for (const Change& change : kChanges) {
            SCOPED_TRACE(change.what);
            testsupport::WriteFile(path, made);
            ASSERT_NO_FATAL_FAILURE(ChangeControllers(change));
            ASSERT_NO_FATAL_FAILURE(walk(change));
            ASSERT_NO_FATAL_FAILURE(run(change));
        }
    }

    std::vector<std::pair<std::string, bool>> next; // the dialog's next answers: text, word
    // Per HMI (Press, Mixer), the records of the word and the bit on its first and second
    // controllers as made (Press: and COM3).
    std::vector<AddressRecord> words[2], bits[2];
};

TEST_F(ControllerListRoad, RowsFollowTheirPlcOrAreRefusedWhenTheHmiControllerListChanges)
{
    ASSERT_NO_FATAL_FAILURE(Build());
    EXPECT_EQ(opened, std::vector<int>(4, 0));
    ASSERT_NO_FATAL_FAILURE(ForEachChange([this](const Change& change) { WalkPages(change); },
                                          [this](const Change& change) { Run(change); }));
    Pump();
}

// The exchange (key, results, field and trigger) on Press's COM2, and on Mixer's second network
// PLC, the same changes.
TEST_F(ControllerListRoad, ExchangeFollowsItsPlcOrIsRefusedWhenTheHmiControllerListChanges)
{
    AddDsn("orders");
    Sql("CREATE TABLE \"Orders\" (\"Code\" VARCHAR(20), \"Qty\" VARCHAR(20))");
    Sql("INSERT INTO \"Orders\" VALUES ('A100', '12'), ('B200', '7')");
    for (const ExchangeSide* each : {&kPressSide, &kMixerSide}) {
        SCOPED_TRACE(each->node->name);
        side = each;
        ASSERT_NO_FATAL_FAILURE(BuildExchange());
        ASSERT_NO_FATAL_FAILURE(ForEachChange([this](const Change& change) { WalkExchangePages(change); },
                                              [this](const Change& change) { RunExchange(change); }));
        for (auto& sim : sims)
            sim->Stop();
        sims.clear();
    }
    Pump();
}

// The recipes on Press's COM2 (import and export file names, their triggers), the same changes.
TEST_F(ControllerListRoad, RecipesFollowTheirPlcOrAreRefusedWhenTheHmiControllerListChanges)
{
    ASSERT_NO_FATAL_FAILURE(BuildRecipe());
    ASSERT_NO_FATAL_FAILURE(ForEachChange([this](const Change& change) { WalkRecipePages(change); },
                                          [this](const Change& change) { RunRecipe(change); }));
    Pump();
}

// An alarm statement's word on Press's COM2, the same changes.
TEST_F(ControllerListRoad, AlarmFollowsItsPlcOrIsRefusedWhenTheHmiControllerListChanges)
{
    ASSERT_NO_FATAL_FAILURE(BuildAlarm());
    EXPECT_EQ(opened, std::vector<int>{0});
    ASSERT_NO_FATAL_FAILURE(ForEachChange([this](const Change& change) { WalkAlarmPages(change); },
                                          [this](const Change& change) { RunAlarm(change); }));
    Pump();
}

// The image's folder name on Press's COM2, the same changes.
TEST_F(ControllerListRoad, ImageFolderFollowsItsPlcOrIsRefusedWhenTheHmiControllerListChanges)
{
    hmisim::ImageService images;
    ASSERT_TRUE(images.Start());
    ::setenv(imagelink::kPortVariable, std::to_string(images.Port()).c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(BuildImage());
    ASSERT_NO_FATAL_FAILURE(ForEachChange([this](const Change& change) { WalkImagePage(change); },
                                          [this](const Change& change) { RunImage(change); }));
    images.Stop();
    ::unsetenv(imagelink::kPortVariable);
    Pump();
}

} // namespace
} // namespace frametest
