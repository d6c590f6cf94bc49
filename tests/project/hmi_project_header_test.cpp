/*
 * Checks how the address and remote port of an HMI project are taken from the head of its file,
 * the sections that come before [Screen]. Most rules are tested on texts built here and passed to
 * ReadHmiProjectText, while ReadHmiProjectInfo is tested on paths and fixture files. When both
 * Ethernet ports are usable the reader asks a callback, whose role Chooser plays. The outputs
 * start with marker values, "-" and 1, so a test can tell a value that was set from one left
 * alone.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "linkage/hmi_project_header.h"
#include "linkage/project_container.h"
#include "platform/ui_hooks.h"
#include "tests/project/fixture_files.h"

namespace {

// The line feed belongs to the address text, so comparisons with this constant check it as well.
// As numbers in a file the two addresses are 3232235777 (0xC0A80101) and 167772167 (0x0A000007).
const std::string kIp1 = "192.168.1.1\n";
const std::string kIp2 = "10.0.0.7\n";

// Records what the select-IP callback was asked and answers as told.
struct Chooser {
    std::optional<std::string> answer; // none: cancel
    std::vector<std::pair<std::string, std::string>> asked;
    SelectIpAddressCallback Callback()
    {
        // The function keeps a pointer to this object, so the Chooser has to outlive the call it
        // is passed to. The pair is recorded before the answer is looked at, so a cancelled
        // question is counted too.
        return [this](const std::string& first, const std::string& second, std::string& chosen) {
            asked.emplace_back(first, second);
            // On a cancel the output is not touched and false is returned.
            if (!answer)
                return false;
            chosen = *answer;
            return true;
        };
    }
};

std::string Head(const std::string& version, const std::string& sections)
{
    // The given sections stand between the version and [Screen], the part of the file that the
    // reader looks at.
    return "[Application]\r\nVersion=" + version + "\r\n" + sections + "[Screen]\r\nID=1\r\n[END]\r\n";
}

} // namespace

TEST(HmiProjectHeader, AddressTextIsDottedWithALineFeed)
{
    // The highest byte comes first: C0, A8, 01, 01 are 192, 168, 1, 1.
    EXPECT_EQ(FormatHmiAddress(0xC0A80101), kIp1);
    EXPECT_EQ(FormatHmiAddress(0), "0.0.0.0\n");
    EXPECT_EQ(FormatHmiAddress(0xFFFFFFFF), "255.255.255.255\n");
}

TEST(HmiProjectHeader, GeneratedFilesGiveAddressAndPort)
{
    const struct {
        const char* file;
        std::string ip;    // "-" when the output must stay as it was
        uint16_t port;     // 1 when it must stay as it was
        size_t asked;      // how often the user was asked
    } cases[] = {
        {"hmi_bmp_preview.qzm", kIp1, 12350, 0},  // version 3 with a preview, blocks to step over
        {"hmi_v3_lowercase.qzm", kIp1, 1, 0},     // key names in small letters, no [RemoteCtrl]
        {"hmi_v4_ask.qzb", kIp2, 12360, 1},       // both ports fixed: the user picks (here the second)
        {"hmi_v4_dhcp2.qzs", kIp1, 12361, 0},     // port 2 by DHCP: port 1 without asking
        {"hmi_v4_port2.qzm", kIp2, 12362, 0},     // remote access on port 2
        {"hmi_v5.qzm", "-", 12363, 0},            // neither version 3 nor 4: no address
        {"hmi_after_screen.qzm", "-", 1, 0},      // network sections after [Screen] are never seen
    };
    for (const auto& c : cases) {
        Chooser chooser;
        // The scripted answer is the second address, so a question asked where none is expected
        // would also show as the wrong address in the files that should give the first.
        chooser.answer = kIp2;
        std::string ip = "-";
        uint16_t port = 1;
        ASSERT_EQ(ReadHmiProjectInfo(FixturePath(c.file), ip, port, chooser.Callback()), 1) << c.file;
        EXPECT_EQ(ip, c.ip) << c.file;
        EXPECT_EQ(port, c.port) << c.file;
        // Fatal on a mismatch, because the next check reads the first recorded question.
        ASSERT_EQ(chooser.asked.size(), c.asked) << c.file;
        if (c.asked) {
            EXPECT_EQ(chooser.asked[0], std::make_pair(kIp1, kIp2));
        }
    }
}

TEST(HmiProjectHeader, TheChoiceBetweenTwoPorts)
{
    std::string text;
    ASSERT_EQ(ReadProjectFile(FixturePath("hmi_v4_ask.qzb"), text), 1);
    // Cancelled: the address stays; the port is still taken.
    Chooser cancel;
    std::string ip = "keep";
    uint16_t port = 0;
    // A cancel is not an error: the call still returns 1 and gives the port, so a caller cannot
    // tell from the result that no address was chosen.
    ASSERT_EQ(ReadHmiProjectText(text, ip, port, cancel.Callback()), 1);
    EXPECT_EQ(ip, "keep");
    EXPECT_EQ(port, 12360);
    EXPECT_EQ(cancel.asked.size(), 1u);
    // Without a dialog the first address is taken, as the dialog preselects it.
    ASSERT_EQ(ReadHmiProjectText(text, ip, port), 1);
    EXPECT_EQ(ip, kIp1);
}

TEST(HmiProjectHeader, RulesOfTheNetworkSections)
{
    // Both ports have an address and are marked as written, so the cases that use this text depend
    // only on the version and the remote section.
    const std::string both = "[Ethernet]\r\nEthIP=3232235777\r\nEthIP01=167772167\r\nbWriteIP=1\r\nbWriteIP01=1\r\n";
    const struct {
        const char* what;
        // Some expected values need working out. Port 70000 is cut to 16 bits: 70000 - 65536 =
        // 4464. The signed address -1062731515 plus 4294967296 is 3232235781, or 0xC0A80105, hence
        // 192.168.1.5. In the last case bWriteIP=1 has no line end, so it does not count as a line
        // and the address stays unmarked.
        std::string text;
        std::string ip;
        uint16_t port;
    } cases[] = {
        {"v3 without remote section", Head("3.00.00.03", "[Ethernet]\r\nEthIP=3232235777\r\nbWriteIP=1\r\n"), kIp1, 1},
        {"v3 port 1 by DHCP", Head("3.00", "[Ethernet]\r\nEthIP=3232235777\r\nbWriteIP=1\r\nDHCP=1\r\n"), "-", 1},
        {"v3 address not written", Head("3.00", "[Ethernet]\r\nEthIP=3232235777\r\nbWriteIP=0\r\n"), "-", 1},
        {"v3 takes port 1 only", Head("3.00", "[Ethernet]\r\nEthIP01=167772167\r\nbWriteIP01=1\r\n"), "-", 1},
        {"v4 interface 1", Head("4.00", both + "[RemoteCtrl]\r\nRemoPort=7\r\nRemoHWInf=1\r\n"), kIp1, 7},
        {"v4 interface 2 unusable", Head("4.00", "[Ethernet]\r\nEthIP=3232235777\r\nbWriteIP=1\r\n[RemoteCtrl]\r\nRemoHWInf=2\r\n"), "-", 1},
        {"v4 interface 0, only port 2", Head("4.00", "[Ethernet]\r\nEthIP01=167772167\r\nbWriteIP01=1\r\n[RemoteCtrl]\r\nREMOHWINF=0\r\n"), kIp2, 1},
        {"v4 interface 3", Head("4.00", both + "[RemoteCtrl]\r\nRemoHWInf=3\r\nRemoPort=70000\r\n"), "-", 4464},
        {"v4 without remote section", Head("4.00", both), "-", 1},
        {"major version without a full stop", Head("4", both + "[RemoteCtrl]\r\nRemoHWInf=2\r\n"), kIp2, 1},
        {"'12.0' is major 122, not 12", Head("12.0", both + "[RemoteCtrl]\r\nRemoHWInf=1\r\n"), "-", 1},
        {"signed address form", Head("3.00", "[Ethernet]\r\nEthIP=-1062731515\r\nbWriteIP=1\r\n"), "192.168.1.5\n", 1},
        {"keys before any section", "EthIP=1\r\n[Application]\r\nVersion=3.0\r\n[END]\r\n", "-", 1},
        {"an unlisted section ends the head", Head("3.00", "[Tag]\r\n[Ethernet]\r\nEthIP=1\r\nbWriteIP=1\r\n"), "-", 1},
        {"no line end at the end", "[Application]\r\nVersion=3.0\r\n[Ethernet]\r\nEthIP=3232235777\r\nbWriteIP=1", "-", 1},
    };
    for (const auto& c : cases) {
        std::string ip = "-";
        uint16_t port = 1;
        // No callback is passed, so none of these cases can ask the user.
        EXPECT_EQ(ReadHmiProjectText(c.text, ip, port), 1) << c.what;
        EXPECT_EQ(ip, c.ip) << c.what;
        EXPECT_EQ(port, c.port) << c.what;
    }
}

TEST(HmiProjectHeader, BlocksAreSteppedOverByCountAndADamagedHeadChangesNothing)
{
    // A block whose bytes look like a section line and a key: only its count may be trusted.
    const std::string trap = "[Ethernet]\r\nEthIP=1\r\nbWriteIP=1\r\nX\r\n"; // 36 bytes
    // Follows the block in each good text. Its address and port come out only if the reader lands
    // exactly on the start of this part after stepping over the block.
    const std::string net = "[Ethernet]\r\nEthIP=3232235777\r\nbWriteIP=1\r\n[RemoteCtrl]\r\nRemoPort=99\r\n";
    const std::string app = "[Application]\r\nVersion=3.00\r\n";
    // The counts use different units. Logo and language sizes are bytes, here 36. A recipe takes
    // two bytes per unit for each group: 18 * 2 * 1 = 36, and with length 0 five groups are still
    // 0 bytes. The macro length includes the four bytes \x02REV, so 36 + 4 = 40, and the next
    // section follows it with no CR LF between.
    const std::string fine[] = {
        app + "CustomerLogoSize=" + std::to_string(trap.size()) + "\r\n" + trap + "\r\n" + net,
        app + "[Multi-Language]\r\nwLanguageNameLen0=" + std::to_string(trap.size()) + "\r\n" + trap + "\r\n" + net,
        app + "[Recipe]\r\nRcpLen=" + std::to_string(trap.size() / 2) + "\r\nRcpGroup=1\r\n" + trap + "\r\n" + net,
        app + "[Recipe32]\r\nRcp32Len=0\r\nRcp32Group=5\r\n\r\n" + net,
        app + "InitialMacroLen=" + std::to_string(trap.size() + 4) + "\r\n\x02REV" + trap + net,
        app + "ClockMacroLen=0\r\n" + net,
    };
    for (const std::string& text : fine) {
        std::string ip = "-";
        uint16_t port = 1;
        EXPECT_EQ(ReadHmiProjectText(text, ip, port), 1) << text;
        EXPECT_EQ(ip, kIp1) << text;
        EXPECT_EQ(port, 99) << text;
    }
    // Each text has a count that is negative or larger than what follows, or a line of 800
    // characters. The large recipe is 2 * 2147483647 * 2147483647 bytes, far beyond 32 bits, and
    // must not wrap round to a small count that would pass.
    const std::string damaged[] = {
        app + "CustomerLogoSize=1000\r\nshort\r\n" + net,
        app + "CustomerLogoSize=-5\r\n" + net,
        app + "BackgroundMacroLen=2\r\n" + net,                     // 612 bytes that are not there
        app + "[Recipe]\r\nRcpLen=2147483647\r\nRcpGroup=2147483647\r\n" + net,
        app + "[Recipe]\r\nRcpLen=-4\r\nRcpGroup=2\r\n" + net,
        app + "[Multi-Language]\r\nwLanguageNameLen0=999999\r\n" + net,
        app + std::string(800, 'x') + "\r\n" + net,
        app + net + "[RemoteCtrl]\r\n" + std::string(800, 'x') + "\r\n",
        app + "[Ethernet]\r\n" + std::string(800, 'x') + "\r\n",
    };
    for (const std::string& text : damaged) {
        std::string ip = "-";
        uint16_t port = 1;
        EXPECT_EQ(ReadHmiProjectText(text, ip, port), 0) << text.substr(0, 120);
        // In one of these texts a complete address and port come before the damage, and they too
        // must be dropped. The outputs may therefore be set only once the whole head has been
        // read.
        EXPECT_EQ(ip, "-");
        EXPECT_EQ(port, 1);
    }
}

TEST(HmiProjectHeader, PathChecksAndUnreadableFilesShowNothing)
{
    platform::RecordingUiHooks ui;
    platform::ScopedUiHooks scoped(ui);
    testsupport::TempDir dir;
    // The content is a readable head, but as a bare text file it is refused by ReadHmiProjectInfo.
    testsupport::WriteFile(dir / "plain.qzm", "[Application]\r\nVersion=3.0\r\n");
    std::string ip = "-";
    uint16_t port = 1;
    const std::filesystem::path longPath = std::filesystem::path("/") / std::string(258, 'a'); // 259 characters
    const std::filesystem::path tooLong = std::filesystem::path("/") / std::string(259, 'a');  // 260 characters
    EXPECT_EQ(ReadHmiProjectInfo("", ip, port), 0);
    EXPECT_EQ(ReadHmiProjectInfo(tooLong, ip, port), 0);
    EXPECT_EQ(ReadHmiProjectInfo(longPath, ip, port), 0); // missing, but checked past the length rule
    EXPECT_EQ(ReadHmiProjectInfo(dir / "plain.qzm", ip, port), 0);
    // A directory exists as a path but cannot be read as a project, so it fails like a missing
    // file.
    EXPECT_EQ(ReadHmiProjectInfo(dir.path(), ip, port), 0);
    EXPECT_EQ(ip, "-");
    EXPECT_EQ(port, 1);
    // Failures are reported by the return value alone, which leaves any message to the caller. The
    // depth of 0 shows that a wait cursor raised on the way was taken back on the failing paths as
    // well.
    EXPECT_EQ(ui.MessageCount(), 0u);
    EXPECT_EQ(ui.WaitCursorDepth(), 0);
}
