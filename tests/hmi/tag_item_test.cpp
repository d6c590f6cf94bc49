/*
 * Tests the tag lists of a node: lookups, the serialised record, the map of lists, the two readers
 * that fill a list from project text, and the resolving of tag addresses. Both readers advance a
 * TextCursor, and its final position is checked because the caller reads on from there. Controller
 * addresses come in an older form such as 2#5@D100 and in the tag form {PLC2}5@D100; internal ones
 * start with a dollar sign. Most lists are compared through Summary, which turns them into one
 * line of text.
 */
#include <gtest/gtest.h>

#include "hmi/hmi.h"
#include "core/text_cursor.h"
#include "tests/hmi/hmi_test_support.h"

using hmitest::Entry;
using hmitest::LE32;

namespace {

TAGITEM Tag(const std::string& name, const std::string& address, const std::string& comment = "", int32_t flag = 1)
{
    TAGITEM tag;
    tag.name = name;
    tag.address = address;
    tag.comment = comment;
    tag.flag = flag;
    return tag;
}

// One fixed 564-byte record as the older project readers hand it in.
std::string FixedRecord(const std::string& name, const std::string& address, const std::string& comment)
{
    // Name at 0 (257 bytes), address at 257 (48), comment at 305 (255) and four more bytes at 560
    // add up to 564. A text as long as its field or longer fills it completely and leaves no
    // terminating zero.
    std::string record(564, '\0');
    record.replace(0, std::min<size_t>(name.size(), 257), name.substr(0, 257));
    record.replace(257, std::min<size_t>(address.size(), 48), address.substr(0, 48));
    record.replace(305, std::min<size_t>(comment.size(), 255), comment.substr(0, 255));
    record.replace(560, 4, "\xAA\xBB\xCC\xDD"); // not used by the reader
    return record;
}

// Writes each tag as name|address|comment|flag; in list order, so one string comparison covers
// content, order and count.
std::string Summary(const CTagItem& list)
{
    std::string out;
    for (int i = 0; i < list.GetCount(); ++i) {
        const TAGITEM* t = list.GetAt(i);
        out += t->name + "|" + t->address + "|" + t->comment + "|" + std::to_string(t->flag) + ";";
    }
    return out;
}

} // namespace

TEST(TagItem, ListLookups)
{
    CTagItem list;
    list.Add(Tag("Motor_On", "$100.1", "start", 0));
    list.Add(Tag("Long", std::string(60, 'A')));
    list.Add(Tag("motor_on", "$9"));
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetAt(3), nullptr);
    EXPECT_EQ(list.GetAt(-1), nullptr);

    TAGITEM found;
    ASSERT_EQ(list.Lookup("MOTOR_ON", found), 1); // the first of any case
    EXPECT_EQ(found.address, "$100.1");
    EXPECT_EQ(found.comment, "start");
    EXPECT_EQ(found.flag, 0);
    // The whole name has to match; the beginning of Motor_On is not enough.
    EXPECT_EQ(list.Lookup("Motor", found), 0);

    std::string address;
    // FindAddress cuts the address to 47 characters, while FindAddressString gives all 60. For an
    // unknown name the result is -1, where Lookup gives 0.
    EXPECT_EQ(list.FindAddress("long", address), 1);
    EXPECT_EQ(address, std::string(47, 'A'));
    EXPECT_EQ(list.FindAddressString("long", address), 1);
    EXPECT_EQ(address.size(), 60u);
    EXPECT_EQ(list.FindAddress("none", address), -1);

    EXPECT_EQ(list.GetItem(2, found), 1);
    EXPECT_EQ(found.address, "$9");
    EXPECT_EQ(list.GetItem(5, found), 0);

    // Appending to itself copies what was there once.
    list.AppendTo(list);
    // 3 tags become 6. A loop that ran up to the live count would never reach the end of a list
    // growing under it.
    EXPECT_EQ(list.GetCount(), 6);
    found.Reset();
    EXPECT_EQ(found.name + found.address + found.comment, "");
    // Reset puts the flag back to 1, not to 0.
    EXPECT_EQ(found.flag, 1);
}

TEST(TagItem, SerialisedForm)
{
    CTagItem list;
    list.Add(Tag("Pump1", "$100.05", ""));
    // The 18 are three text lengths and the flag, 4 bytes each, plus the closing CR LF.
    EXPECT_EQ(list.GetSerializedSize(), 30u); // 5 + 7 + 0 + 18
    list.Add(Tag("abc", "", "12345", 7));
    // The argument is a number of records, not an index: the first record alone takes 30 bytes.
    // The second takes 3 + 0 + 5 + 18 = 26, which gives 56 for both.
    EXPECT_EQ(list.GetSerializedSize(1), 30u);
    EXPECT_EQ(list.GetSerializedSize(), 56u);
    EXPECT_EQ(CTagItem::SerializeRecord(*list.GetAt(1)),
              LE32(3) + "abc" + LE32(0) + LE32(5) + "12345" + LE32(7) + "\r\n");
}

TEST(TagItem, NodeTagMap)
{
    CHmi node;
    node.AddController(Entry("S", "M", "PLC1", 1, 0));
    // Adding a controller does not create a list.
    EXPECT_EQ(node.GetTagItem(0), nullptr);

    // Only controller lists: no project list is made.
    ASSERT_EQ(node.AddTagItem("PLC1", std::make_unique<CTagItem>()), 1);
    EXPECT_EQ(node.AddTagItem("PLC2", nullptr), 0);
    EXPECT_EQ(node.GetNewVerTagItem(), nullptr);
    // Index 0 stands for the project list, so the list of controller n is found at n + 1.
    EXPECT_NE(node.GetTagItem(1), nullptr); // controller 0's CommName
    EXPECT_EQ(node.GetTagItem(2), nullptr);

    node.DeleteTagItems();
    EXPECT_EQ(node.GetTagItemCount(), 0);
    CTagItem* project = node.GetNewVerTagItem(); // an empty map makes it
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(node.GetTagItem(0), project);
    EXPECT_EQ(node.GetTagItemCount(), 1);

    project->Add(Tag("A", "$1"));
    CHmi other;
    other.GetNewVerTagItem()->Add(Tag("Old", "$2"));
    other.AddTagItem("X", std::make_unique<CTagItem>());
    EXPECT_TRUE(node.CopyTagsTo(other));
    // Copying replaces what the target had: both the tag Old and the list X are gone.
    EXPECT_EQ(other.GetTagItemCount(), 1);
    EXPECT_EQ(Summary(*other.GetNewVerTagItem()), "A|$1||1;");
    // The target gets a list of its own, so later changes to one node's tags do not show in the
    // other.
    EXPECT_NE(other.GetNewVerTagItem(), project);
}

TEST(TagItem, ReadFixedRecords)
{
    CHmi node;
    const std::string text = FixedRecord("Run", "$100.1", "runs") + FixedRecord("Bad", "$M2000", "") +
                             FixedRecord("Remote", "D100", "plc") +
                             FixedRecord(std::string(300, 'n'), std::string(60, 'a'), "") + std::string(100, 'x');
    TextCursor cursor(text);
    node.ReadTagLinks(cursor, 9, false); // more than the text holds: whole records only
    // Stops after four records, 2256 bytes, and leaves the 100 trailing bytes unread.
    EXPECT_EQ(cursor.Position(), 4 * 564u);
    const CTagItem* list = node.GetTagItem(0);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetCount(), 4);
    // A valid internal address clears the new-record flag.
    EXPECT_EQ(Summary(*list).substr(0, 50), "Run|$100.1|runs|0;Bad|$M2000||1;Remote|D100|plc|1;");
    EXPECT_EQ(list->GetAt(3)->name.size(), 257u); // no terminator: the field's width
    EXPECT_EQ(list->GetAt(3)->address.size(), 48u);
}

TEST(TagItem, ReadFixedRecordsConvertsOlderPlcAddresses)
{
    CHmi node;
    // The final 3 is the station that T3 and T5 fall back to, as their addresses name none.
    node.AddController(Entry("S", "Model A", "PLC1", 1, 0, 3));
    node.AddController(Entry("S", "Model B", "PLC2", 2, 0));
    node.AddController(Entry("S", "Model C", "NET1", 1025, 128));
    node.SetTagLinkList({"Internal Memory", "PLC1", "PLC2", "NET1"});

    // The first list read keeps its addresses.
    std::string text = FixedRecord("T1", "2#5@D100", "");
    TextCursor first(text);
    // T1 and T2 carry the same address, so only the earlier read on this node can make their
    // results differ. Both reads add to the same list, which is why T1 heads the summary.
    node.ReadTagLinks(first, 1, true);
    // From the second on, older PLC addresses take the tag form.
    text = FixedRecord("T2", "2#5@D100", "") + FixedRecord("T3", "D100", "") + FixedRecord("T4", "$5", "") +
           FixedRecord("T5", "7#D9", "") + FixedRecord("T6", "0:0#4@D-1", "") + FixedRecord("T7", "T1", "");
    TextCursor second(text);
    node.ReadTagLinks(second, 6, true);
    // In 2#5@D100 the 2 selects the controller on port 2, PLC2, and the 5 is the station. T6 has
    // the longer prefix 0:0# and goes to NET1 with station 4. Converted addresses keep the flag 1;
    // only the internal $5 clears it.
    EXPECT_EQ(Summary(*node.GetTagItem(0)),
              "T1|2#5@D100||1;"
              "T2|{PLC2}5@D100||1;"
              "T3|{PLC1}3@D100||1;" // no driver claims it: controller 1, its default station
              "T4|$5||0;"
              "T5|{PLC1}3@D9||1;"   // a port outside 1-3 counts as 1
              "T6|{NET1}4@D-1||1;"
              "T7|T1||1;");         // a tag name stays
}

TEST(TagItem, ReadLengthPrefixedBlock)
{
    CTagItem written;
    written.Add(Tag("Run", "$100.1", "runs", 0));
    // Longer than the reader keeps, but written in full. The reader must still skip all 600 bytes,
    // or the third record would be read from the wrong place; its flag 9 is checked for that.
    written.Add(Tag(std::string(600, 'n'), "{PLC1}1@D5", "", 1));
    // A record with three empty texts is valid, takes 18 bytes and must not be dropped.
    written.Add(Tag("", "", "", 9));
    std::string block;
    for (int i = 0; i < written.GetCount(); ++i)
        block += CTagItem::SerializeRecord(*written.GetAt(i));
    ASSERT_EQ(block.size(), written.GetSerializedSize());

    CHmi node;
    const std::string text = block + "Next=1\r\n";
    TextCursor cursor(text);
    node.ReadTagLinkBlock(cursor, block.size());
    EXPECT_EQ(cursor.Rest(), "Next=1\r\n");
    const CTagItem* list = node.GetTagItem(0);
    ASSERT_EQ(list->GetCount(), 3);
    EXPECT_EQ(list->GetAt(1)->name, std::string(511, 'n')); // each text kept to 511 bytes
    EXPECT_EQ(Summary(*list).substr(0, 20), "Run|$100.1|runs|0;nn");
    EXPECT_EQ(list->GetAt(2)->flag, 9);

    // A record whose length runs past the block ends the reading; what came before stays.
    CHmi damaged;
    // The second record announces a name of 1000 bytes, but only 3 follow.
    const std::string broken = CTagItem::SerializeRecord(Tag("A", "$1", "")) + LE32(1000) + "xyz";
    TextCursor cursor2(broken);
    damaged.ReadTagLinkBlock(cursor2, broken.size() + 50); // a size larger than the text
    // The cursor goes to the end even though the last record was given up, and the excessive size
    // is limited to the text there is.
    EXPECT_TRUE(cursor2.AtEnd());
    EXPECT_EQ(Summary(*damaged.GetTagItem(0)), "A|$1||1;");

    // A block cut inside a record keeps the whole ones.
    CHmi cut;
    TextCursor cursor3(text);
    // Three bytes short, the last record lacks its CR LF and one byte of its flag, so it is
    // dropped. The cursor still moves by the full size given.
    cut.ReadTagLinkBlock(cursor3, block.size() - 3);
    EXPECT_EQ(cut.GetTagItem(0)->GetCount(), 2);
    EXPECT_EQ(cursor3.Position(), block.size() - 3);
}

TEST(TagItem, TagAddressForms)
{
    CHmi node;
    // The controller is named in lower case while the tags say {PLC1}, so the matching has to
    // ignore case.
    node.AddController(Entry("S", "Model", "plc1", 1, 0));
    node.GetNewVerTagItem()->Add(Tag("Speed", "{PLC1}4@D-5"));
    node.GetNewVerTagItem()->Add(Tag("Level", "$M3"));

    // A dash in out means that the call must leave the output untouched. The failing texts have a
    // station of four digits, with a letter or missing, an unknown controller, no @ sign, or
    // neither braces nor a known tag name. A tag name gives its stored address without the
    // controller part, and an internal address passes unchanged.
    struct Case {
        const char* text;
        int result;
        const char* out;
    } resolve[] = {
        {"{PLC1}12@D100", 1, "12@D100"},
        {"{PLC1}1234@D100", 0, "-"},
        {"{PLC1}1a@D100", 0, "-"},
        {"{PLC1}@D100", 0, "-"},
        {"{PLC9}1@D100", 0, "-"},
        {"{PLC1}1D100", 0, "-"},
        {"D100", 0, "-"},
        {"speed", 1, "4@D-5"},
        {"Level", 1, "$M3"},
        {"$100", 1, "$100"},
    };
    for (const auto& c : resolve) {
        std::string out = "-";
        EXPECT_EQ(node.ResolveTagAddress(c.text, &out), c.result) << c.text;
        EXPECT_EQ(out, c.out) << c.text;
    }
    // The output may be null when only the validity of the address is of interest.
    EXPECT_EQ(node.ResolveTagAddress("{PLC1}1@D1", nullptr), 1);

    std::string comm, device;
    int station = 0;
    EXPECT_EQ(node.SplitTagAddress("{PLC1}7@D-100", comm, station, device), 1);
    EXPECT_EQ(comm + "|" + std::to_string(station) + "|" + device, "PLC1|7|D-100");
    EXPECT_EQ(node.SplitTagAddress("Speed", comm, station, device), 1);
    EXPECT_EQ(comm + "|" + std::to_string(station) + "|" + device, "PLC1|4|D-5");
    EXPECT_EQ(node.SplitTagAddress("{PLC1}D5", comm, station, device), 0);
    // A failed split still gives the controller if its braces could be read, with station -1 and
    // an empty device. Nothing is left of the values from the call before.
    EXPECT_EQ(comm + "|" + std::to_string(station) + "|" + device, "PLC1|-1|");
    EXPECT_EQ(node.SplitTagAddress("#{PLC1}1@D5", comm, station, device), 0);
    // Here the text does not start with the brace, so the controller name is empty as well.
    EXPECT_EQ(comm + "|" + std::to_string(station) + "|" + device, "|-1|");
    // An internal address has no controller or station to split off, even when reached through a
    // tag name.
    EXPECT_EQ(node.SplitTagAddress("$M3", comm, station, device), 0);
    EXPECT_EQ(node.SplitTagAddress("PLC1}1@D5", comm, station, device), 0);

    // The stale entry shows that the names are replaced and not added to.
    std::vector<std::string> names{"stale"};
    // Belongs to a controller that this node does not have, so it must appear in neither of the
    // lists below.
    node.GetNewVerTagItem()->Add(Tag("Other", "{PLC2}1@D5"));
    EXPECT_EQ(node.GetTagNames("Internal memory", names), 1);
    EXPECT_EQ(names, std::vector<std::string>{"Level"});
    EXPECT_EQ(node.GetTagNames("plc1", names), 1);
    EXPECT_EQ(names, std::vector<std::string>{"Speed"});
    // Finding nothing gives 0 and also empties the names of the call before.
    EXPECT_EQ(node.GetTagNames("PLC3", names), 0);
    EXPECT_TRUE(names.empty());
    CHmi empty;
    EXPECT_EQ(empty.GetTagNames("Internal Memory", names), 0);
}
