/*
 * Pins down the text and bytes that CHmi writes for its controllers and tag lists. The tests build
 * a node in memory and, except for the last, compare what a writer put into a FileCapture. The tag
 * lists are also read back into a second node, so writer and reader must agree on the record
 * layout.
 */
#include <gtest/gtest.h>

#include "hmi/hmi.h"
#include "tests/hmi/hmi_test_support.h"

using hmitest::Entry;
using hmitest::LE32;
using hmitest::FileCapture;

TEST(HmiSettingsKeys, ControllerLines)
{
    CHmi node;
    FileCapture none;
    // An empty controller list counts as success and leaves the file untouched, whereas the tag
    // writer still puts down its count line.
    EXPECT_EQ(node.WriteControllerSection(none.get()), 1);
    EXPECT_EQ(none.Bytes(), "");

    node.AddController(Entry("Serial Family", "Model S", "COM1", 1, 0, 3));
    CONTROLLERENTRY net = Entry("Net Family", "Model N", "PLC1", 1025, 128);
    // Lies above 0x7FFFFFFF to show that the address is written signed: 3232235781 - 4294967296 =
    // -1062731515. The station 4294967295 below turns into -1 the same way.
    net.PLCIP = 0xC0A80105;
    net.PLCPort = 5002;
    node.AddController(net);
    node.AddController(Entry("Serial Family", "Model S", "COM2", 2, 0, 4294967295u));

    FileCapture file;
    EXPECT_EQ(node.WriteControllerSection(file.get()), 1);
    // Only the entry on port 1025 with interface 128 gets PLCIP and PLCPort lines; the two serial
    // entries end at CommOptEnable.
    EXPECT_EQ(file.Bytes(),
              "ControllerSection0=Serial Family\r\n"
              "ControllerName0=Model S\r\n"
              "DefPLCStationNr0=3\r\n"
              "CommName0=COM1\r\n"
              "PortNr0=1\r\n"
              "Interface0=0\r\n"
              "CommOptEnable0=0\r\n"
              "ControllerSection1=Net Family\r\n"
              "ControllerName1=Model N\r\n"
              "DefPLCStationNr1=0\r\n"
              "CommName1=PLC1\r\n"
              "PortNr1=1025\r\n"
              "Interface1=128\r\n"
              "CommOptEnable1=0\r\n"
              "PLCIP1=-1062731515\r\n"
              "PLCPort1=5002\r\n"
              "ControllerSection2=Serial Family\r\n"
              "ControllerName2=Model S\r\n"
              "DefPLCStationNr2=-1\r\n"
              "CommName2=COM2\r\n"
              "PortNr2=2\r\n"
              "Interface2=0\r\n"
              "CommOptEnable2=0\r\n");
}

TEST(HmiSettingsKeys, KeyNumbersFollowTheListNotTheStoredIndexes)
{
    // After a free the stored indexes start again; a copy renumbers too. The keys count lines.
    CHmi node;
    node.AddController(Entry("F", "A", "C1", 1, 0));
    node.FreeControllers();
    node.AddController(Entry("F", "B", "C2", 2, 0));
    node.AddController(Entry("F", "C", "C3", 3, 0));
    CHmi copy(node);
    FileCapture file;
    copy.WriteControllerSection(file.get());
    const std::string bytes = file.Bytes();
    EXPECT_NE(bytes.find("ControllerName0=B\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("ControllerName1=C\r\n"), std::string::npos);
    EXPECT_EQ(bytes.find("ControllerName2"), std::string::npos);
}

TEST(HmiSettingsKeys, TagLinkLines)
{
    CHmi node;
    FileCapture none;
    EXPECT_EQ(node.WriteTagLinks(none.get()), 1);
    EXPECT_EQ(none.Bytes(), "TagLinkCount=0\r\n");

    TAGITEM tag;
    tag.name = "abc";
    tag.address = "";
    tag.comment = "12345";
    tag.flag = 0;
    // Add has to copy the record, since the same object is changed and added again below. Both
    // GetNewVerTagItem calls must reach one list, or the count would not be 2.
    node.GetNewVerTagItem()->Add(tag);
    tag.name = "Run";
    tag.address = "$1";
    tag.comment = "";
    tag.flag = 1;
    node.GetNewVerTagItem()->Add(tag);
    node.AddTagItem("PLC1", std::make_unique<CTagItem>()); // a list without records

    FileCapture file;
    EXPECT_EQ(node.WriteTagLinks(file.get()), 1);
    // The size includes the line end after each record: 4+3+4+0+4+5+4+2 = 26 for abc and
    // 4+3+4+2+4+0+4+2 = 23 for Run, together 49.
    EXPECT_EQ(file.Bytes(), "TagLinkCount=2\r\n"
                            "TagLinkSize=49\r\n" +
                                LE32(3) + "abc" + LE32(0) + LE32(5) + "12345" + LE32(0) + "\r\n" +
                                LE32(3) + "Run" + LE32(2) + "$1" + LE32(0) + LE32(1) + "\r\n" +
                                "TagLinkSize=0\r\n");

    // What the writer put down reads back as the same list.
    const std::string bytes = file.Bytes();
    // Adding 16 skips the size line with its line end, so the cursor starts on the first length
    // field.
    const size_t start = bytes.find("TagLinkSize=49\r\n") + 16;
    TextCursor cursor(bytes, start);
    CHmi reader;
    reader.ReadTagLinkBlock(cursor, 49);
    EXPECT_EQ(cursor.Rest(), "TagLinkSize=0\r\n");
    ASSERT_EQ(reader.GetTagItem(0)->GetCount(), 2);
    EXPECT_EQ(reader.GetTagItem(0)->GetAt(0)->comment, "12345");
    EXPECT_EQ(reader.GetTagItem(0)->GetAt(1)->address, "$1");
}

TEST(HmiSettingsKeys, WriteFailuresAreReported)
{
    CHmi node;
    node.AddController(Entry("F", "A", "C1", 1, 0));
    node.GetNewVerTagItem();
    // stdio refuses writes to a stream opened for reading, which both writers must report as 0.
    std::FILE* readOnly = std::fopen("/dev/null", "r");
    ASSERT_NE(readOnly, nullptr);
    EXPECT_EQ(node.WriteControllerSection(readOnly), 0);
    EXPECT_EQ(node.WriteTagLinks(readOnly), 0);
    std::fclose(readOnly);
}
