// The sheet bridge's workbook engine: round trips, what it keeps of a template, and refusing
// damaged or hostile packages within bounded memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "bridges/sheetbridge/workbook.h"
#include "bridges/sheetbridge/zip_archive.h"
#include "tests/linkages/excel/xl_test_support.h"
#include "tests/support/test_support.h"

using namespace sheetbridge;
namespace fs = std::filesystem;

namespace {

const fs::path kTemplate = fs::path(TELVIUM_FIXTURE_DIR) / "workbook_template_chart.xlsx";

std::map<std::string, std::string> Parts(const fs::path& path)
{
    ZipEntries entries;
    std::string error;
    EXPECT_TRUE(ReadZip(path, ZipLimits{}, entries, error)) << error;
    return {entries.begin(), entries.end()};
}

std::unique_ptr<Workbook> MustLoad(const fs::path& path)
{
    std::string error;
    auto book = Workbook::Load(path, error);
    EXPECT_TRUE(book) << error;
    return book;
}

fs::path WriteParts(const fs::path& path, const std::map<std::string, std::string>& parts)
{
    ZipEntries entries(parts.begin(), parts.end());
    std::string error;
    EXPECT_TRUE(WriteZip(path, entries, error)) << error;
    return path;
}

// The template's parts with one text replaced in one part.
std::map<std::string, std::string> Changed(std::map<std::string, std::string> parts, const std::string& part,
                                           const std::string& from, const std::string& to)
{
    std::string& bytes = parts.at(part);
    const size_t at = bytes.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        bytes.replace(at, from.size(), to);
    return parts;
}

std::string XmlEscaped(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '"' ? "&quot;" : c == '\'' ? "&apos;" : std::string(1, c);
    return out;
}

std::vector<std::string> ReadReferences(const fs::path& path) { return xltest::RunReader(TELVIUM_READ_REFERENCES, path); }

} // namespace

TEST(SheetBridgeWorkbook, RoundTripOfCellsSheetsCommentsAndColours)
{
    testsupport::TempDir dir;
    std::string error;
    auto book = Workbook::Create("Log", error);
    ASSERT_TRUE(book) << error;
    Sheet& log = *book->SheetAt(1);
    book->SetCellText(log, 1, 1, "HMI1:W[UNSIGNED%5.0|D100]");
    book->SetCellText(log, 2, 1, "12.50");
    book->SetCellText(log, 3, 1, "-7");
    book->SetCellText(log, 4, 1, "0x1A");              // not a number in the C locale's notation
    book->SetCellText(log, 5, 1, "a<b & \"c\"\x01\x1f\tend");
    book->SetCellText(log, 6, 1, "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC");
    book->SetCellText(log, 7, 1, "bad\xFF\xC3(utf8");
    book->SetComment(log, 256, 1, "#1");
    book->SetFillColour(log, Rect{1, 1, 2, 1}, 0x0000FF);  // red
    book->SetFontColour(log, Rect{2, 1, 2, 1}, 0xFF0000);  // blue
    EXPECT_EQ(book->CopySheet(1), 2);
    EXPECT_TRUE(book->RenameSheet(2, "Log 2"));
    EXPECT_FALSE(book->RenameSheet(2, "log"));          // taken, in any case
    EXPECT_FALSE(book->RenameSheet(2, "a/b"));
    EXPECT_FALSE(book->RenameSheet(2, std::string(32, 'x')));
    book->SetCellText(*book->SheetAt(2), 1, 2, "3e2");
    book->SheetAt(2)->isProtected = true;
    book->SetActiveIndex(2);
    ASSERT_TRUE(book->Save(dir / "out.xlsx", error)) << error;

    auto back = MustLoad(dir / "out.xlsx");
    ASSERT_TRUE(back);
    ASSERT_EQ(back->SheetCount(), 2);
    EXPECT_EQ(back->ActiveIndex(), 2);
    Sheet& first = *back->SheetAt(1);
    EXPECT_EQ(first.name, "Log");
    EXPECT_EQ(back->CellText(first, 1, 1), "HMI1:W[UNSIGNED%5.0|D100]");
    EXPECT_EQ(first.cells.at(CellKey(2, 1)).kind, CellKind::Number);
    EXPECT_EQ(back->CellText(first, 2, 1), "12.5");
    EXPECT_EQ(back->CellText(first, 3, 1), "-7");
    EXPECT_EQ(first.cells.at(CellKey(4, 1)).kind, CellKind::Text);
    EXPECT_EQ(back->CellText(first, 5, 1), "a<b & \"c\"\tend");
    EXPECT_EQ(back->CellText(first, 6, 1), "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC");
    EXPECT_EQ(back->CellText(first, 7, 1), "bad(utf8");
    EXPECT_EQ(first.comments.at(CellKey(256, 1)).text, "#1");
    EXPECT_NE(first.cells.at(CellKey(1, 1)).style, 0u);
    EXPECT_NE(first.cells.at(CellKey(2, 1)).style, first.cells.at(CellKey(1, 1)).style);
    EXPECT_FALSE(first.isProtected);
    Sheet& second = *back->SheetAt(2);
    EXPECT_EQ(second.name, "Log 2");
    EXPECT_TRUE(second.isProtected);
    EXPECT_EQ(back->CellText(second, 1, 1), "HMI1:W[UNSIGNED%5.0|D100]");
    EXPECT_EQ(back->CellText(second, 1, 2), "300");
    EXPECT_EQ(second.comments.at(CellKey(256, 1)).text, "#1");
    Rect used = back->UsedRange(second);
    EXPECT_EQ(used.left, 1);
    EXPECT_EQ(used.top, 1);
    EXPECT_EQ(used.right, 7);
    EXPECT_EQ(used.bottom, 2);

    auto styles = Parts(dir / "out.xlsx").at("xl/styles.xml");
    EXPECT_NE(styles.find("FFFF0000"), std::string::npos);  // red fill as ARGB
    EXPECT_NE(styles.find("FF0000FF"), std::string::npos);  // blue font
}

TEST(SheetBridgeWorkbook, TemplateKeepsWhatItDoesNotModelByteForByte)
{
    testsupport::TempDir dir;
    auto book = MustLoad(kTemplate);
    ASSERT_TRUE(book);
    ASSERT_EQ(book->SheetCount(), 3);
    Sheet& data = *book->SheetAt(1);
    EXPECT_EQ(book->CellText(data, 1, 2), "Pump & Valve");
    EXPECT_EQ(book->CellText(data, 1, 3), "Rich text");
    EXPECT_EQ(book->CellText(data, 2, 3), "TRUE");
    EXPECT_EQ(book->CellText(data, 3, 2), "25");
    EXPECT_EQ(data.comments.at(CellKey(1, 1)).text, "#1");
    EXPECT_EQ(data.selection.right, 3);
    EXPECT_TRUE(book->SheetAt(2)->isProtected);
    EXPECT_EQ(book->SheetAt(3)->state, "hidden");

    book->SetCellText(data, 2, 4, "42");
    book->SetCellText(data, 1, 2, "Pump");
    std::string error;
    ASSERT_TRUE(book->Save(dir / "t.xlsx", error)) << error;

    auto before = Parts(kTemplate);
    auto after = Parts(dir / "t.xlsx");
    for (const char* part : {"xl/drawings/drawing1.xml", "xl/drawings/_rels/drawing1.xml.rels", "xl/charts/chart1.xml",
                             "xl/styles.xml", "xl/sharedStrings.xml"})
        EXPECT_EQ(after.at(part), before.at(part)) << part;
    EXPECT_FALSE(after.count("xl/calcChain.xml"));
    EXPECT_EQ(after.at("[Content_Types].xml").find("calcChain"), std::string::npos);
    const std::string& sheet = after.at("xl/worksheets/sheet1.xml");
    for (const char* kept : {"<drawing r:id=\"rId1\"/>", "<mergeCell ref=\"A5:B5\"/>", "<col min=\"1\" max=\"1\" width=\"24\"",
                             "<f>B2*2</f><v>25</v>", "<row r=\"6\" ht=\"40\" customHeight=\"1\"/>", "<c r=\"B2\" s=\"2\"><v>12.5</v>"})
        EXPECT_NE(sheet.find(kept), std::string::npos) << kept;
    EXPECT_NE(after.at("xl/worksheets/_rels/sheet1.xml.rels").find("../drawings/drawing1.xml"), std::string::npos);

    auto back = MustLoad(dir / "t.xlsx");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->CellText(*back->SheetAt(1), 2, 4), "42");
    EXPECT_EQ(back->CellText(*back->SheetAt(1), 1, 2), "Pump");
    EXPECT_EQ(back->SheetAt(1)->comments.at(CellKey(1, 1)).text, "#1");
    EXPECT_EQ(back->SheetAt(1)->comments.at(CellKey(1, 1)).author, "Engineer");
    EXPECT_TRUE(back->SheetAt(2)->isProtected);
    EXPECT_EQ(back->SheetAt(3)->state, "hidden");
}

TEST(SheetBridgeWorkbook, CopyLeavesTheSourcesDrawingAndDeleteFollowsSheetNames)
{
    testsupport::TempDir dir;
    auto book = MustLoad(kTemplate);
    ASSERT_TRUE(book);
    EXPECT_EQ(book->CopySheet(1), 4);
    EXPECT_EQ(book->SheetAt(4)->name, "Data (2)");
    EXPECT_EQ(book->CopySheet(1), 5);
    EXPECT_EQ(book->SheetAt(5)->name, "Data (3)");
    EXPECT_TRUE(book->DeleteSheet(2));  // "Summary", whose local name goes with it
    EXPECT_TRUE(book->DeleteSheet(4));
    std::string error;
    ASSERT_TRUE(book->Save(dir / "c.xlsx", error)) << error;
    auto parts = Parts(dir / "c.xlsx");
    EXPECT_EQ(parts.at("xl/workbook.xml").find("Summary"), std::string::npos);
    EXPECT_EQ(parts.at("xl/workbook.xml").find("Summary!"), std::string::npos);
    auto back = MustLoad(dir / "c.xlsx");
    ASSERT_TRUE(back);
    ASSERT_EQ(back->SheetCount(), 3);
    EXPECT_EQ(back->SheetAt(3)->name, "Data (2)");
    EXPECT_EQ(back->CellText(*back->SheetAt(3), 3, 2), "25");
    EXPECT_EQ(back->SheetAt(3)->comments.at(CellKey(1, 1)).text, "#1");
    // Only the source sheet points at the chart.
    int drawingRefs = 0;
    for (const auto& [name, bytes] : parts)
        if (name.find("worksheets/_rels/") != std::string::npos && bytes.find("drawing1.xml") != std::string::npos)
            ++drawingRefs;
    EXPECT_EQ(drawingRefs, 1);

    while (back->SheetCount() > 1)
        back->DeleteSheet(1);
    EXPECT_FALSE(back->DeleteSheet(1));  // a workbook keeps one sheet
}

TEST(SheetBridgeWorkbook, ClearKeepsFormatsAndColoursOfATemplateCell)
{
    auto book = MustLoad(kTemplate);
    ASSERT_TRUE(book);
    Sheet& data = *book->SheetAt(1);
    book->SetFillColour(data, Rect{2, 2, 2, 2}, 0x00FF00);
    uint32_t style = data.cells.at(CellKey(2, 2)).style;
    EXPECT_GT(style, 2u);
    book->ClearRange(data, Rect{1, 2, 3, 3});
    EXPECT_EQ(book->CellText(data, 2, 2), "");
    EXPECT_EQ(data.cells.at(CellKey(2, 2)).style, style);
    EXPECT_FALSE(data.cells.count(CellKey(1, 2)));
    EXPECT_EQ(book->CellText(data, 1, 1), "Name");
    // A colour over more cells than a workbook may hold is refused whole.
    EXPECT_FALSE(book->SetFillColour(data, Rect{1, 1, kMaxColumns, 1000}, 0));
}

TEST(SheetBridgeWorkbook, RefusesBinaryWorkbooksAndDamagedPackages)
{
    std::string error;
    EXPECT_FALSE(Workbook::Load(fs::path(TELVIUM_FIXTURE_DIR) / "workbook_legacy.xls", error));
    EXPECT_NE(error.find("binary"), std::string::npos) << error;

    testsupport::TempDir dir;
    const std::string good = testsupport::ReadFile(kTemplate);
    // Cut and scrambled copies: every one either loads or is refused, never more.
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; i < 120; ++i) {
        std::string bytes = good;
        if (i % 3 == 0) {
            bytes.resize(next() % bytes.size());
        } else {
            for (int k = 0; k < 1 + i % 7; ++k)
                bytes[next() % bytes.size()] = static_cast<char>(next());
        }
        testsupport::WriteFile(dir / "damaged.xlsx", bytes);
        auto book = Workbook::Load(dir / "damaged.xlsx", error);
        if (book) {
            EXPECT_GE(book->SheetCount(), 1);
        }
    }
    testsupport::WriteFile(dir / "empty.xlsx", "");
    EXPECT_FALSE(Workbook::Load(dir / "empty.xlsx", error));
    EXPECT_FALSE(Workbook::Load(dir / "missing.xlsx", error));
    EXPECT_FALSE(Workbook::Load(dir.path(), error));
    ASSERT_EQ(mkfifo((dir / "pipe.xlsx").c_str(), 0600), 0);
    EXPECT_FALSE(Workbook::Load(dir / "pipe.xlsx", error));  // refused, not waited on
}

TEST(SheetBridgeWorkbook, HostileArchivesFailWithinTheirLimits)
{
    testsupport::TempDir dir;
    std::string error;
    auto parts = Parts(kTemplate);
    auto write = [&](const std::string& name, const std::map<std::string, std::string>& content) {
        ZipEntries entries(content.begin(), content.end());
        EXPECT_TRUE(WriteZip(dir / name, entries, error)) << error;
        return dir / name;
    };

    // Names that leave the package.
    for (const char* evil : {"../evil.xml", "/abs.xml", "xl/../../evil.xml", "xl\\win.xml"}) {
        auto bad = parts;
        bad[evil] = "x";
        EXPECT_FALSE(Workbook::Load(write("names.xlsx", bad), error)) << evil;
    }
    // Too many entries.
    {
        auto many = parts;
        for (int i = 0; i < 10001; ++i)
            many["xl/media/m" + std::to_string(i)] = "";
        EXPECT_FALSE(Workbook::Load(write("many.xlsx", many), error));
    }
    // One part inflating past its limit (a compression bomb).
    {
        auto bomb = parts;
        bomb["xl/media/bomb.bin"] = std::string((64u << 20) + 1, '\0');
        EXPECT_FALSE(Workbook::Load(write("bomb.xlsx", bomb), error));
        EXPECT_NE(error.find("too large"), std::string::npos) << error;
    }
    // A part that inflates to more than its directory entry says.
    {
        auto lying = parts;
        lying["xl/media/lie.bin"] = std::string(4000, 'a');
        fs::path file = write("lying.xlsx", lying);
        std::string bytes = testsupport::ReadFile(file);
        const std::string name = "xl/media/lie.bin";
        for (const char* signature : {"PK\x03\x04", "PK\x01\x02"}) {
            for (size_t at = bytes.find(signature); at != std::string::npos; at = bytes.find(signature, at + 4)) {
                bool central = signature[2] == '\x01';
                size_t nameAt = at + (central ? 46 : 30);
                if (bytes.compare(nameAt, name.size(), name) == 0) {
                    size_t sizeAt = at + (central ? 24 : 22);
                    const char small[4] = {10, 0, 0, 0};
                    bytes.replace(sizeAt, 4, small, 4);
                }
            }
        }
        testsupport::WriteFile(file, bytes);
        EXPECT_FALSE(Workbook::Load(file, error));
    }
    // Cells past the sheet's limits, and a sheet whose part is missing.
    for (const char* cells : {"<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>", "<row r=\"1048577\"/>",
                              "<row r=\"2\"><c r=\"A2\"><v>not a number</v></c></row>"}) {
        auto huge = parts;
        std::string& sheet = huge["xl/worksheets/sheet3.xml"];
        sheet.replace(sheet.find("<sheetData/>"), 12, std::string("<sheetData>") + cells + "</sheetData>");
        EXPECT_FALSE(Workbook::Load(write("huge.xlsx", huge), error)) << cells;
    }
    // Deep nesting inside a sheet loads, copies and saves without running out of stack.
    {
        auto deep = parts;
        std::string& sheet = deep["xl/worksheets/sheet3.xml"];
        std::string nest;
        for (int i = 0; i < 200000; ++i)
            nest += "<n>";
        for (int i = 0; i < 200000; ++i)
            nest += "</n>";
        sheet.replace(sheet.find("<sheetData/>"), 12, "<sheetData/><extLst><ext uri=\"x\">" + nest + "</ext></extLst>");
        auto book = Workbook::Load(write("deep.xlsx", deep), error);
        ASSERT_TRUE(book) << error;
        EXPECT_EQ(book->CopySheet(3), 4);
        EXPECT_TRUE(book->Save(dir / "deep-out.xlsx", error)) << error;
    }
    {
        auto missing = parts;
        missing.erase("xl/worksheets/sheet2.xml");
        EXPECT_FALSE(Workbook::Load(write("missing.xlsx", missing), error));
        missing = parts;
        missing.erase("xl/workbook.xml");
        EXPECT_FALSE(Workbook::Load(write("nobook.xlsx", missing), error));
    }
}

// The sheet's legacy drawing belongs to its comments when it holds notes only, whether or not
// the sheet has comments yet; a drawing of form controls is kept. Either way a saved workbook
// reads back as it was saved, and saving it again writes the same parts.
TEST(SheetBridgeWorkbook, ALegacyDrawingIsTheCommentsOnlyWhenItHoldsNotesOnly)
{
    testsupport::TempDir dir;
    const auto parts = Parts(kTemplate);
    const std::string vml = "xl/drawings/vmlDrawing1.vml";
    const std::string commentsRel = "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
                                    "2006/relationships/comments\" Target=\"../comments1.xml\"/>";
    const std::string button = "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" "
                               "xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><v:shape id=\"_x0000_s2049\">"
                               "<x:ClientData ObjectType=\"Button\"><x:FmlaMacro>Run</x:FmlaMacro></x:ClientData>"
                               "</v:shape></xml>";
    const struct {
        const char* name;
        bool comments;  // the template's comments relationship stays
        std::string drawing;
        bool kept;      // the drawing comes out as it went in
    } cases[] = {
        {"notes, no comments yet", false, parts.at(vml), false},
        {"form controls beside comments", true, button, true},
    };
    std::string error;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto changed = parts;
        changed[vml] = c.drawing;
        if (!c.comments) {
            std::string& rels = changed["xl/worksheets/_rels/sheet1.xml.rels"];
            ASSERT_NE(rels.find(commentsRel), std::string::npos);
            rels.erase(rels.find(commentsRel), commentsRel.size());
        }
        ZipEntries entries(changed.begin(), changed.end());
        ASSERT_TRUE(WriteZip(dir / "in.xlsx", entries, error)) << error;
        auto book = MustLoad(dir / "in.xlsx");
        ASSERT_TRUE(book);
        book->SetComment(*book->SheetAt(1), 2, 7, "logged");
        ASSERT_TRUE(book->Save(dir / "once.xlsx", error)) << error;
        auto back = MustLoad(dir / "once.xlsx");
        ASSERT_TRUE(back);
        EXPECT_EQ(back->SheetAt(1)->comments.at(CellKey(2, 7)).text, "logged");
        ASSERT_TRUE(back->Save(dir / "twice.xlsx", error)) << error;
        const auto once = Parts(dir / "once.xlsx");
        EXPECT_EQ(once, Parts(dir / "twice.xlsx"));
        EXPECT_EQ(once.at(vml) == c.drawing, c.kept);
        EXPECT_NE(once.at("xl/worksheets/sheet1.xml").find("<legacyDrawing"), std::string::npos);
    }
}

// A template's index of part types whose entry for a part the save writes is damaged (no type
// attribute, or an element that is no override) gets a sound one: the parts a save makes (a
// copied sheet, a sheet's first comments and their drawing) are never left untyped.
TEST(SheetBridgeWorkbook, ASavedPartAlwaysHasItsContentType)
{
    testsupport::TempDir dir;
    auto parts = Parts(kTemplate);
    std::string& types = parts["[Content_Types].xml"];
    types.insert(types.find("</Types>"), "<Override PartName=\"/xl/worksheets/sheet4.xml\" Kind=\"sheet\"/>"
                                         "<Overrqde PartName=\"/xl/comments2.xml\" ContentType=\"application/"
                                         "vnd.openxmlformats-officedocument.spreadsheetml.comments+xml\"/>"
                                         "<Override PartName=\"/xl/drawings/vmlDrawing2.vml\"/>");
    std::string error;
    ZipEntries entries(parts.begin(), parts.end());
    ASSERT_TRUE(WriteZip(dir / "in.xlsx", entries, error)) << error;
    auto book = MustLoad(dir / "in.xlsx");
    ASSERT_TRUE(book);
    ASSERT_EQ(book->CopySheet(1), 4);
    book->SetComment(*book->SheetAt(2), 1, 9, "note");
    ASSERT_TRUE(book->Save(dir / "out.xlsx", error)) << error;

    const auto saved = Parts(dir / "out.xlsx");
    pugi::xml_document index;
    ASSERT_TRUE(index.load_string(saved.at("[Content_Types].xml").c_str()));
    const std::string prefix = "application/vnd.openxmlformats-officedocument.";
    for (const auto& [part, type] : {std::pair{"/xl/worksheets/sheet4.xml", "spreadsheetml.worksheet+xml"},
                                     std::pair{"/xl/comments2.xml", "spreadsheetml.comments+xml"},
                                     std::pair{"/xl/drawings/vmlDrawing2.vml", "vmlDrawing"}}) {
        SCOPED_TRACE(part);
        ASSERT_TRUE(saved.count(std::string(part).substr(1)));
        const pugi::xml_node entry = index.child("Types").find_child_by_attribute("Override", "PartName", part);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry.attribute("ContentType").value(), prefix + type);
    }
}

// The type index names parts without regard to case: an entry that names a part in other case
// stays that part's entry at a save, neither dropped nor joined by a second one.
TEST(SheetBridgeWorkbook, TypeEntriesNamingAPartInOtherCaseAreKept)
{
    testsupport::TempDir dir;
    auto parts = Parts(kTemplate);
    std::string& types = parts["[Content_Types].xml"];
    for (const auto& [from, to] : {std::pair{"\"/xl/sharedStrings.xml\"", "\"/xl/sharedStriNgs.xml\""},
                                   std::pair{"\"/xl/worksheets/sheet1.xml\"", "\"/XL/Worksheets/Sheet1.xml\""}}) {
        ASSERT_NE(types.find(from), std::string::npos) << from;
        types.replace(types.find(from), std::strlen(from), to);
    }
    std::string error;
    ZipEntries entries(parts.begin(), parts.end());
    ASSERT_TRUE(WriteZip(dir / "in.xlsx", entries, error)) << error;
    auto book = MustLoad(dir / "in.xlsx");
    ASSERT_TRUE(book);
    book->SetCellText(*book->SheetAt(1), 1, 9, "logged");
    ASSERT_TRUE(book->Save(dir / "out.xlsx", error)) << error;

    pugi::xml_document index;
    ASSERT_TRUE(index.load_string(Parts(dir / "out.xlsx").at("[Content_Types].xml").c_str()));
    std::map<std::string, int> entriesOf;
    for (pugi::xml_node o : index.child("Types").children("Override")) {
        std::string name = o.attribute("PartName").value();
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        ++entriesOf[name];
    }
    EXPECT_EQ(entriesOf["/xl/sharedstrings.xml"], 1);
    EXPECT_EQ(entriesOf["/xl/worksheets/sheet1.xml"], 1);
}

TEST(SheetBridgeWorkbook, SaveReplacesTheFileOnlyWhenComplete)
{
    testsupport::TempDir dir;
    std::string error;
    auto book = Workbook::Create("S", error);
    ASSERT_TRUE(book);
    testsupport::WriteFile(dir / "keep.xlsx", "old");
    fs::create_directory(dir / "ro");
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    if (geteuid() != 0) {
        EXPECT_FALSE(book->Save(dir / "ro" / "x.xlsx", error));
    }
    fs::permissions(dir / "ro", fs::perms::owner_all);
    EXPECT_FALSE(book->Save(dir / "no" / "such" / "x.xlsx", error));
    ASSERT_TRUE(book->Save(dir / "keep.xlsx", error)) << error;
    EXPECT_EQ(testsupport::ReadFile(dir / "keep.xlsx").substr(0, 2), "PK");
    size_t files = 0;
    for (auto& e : fs::directory_iterator(dir.path()))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1u);  // no temporary left behind
}

// A template's sheet name that the spreadsheet programs refuse is mended when it is loaded, and a
// copy of any sheet always gets a name of its own, however many copies there are.
TEST(SheetBridgeWorkbook, SheetNamesTheProgramsRefuseAreMendedAndEveryCopyGetsAName)
{
    testsupport::TempDir dir;
    const std::string smile = "\xF0\x9F\x98\x80";  // two UTF-16 units
    auto smiles = [&smile](int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += smile;
        return out;
    };
    const struct {
        std::string name;  // of the third sheet in the file
        std::string mended, copy;
    } cases[] = {
        {"Notes[1]", "Notes_1_", "Notes_1_ (2)"},
        {"a:b*c?d/e\\f", "a_b_c_d_e_f", "a_b_c_d_e_f (2)"},
        {"]", "_", "_ (2)"},
        {"'Quoted'", "Quoted", "Quoted (2)"},
        {"''", "Sheet1", "Sheet1 (2)"},
        {"", "Sheet1", "Sheet1 (2)"},
        {std::string(40, 'x'), std::string(31, 'x'), std::string(27, 'x') + " (2)"},
        {std::string(31, 'd') + "'", std::string(31, 'd'), std::string(27, 'd') + " (2)"},
        {smiles(16), smiles(15), smiles(13) + " (2)"},
        {"DATA", "DATA (2)", "DATA (2) (2)"},  // the first sheet is "Data"
    };
    const auto parts = Parts(kTemplate);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = WriteParts(dir / "names.xlsx", Changed(parts, "xl/workbook.xml", "name=\"Notes\"",
                                                                     "name=\"" + XmlEscaped(c.name) + "\""));
        auto book = MustLoad(file);
        ASSERT_TRUE(book);
        EXPECT_EQ(book->SheetAt(3)->name, c.mended);
        // Copies of it, and copies of the copies.
        for (int copy = 0; copy < 40; ++copy)
            ASSERT_EQ(book->CopySheet(copy < 20 ? 3 : book->SheetCount()), 4 + copy);
        EXPECT_EQ(book->SheetAt(4)->name, c.copy);
        std::string error;
        ASSERT_TRUE(book->Save(dir / "saved.xlsx", error)) << error;
        std::set<std::string> names;
        for (const std::string& line : xltest::ReadWithOpenpyxl(dir / "saved.xlsx"))
            if (line.starts_with("sheet|"))
                names.insert(line.substr(6, line.rfind('|') - 6));
        EXPECT_EQ(names.size(), 43u) << "every sheet has a name of its own";
        EXPECT_TRUE(names.count(c.mended));
    }
    // Renames keep to the same rules; the length is counted as the programs count it.
    std::string error;
    auto book = Workbook::Create("S", error);
    ASSERT_TRUE(book) << error;
    EXPECT_FALSE(book->RenameSheet(1, "Bad[name]"));
    EXPECT_FALSE(book->RenameSheet(1, smiles(16)));
    EXPECT_TRUE(book->RenameSheet(1, smiles(15)));
}

// A relationship of the workbook or of a sheet that names a part of another kind (or a part
// that another relationship names already) would have the save write one part over another:
// such a template is refused whole.
TEST(SheetBridgeWorkbook, ARelationshipToAPartOfAnotherTypeIsRefused)
{
    testsupport::TempDir dir;
    const auto parts = Parts(kTemplate);
    const struct {
        const char* what;
        std::string part, from, to;
        const char* reason;
    } cases[] = {
        {"styles on a sheet", "xl/_rels/workbook.xml.rels", "Target=\"styles.xml\"", "Target=\"worksheets/sheet3.xml\"",
         "another type"},
        {"shared strings on a sheet", "xl/_rels/workbook.xml.rels", "Target=\"sharedStrings.xml\"",
         "Target=\"worksheets/sheet2.xml\"", "another type"},
        {"a sheet on the styles", "xl/_rels/workbook.xml.rels", "Target=\"worksheets/sheet3.xml\"", "Target=\"styles.xml\"",
         "another type"},
        {"a sheet on the workbook", "xl/_rels/workbook.xml.rels", "Target=\"worksheets/sheet3.xml\"", "Target=\"workbook.xml\"",
         "another type"},
        {"comments on a sheet", "xl/worksheets/_rels/sheet1.xml.rels", "Target=\"../comments1.xml\"",
         "Target=\"sheet2.xml\"", "another type"},
        {"the comments' drawing on a sheet", "xl/worksheets/_rels/sheet1.xml.rels",
         "Target=\"../drawings/vmlDrawing1.vml\"", "Target=\"sheet3.xml\"", "another type"},
        {"two sheets on one part", "xl/_rels/workbook.xml.rels", "Target=\"worksheets/sheet3.xml\"",
         "Target=\"worksheets/sheet2.xml\"", "one part"},
        // A colour would then add a styles relationship of its own beside the first.
        {"styles that are not there", "xl/_rels/workbook.xml.rels", "Target=\"styles.xml\"", "Target=\"gone.xml\"",
         "styles part"},
        {"a second styles relationship", "xl/_rels/workbook.xml.rels", "</Relationships>",
         "<Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
         "Target=\"styles.xml\"/></Relationships>",
         "styles part"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(Workbook::Load(WriteParts(dir / "types.xlsx", Changed(parts, c.part, c.from, c.to)), error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    // A styles part that the index knows only by its extension's default type is a styles part
    // all the same.
    const std::string stylesType = "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
    auto byDefault = Changed(parts, "[Content_Types].xml",
                             "<Override PartName=\"/xl/styles.xml\" ContentType=\"" + stylesType + "\"/>", "");
    byDefault = Changed(byDefault, "[Content_Types].xml", "<Default Extension=\"xml\" ContentType=\"application/xml\"/>",
                        "<Default Extension=\"xml\" ContentType=\"" + stylesType + "\"/>");
    std::string error;
    EXPECT_TRUE(Workbook::Load(WriteParts(dir / "default.xlsx", byDefault), error)) << error;
}

// A renamed sheet is renamed where the workbook names it, as the spreadsheet programs do: in the
// defined names, the series of its charts and the formulas of its cells; a name in a text, of
// another workbook or of another sheet stays as it is.
TEST(SheetBridgeWorkbook, ARenamedSheetIsRenamedInDefinedNamesChartSeriesAndFormulas)
{
    testsupport::TempDir dir;
    auto parts = Changed(Parts(kTemplate), "xl/workbook.xml", "</definedNames>",
                         "<definedName name=\"Quoted\">'Data'!$A$1</definedName>"
                         "<definedName name=\"Sum\">SUM(data!$B$2:$B$3,Summary!A1)</definedName>"
                         "<definedName name=\"Text\">\"Data!A1\"&amp;Data!A1</definedName>"
                         "<definedName name=\"External\">[1]Data!$A$1</definedName>"
                         "<definedName name=\"Cube\">Data:Summary!$A$1</definedName>"
                         "<definedName name=\"Other\">Data2!A1+DataX!A1</definedName></definedNames>");
    parts = Changed(parts, "xl/worksheets/sheet2.xml", "</row></sheetData>",
                    "</row><row r=\"2\"><c r=\"A2\"><f>Data!B2*2</f><v>25</v></c></row></sheetData>");
    auto book = MustLoad(WriteParts(dir / "refs.xlsx", parts));
    ASSERT_TRUE(book);
    // What openpyxl reads after a save: each line must be among them.
    auto expectRead = [&book, &dir](const std::vector<std::string>& expected) {
        std::string error;
        ASSERT_TRUE(book->Save(dir / "renamed.xlsx", error)) << error;
        const auto read = ReadReferences(dir / "renamed.xlsx");
        for (const std::string& line : expected)
            EXPECT_NE(std::find(read.begin(), read.end(), line), read.end()) << line << "\n" << testing::PrintToString(read);
    };

    ASSERT_TRUE(book->RenameSheet(1, "||Data 1"));
    expectRead({"name|LogArea|'||Data 1'!$A$1:$C$10", "name|Quoted|'||Data 1'!$A$1",
                "name|Sum|SUM('||Data 1'!$B$2:$B$3,Summary!A1)", "name|Text|\"Data!A1\"&'||Data 1'!A1",
                "name|External|[1]Data!$A$1", "name|Cube|'||Data 1:Summary'!$A$1", "name|Other|Data2!A1+DataX!A1",
                "series|||Data 1|'||Data 1'!$B$2:$B$3", "formula|Summary|A2|='||Data 1'!B2*2"});

    // Named as it was, the chart is the template's byte for byte.
    ASSERT_TRUE(book->RenameSheet(1, "Data"));
    std::string error;
    ASSERT_TRUE(book->Save(dir / "back.xlsx", error)) << error;
    EXPECT_EQ(Parts(dir / "back.xlsx").at("xl/charts/chart1.xml"), parts.at("xl/charts/chart1.xml"));

    ASSERT_TRUE(book->RenameSheet(1, "Log"));
    ASSERT_TRUE(book->RenameSheet(2, "It's"));
    // Formulas a template may hold broken: each is read to its end and changed only where it
    // names the sheet whole.
    const struct {
        std::string formula, renamed;
    } broken[] = {
        {"'Log", "'Log"},
        {"\"Log!A1", "\"Log!A1"},
        {"[[[[Log!A1", "[[[[Log!A1"},
        {"Log!", "Renamed!"},
        {"Log:!A1", "Log:!A1"},
        {"''!A1+'Log'!A1", "''!A1+Renamed!A1"},
        {"'Lo''g'!A1", "'Lo''g'!A1"},
        {std::string(20000, '['), std::string(20000, '[')},
    };
    for (const auto& c : broken) {
        std::map<std::string, std::string> p = Changed(parts, "xl/workbook.xml", "Data!$A$1:$C$10", XmlEscaped(c.formula));
        auto odd = MustLoad(WriteParts(dir / "odd.xlsx", p));
        ASSERT_TRUE(odd);
        ASSERT_TRUE(odd->RenameSheet(1, "Log"));
        ASSERT_TRUE(odd->RenameSheet(1, "Renamed"));
        ASSERT_TRUE(odd->Save(dir / "odd-out.xlsx", error)) << error;
        const std::string workbook = Parts(dir / "odd-out.xlsx").at("xl/workbook.xml");
        // Text as the saved XML holds it: only '&', '<' and '>' escaped.
        std::string text;
        for (char ch : c.renamed)
            text += ch == '&' ? "&amp;" : ch == '<' ? "&lt;" : ch == '>' ? "&gt;" : std::string(1, ch);
        EXPECT_NE(workbook.find("<definedName name=\"LogArea\">" + text + "</definedName>"), std::string::npos)
            << c.formula.substr(0, 40) << "\n" << workbook.substr(0, 600);
    }
    expectRead({"name|LogArea|Log!$A$1:$C$10", "name|Sum|SUM(Log!$B$2:$B$3,'It''s'!A1)", "name|Cube|'Log:It''s'!$A$1",
                "name|Local|'It''s'!$A$1", "series|Log|Log!$B$2:$B$3", "formula|It's|A2|=Log!B2*2"});
}

// Sheet names are one in any case of any letter, as the spreadsheet programs compare them: a
// template's second name that differs from another only so is numbered, a rename to it refused,
// and a reference written in other case names the sheet. Each holds after a save and a reload.
TEST(SheetBridgeWorkbook, SheetNamesDifferingOnlyInTheCaseOfAnyLetterAreOneName)
{
    testsupport::TempDir dir;
    const struct {
        std::string first, third;  // the template's names of sheets 1 and 3
        std::string mended;
    } cases[] = {
        {"\xC3\xA4rger", "\xC3\x84RGER", "\xC3\x84RGER (2)"},                       // ä, Ä
        {"Stra\xC3\x9F" "e", "STRASSE", "STRASSE (2)"},                            // ß folds to ss
        {"\xCE\xA3\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1",
         "\xCF\x83\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1 (2)"},                          // Σ, σ
    };
    const auto parts = Parts(kTemplate);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.third);
        auto changed = Changed(parts, "xl/workbook.xml", "name=\"Notes\"", "name=\"" + c.third + "\"");
        changed = Changed(changed, "xl/workbook.xml", "name=\"Data\"", "name=\"" + c.first + "\"");
        // The defined name writes the first sheet's name as the third sheet had it.
        changed = Changed(changed, "xl/workbook.xml", "Data!$A$1:$C$10", "'" + c.third + "'!$A$1:$C$10");
        auto book = MustLoad(WriteParts(dir / "case.xlsx", changed));
        ASSERT_TRUE(book);
        EXPECT_EQ(book->SheetAt(3)->name, c.mended);
        EXPECT_FALSE(book->RenameSheet(2, c.third));
        std::string error;
        ASSERT_TRUE(book->Save(dir / "saved.xlsx", error)) << error;
        auto back = MustLoad(dir / "saved.xlsx");
        ASSERT_TRUE(back);
        EXPECT_EQ(back->SheetAt(1)->name, c.first);
        EXPECT_EQ(back->SheetAt(3)->name, c.mended);
        EXPECT_FALSE(back->RenameSheet(2, c.first));
        ASSERT_TRUE(back->RenameSheet(1, "Log"));
        ASSERT_TRUE(back->Save(dir / "renamed.xlsx", error)) << error;
        const auto read = ReadReferences(dir / "renamed.xlsx");
        EXPECT_NE(std::find(read.begin(), read.end(), "name|LogArea|Log!$A$1:$C$10"), read.end())
            << testing::PrintToString(read);
    }
}

// A sheet's comments or their drawing whose relationship names a part the package does not hold
// (or a name no package may hold) is dropped at load: the comments saved later get parts of their
// own, and the saved workbook reads back with them.
TEST(SheetBridgeWorkbook, CommentsPartsThePackageDoesNotHoldAreDropped)
{
    testsupport::TempDir dir;
    const std::string rels = "xl/worksheets/_rels/sheet1.xml.rels";
    const struct {
        const char* what;
        std::string from, to;
    } cases[] = {
        {"a drawing under a name no package holds", "Target=\"../drawings/vmlDrawing1.vml\"",
         "Target=\"../drawin:gs/vmlDrawing1.vml\""},
        {"a drawing that is not there", "Target=\"../drawings/vmlDrawing1.vml\"", "Target=\"../drawings/gone.vml\""},
        {"comments under a name no package holds", "Target=\"../comments1.xml\"", "Target=\"../comm:ents1.xml\""},
        {"comments that are not there", "Target=\"../comments1.xml\"", "Target=\"../gone/comments.xml\""},
    };
    const auto parts = Parts(kTemplate);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto book = MustLoad(WriteParts(dir / "in.xlsx", Changed(parts, rels, c.from, c.to)));
        ASSERT_TRUE(book);
        book->SetComment(*book->SheetAt(1), 2, 7, "logged");
        std::string error;
        ASSERT_TRUE(book->Save(dir / "once.xlsx", error)) << error;
        for (const auto& [name, bytes] : Parts(dir / "once.xlsx"))
            EXPECT_EQ(name.find(':'), std::string::npos) << name;
        auto back = MustLoad(dir / "once.xlsx");
        ASSERT_TRUE(back);
        EXPECT_EQ(back->SheetAt(1)->comments.at(CellKey(2, 7)).text, "logged");
        ASSERT_TRUE(back->Save(dir / "twice.xlsx", error)) << error;
        EXPECT_EQ(Parts(dir / "once.xlsx"), Parts(dir / "twice.xlsx"));
    }
}

// A control character cannot stay in a sheet name: XML gives a carriage return back as a line
// feed, so the formulas naming the sheet would name another after a reload. The load and a
// rename both make it '_'.
TEST(SheetBridgeWorkbook, ControlCharactersInSheetNamesBecomeUnderscores)
{
    testsupport::TempDir dir;
    const auto parts = Parts(kTemplate);
    for (const std::string control : {"\r", "\n", "\t", "\r\n"}) {
        SCOPED_TRACE(testing::PrintToString(control));
        const std::string escaped = control == "\r" ? "&#13;" : control == "\n" ? "&#10;" : control == "\t" ? "&#9;" : "&#13;&#10;";
        auto book = MustLoad(WriteParts(dir / "in.xlsx", Changed(parts, "xl/workbook.xml", "name=\"Notes\"",
                                                                 "name=\"No" + escaped + "tes\"")));
        ASSERT_TRUE(book);
        const std::string underscores(control.size(), '_');
        EXPECT_EQ(book->SheetAt(3)->name, "No" + underscores + "tes");
        ASSERT_TRUE(book->RenameSheet(1, "Log" + control + "1"));
        EXPECT_EQ(book->SheetAt(1)->name, "Log" + underscores + "1");
        std::string error;
        ASSERT_TRUE(book->Save(dir / "saved.xlsx", error)) << error;
        auto back = MustLoad(dir / "saved.xlsx");
        ASSERT_TRUE(back);
        EXPECT_EQ(back->SheetAt(1)->name, "Log" + underscores + "1");
        // The references still name the sheet: a rename after the reload reaches them.
        ASSERT_TRUE(back->RenameSheet(1, "Final"));
        ASSERT_TRUE(back->Save(dir / "renamed.xlsx", error)) << error;
        const auto read = ReadReferences(dir / "renamed.xlsx");
        for (const std::string line : {"name|LogArea|Final!$A$1:$C$10", "series|Final|Final!$B$2:$B$3"})
            EXPECT_NE(std::find(read.begin(), read.end(), line), read.end()) << line << "\n" << testing::PrintToString(read);
    }
}

// A quoted reference rewritten where a character before it could go on into a name keeps its
// quotes, or the new name would join that character; elsewhere a plain name goes unquoted.
TEST(SheetBridgeWorkbook, ARenamedReferenceStaysQuotedAfterANameCharacter)
{
    testsupport::TempDir dir;
    const struct {
        std::string formula, renamed, final;  // after a rename to "Log", and to "Final" after a reload
    } cases[] = {
        {"x'Summary'!A1", "x'Log'!A1", "x'Final'!A1"},
        {"1.5'Summary'!A1", "1.5'Log'!A1", "1.5'Final'!A1"},
        {"_'Summary:Notes'!A1", "_'Log:Notes'!A1", "_'Final:Notes'!A1"},
        {"SUM('Summary'!A1)", "SUM(Log!A1)", "SUM(Final!A1)"},
        {"-'Summary'!A1", "-Log!A1", "-Final!A1"},
    };
    const auto parts = Parts(kTemplate);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formula);
        auto book = MustLoad(WriteParts(dir / "in.xlsx", Changed(parts, "xl/workbook.xml", "Summary!$A$1", XmlEscaped(c.formula))));
        ASSERT_TRUE(book);
        ASSERT_TRUE(book->RenameSheet(2, "Log"));
        std::string error;
        ASSERT_TRUE(book->Save(dir / "saved.xlsx", error)) << error;
        EXPECT_NE(Parts(dir / "saved.xlsx").at("xl/workbook.xml").find(">" + c.renamed + "<"), std::string::npos);
        auto back = MustLoad(dir / "saved.xlsx");
        ASSERT_TRUE(back);
        ASSERT_TRUE(back->RenameSheet(2, "Final"));
        ASSERT_TRUE(back->Save(dir / "final.xlsx", error)) << error;
        const std::string workbook = Parts(dir / "final.xlsx").at("xl/workbook.xml");
        EXPECT_NE(workbook.find(">" + c.final + "<"), std::string::npos) << workbook;
    }
}
