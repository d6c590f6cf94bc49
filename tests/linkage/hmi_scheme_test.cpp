// [HMIScheme] sections: the text of a linkage's HMIs against a fixture made by an independent
// generator (tests/fixtures/make_hmi_scheme_fixture.py), and reading it back.
#include <gtest/gtest.h>

#include "core/controller_list.h"
#include "linkage/hmi_scheme.h"
#include "core/memory_file.h"
#include "core/settings_text.h"
#include "tests/hmi/hmi_test_support.h"
#include "tests/linkage/test_linkage.h"
#include "tests/support/test_support.h"

using namespace std::string_literals;

namespace {

constexpr uint32_t kCurrentVersion = 0x10021;

std::string FixtureBytes(const std::string& name)
{
    return testsupport::ReadFile(std::filesystem::path(TELVIUM_FIXTURE_DIR) / name);
}

// A controller list that knows the two controllers of the fixture, one of them also under an
// older section name.
class ControllerListFixture : public ::testing::Test {
protected:
    // The controller list is global rather than held by the fixture, so it is loaded before each
    // test and freed after it; an entry left behind would reach the next test in the process.
    void SetUp() override
    {
        const auto path = dir_ / "ControllerList.ini";
        // Under [#GhostSection#] the key is the older name and the value the current one, so a
        // file that says "Old Modbus" is read as "Modbus Serial".
        testsupport::WriteFile(path, "[Modbus Serial]\r\nModbus ASCII=drv_modbus_ascii.so\r\n[END]\r\n"
                                     "[Mitsubishi Ethernet]\r\nQ Series MC 3E=drv_q_ethernet.so\r\n[END]\r\n"
                                     "[#GhostSection#]\r\nOld Modbus=Modbus Serial\r\n[END]\r\n"
                                     "[#GhostController#]\r\n[END]\r\n");
        ASSERT_EQ(LoadControllerList(path), 1);
    }
    void TearDown() override { FreeControllerList(); }

    testsupport::TempDir dir_;
};

CONTROLLERENTRY NetworkController(uint32_t plcIp, uint32_t plcPort)
{
    CONTROLLERENTRY entry = hmitest::Entry(hmitest::kQSection, hmitest::kQModel, "PLC1", 4, 128);
    entry.PLCIP = plcIp;
    entry.PLCPort = plcPort;
    return entry;
}

// Every value here has its counterpart in the fixture text, which is compared byte for byte, so a
// change here needs the same change in the generator. Press1 fills the lists for languages,
// controllers and tags; Mixer leaves them empty.
void FillFixtureLinkage(CTestLinkage& linkage)
{
    CHmi* press = linkage.Add("Press1", "192.168.0.5");
    press->SetDefaultValue("0");
    press->SetPassword("1234");
    press->SetEnableRcp(1);
    press->SetOptLimit(1);
    press->AddLanguageName("English");
    press->AddLanguageName("Espa\xC3\xB1ol");
    press->AddController(hmitest::Entry(hmitest::kModbusSection, hmitest::kModbusModel, "COM1", 1, 0, 1));
    // The address is one number with the first part in the highest byte: C0 A8 01 05 is
    // 192.168.1.5.
    press->AddController(NetworkController(0xC0A80105, 5000));
    TAGITEM speed{"Speed", "$100", "motor speed", 1};
    TAGITEM count{"Count", "{PLC1}0@D200", "", 0};
    press->GetNewVerTagItem()->Add(speed);
    press->GetNewVerTagItem()->Add(count);

    CHmi* mixer = linkage.Add("Mixer", "10.0.0.7", 12400);
    mixer->SetEnableConnect(0);
    mixer->SetEnableRcp32(1);
    mixer->SetOptEnable(0);
}

// Only for linkages that hold an HMI: with none, WriteHmiSchemes returns 0 and the first check
// fails.
std::string SchemesText(const CCRpc& linkage)
{
    MemoryFile file;
    EXPECT_EQ(linkage.WriteHmiSchemes(file.File()), 1);
    std::string text;
    EXPECT_TRUE(file.Contents(text));
    return text;
}

// Reads the sections the way the project reader does: a node per head, key lines to the reader.
HmiSchemeRead ReadSchemes(const std::string& text, CCRpc& linkage, uint32_t version = kCurrentVersion)
{
    HmiSchemeReader reader(version);
    TextCursor cursor(text);
    std::string line, key, value;
    while (ReadCrLfLine(cursor, line) == LineRead::kLine) {
        if (line == kHmiSchemeHead) {
            // The linkage owns the node from the start and the reader fills it in place, so a
            // section that fails halfway still leaves its HMI in the list.
            reader.SetHmi(linkage.AddHmi(std::make_unique<CHmi>()));
            continue;
        }
        SplitKeyValue(line, key, value);
        // The reader gets the cursor as well as the line, because the bytes of a language name
        // follow their length line and must be consumed before the next line is read.
        const HmiSchemeRead result = reader.ReadKey(cursor, key, value);
        if (result != HmiSchemeRead::kOk)
            return result;
    }
    return HmiSchemeRead::kOk;
}

} // namespace

TEST_F(ControllerListFixture, TwoHmisWriteTheFixtureAndReadBack)
{
    CTestLinkage linkage;
    FillFixtureLinkage(linkage);
    const std::string fixture = FixtureBytes("hmi_scheme_two_hmis.txt");
    ASSERT_FALSE(fixture.empty());
    // The expected text comes from a separate generator, so a mistake shared by writer and reader
    // cannot pass as it could in a mere round trip.
    EXPECT_EQ(SchemesText(linkage), fixture);

    CTestLinkage read;
    ASSERT_EQ(ReadSchemes(fixture, read), HmiSchemeRead::kOk);
    ASSERT_EQ(read.GetHmiCount(), 2);
    const CHmi* press = read.GetHmi(0);
    EXPECT_EQ(press->GetName(), "Press1");
    EXPECT_EQ(press->GetIPAddress(), "192.168.0.5");
    EXPECT_EQ(press->GetPassword(), "1234");
    ASSERT_EQ(press->GetLanguageCount(), 2);
    EXPECT_EQ(*press->GetLanguageName(1), "Espa\xC3\xB1ol");
    ASSERT_EQ(press->GetControllerCount(), 2);
    // The network address lines come after the line that closed the entry.
    EXPECT_EQ(press->FindController(1)->PLCIP, 0xC0A80105u);
    EXPECT_EQ(press->FindController(1)->PLCPort, 5000u);
    std::string address;
    EXPECT_EQ(press->LookupTag("Count", address), 1);
    EXPECT_EQ(address, "{PLC1}0@D200");
    const CHmi* mixer = read.GetHmi(1);
    EXPECT_EQ(mixer->GetPort(), 12400);
    EXPECT_EQ(mixer->GetEnableConnect(), 0);
    // Mixer follows a section with two languages; a count of 0 shows that nothing carried over
    // from the node before.
    EXPECT_EQ(mixer->GetLanguageCount(), 0);

    // What was read writes the same text again.
    EXPECT_EQ(SchemesText(read), fixture);
}

TEST_F(ControllerListFixture, ReaderCasesBeyondTheFixture)
{
    CTestLinkage linkage;
    // In the first section, controller 0 has no CommOptEnable line before controller 1 begins, so
    // it is dropped. The second section does end its entry with that line.
    std::string text = "[HMIScheme]\r\nLogIPAddress=16909060\r\nRpcPassword=123456789\r\n"
                       "ControllerSection0=Old Modbus\r\nControllerName0=Modbus ASCII\r\n"
                       "ControllerSection1=Modbus Serial\r\nControllerName1=Modbus ASCII\r\n"
                       "PLCIP1=-1\r\nCommName1=COM2\r\nCommOptEnable1=0\r\n"
                       "[HMIScheme]\r\nLogIPAddress=192.168.0.5\r\nControllerSection0=Old Modbus\r\n"
                       "ControllerName0=Modbus ASCII\r\nCommOptEnable0=0\r\n";
    ASSERT_EQ(ReadSchemes(text, linkage), HmiSchemeRead::kOk);
    const CHmi* first = linkage.GetHmi(0);
    // A plain number is accepted as an address too: 16909060 is 0x01020304, hence 1.2.3.4.
    EXPECT_EQ(first->GetIPAddress(), "1.2.3.4");
    // Nine characters were given; the password keeps the first eight.
    EXPECT_EQ(first->GetPassword(), "12345678");
    // The second section line replaced the open entry; only it was added.
    ASSERT_EQ(first->GetControllerCount(), 1);
    // The digit in the keys is not the position in the list: the entry written as 1 is the first
    // one added and is found at 0.
    EXPECT_EQ(first->FindController(0)->CommName, "COM2");
    EXPECT_EQ(first->FindController(0)->PLCIP, 0xFFFFFFFFu);
    // An older section name is mapped to the current one.
    EXPECT_EQ(linkage.GetHmi(1)->GetIPAddress(), "192.168.0.5");
    ASSERT_EQ(linkage.GetHmi(1)->GetControllerCount(), 1);
    EXPECT_EQ(linkage.GetHmi(1)->FindController(0)->ControllerSection, "Modbus Serial");

    CTestLinkage unknown;
    // Acme is neither a section of the loaded list nor an older name for one, so reading stops
    // with an error.
    EXPECT_EQ(ReadSchemes("[HMIScheme]\r\nControllerSection0=Acme\r\nControllerName0=X\r\nCommOptEnable0=0\r\n", unknown),
              HmiSchemeRead::kUnknownController);
    CTestLinkage damaged;
    // The length line promises 40 bytes, but only 8 follow, CR LF included. The s suffix keeps the
    // zero bytes; a plain literal would end at the first of them.
    EXPECT_EQ(ReadSchemes("[HMIScheme]\r\nwLanguageNameLen0=40\r\nE\0n\0\0\0\r\n"s, damaged), HmiSchemeRead::kDamaged);

    // Key lines without a node go nowhere.
    HmiSchemeReader reader;
    TextCursor cursor;
    EXPECT_EQ(reader.ReadKey(cursor, "HMIName", "x"), HmiSchemeRead::kOk);
}

// No controllers are involved, so this test runs without the controller list.
TEST(HmiScheme, LinesAreBoundedAndEmptyLinkagesWriteNothing)
{
    CTestLinkage empty;
    MemoryFile file;
    EXPECT_EQ(empty.WriteHmiSchemes(file.File()), 0);
    std::string text;
    ASSERT_TRUE(file.Contents(text));
    EXPECT_EQ(text, "");

    CTestLinkage linkage;
    CHmi* hmi = linkage.Add("A");
    // Longer than a whole key line may be. "DefaultValue=" takes 13 of the 259 bytes, which leaves
    // room for 246 of the 400 characters.
    hmi->SetDefaultValue(std::string(400, 'v'));
    hmi->AddLanguageName("English");
    MemoryFile out;
    EXPECT_EQ(linkage.WriteHmiSchemes(out.File()), 1);
    ASSERT_TRUE(out.Contents(text));
    // The key line fits the 260-byte buffer of the writer: 259 bytes and CR LF.
    EXPECT_NE(text.find("\r\nDefaultValue=" + std::string(259 - 13, 'v') + "\r\n"), std::string::npos);
    // The length counts bytes, not characters: seven letters at two bytes each make 14, and the
    // two-byte terminator brings it to 16.
    EXPECT_NE(text.find("wLanguageNameLen0=16\r\nE\0n\0g\0l\0i\0s\0h\0\0\0\r\n"s), std::string::npos);
}
