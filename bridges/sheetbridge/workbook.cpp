/*
 * Reads a spreadsheet package into a model of sheets, cells, comments and styles, lets callers
 * edit it, and writes it back with the other parts carried over. Create and Load fill parts_ with
 * the raw bytes and hand over to LoadParts, which reads the shared strings and styles before the
 * sheets that refer to them. Cell edits touch the model alone, while renames also rewrite
 * formulas, defined names and charts. Save prints the model over a copy of parts_ and keeps that
 * copy once the archive is written, so parts_ mirrors the last load or successful save.
 */
#include "bridges/sheetbridge/workbook.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>

#include <unicode/ucasemap.h>

namespace sheetbridge {
namespace {

constexpr const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kPackageRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kRelTypeBase = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
// SheetXml prints the tree with this text inside sheetData and then swaps it for the cell markup.
// It must hold no character the XML printer escapes, or the search for it would find nothing and
// the cells would not be placed.
constexpr const char* kCellsMarker = "@@sheetbridge-cells@@";

// These strings work in both directions: the loaders compare a part's declared type with them, and
// Save declares some of them for the parts it writes.
constexpr const char* kWorksheetType = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
constexpr const char* kCommentsType = "application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml";
constexpr const char* kStylesType = "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
constexpr const char* kVmlType = "application/vnd.openxmlformats-officedocument.vmlDrawing";
constexpr const char* kChartsheetType = "application/vnd.openxmlformats-officedocument.spreadsheetml.chartsheet+xml";
constexpr const char* kSharedStringsType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";
constexpr const char* kChartType = "application/vnd.openxmlformats-officedocument.drawingml.chart+xml";
constexpr const char* kChartExType = "application/vnd.ms-office.chartex+xml";

// Order of a worksheet's children; a new child goes before the first one that comes later.
const char* const kWorksheetOrder[] = {
    "sheetPr", "dimension", "sheetViews", "sheetFormatPr", "cols", "sheetData", "sheetCalcPr",
    "sheetProtection", "protectedRanges", "scenarios", "autoFilter", "sortState", "dataConsolidate",
    "customSheetViews", "mergeCells", "phoneticPr", "conditionalFormatting", "dataValidations",
    "hyperlinks", "printOptions", "pageMargins", "pageSetup", "headerFooter", "rowBreaks", "colBreaks",
    "customProperties", "cellWatches", "ignoredErrors", "smartTags", "drawing", "legacyDrawing",
    "legacyDrawingHF", "picture", "oleObjects", "controls", "webPublishItems", "tableParts", "extLst"};

// One counter for the whole process, so a sheet id is not shared by two open workbooks. It is
// atomic because workbooks may be loaded on different threads.
std::atomic<uint64_t> g_nextSheetId{1};

// A file may bind the main namespace to a prefix, so elements are matched by what follows the
// colon: "x:row" and "row" both give "row". The view points into the given characters and lasts no
// longer than they do.
std::string_view Local(const char* name)
{
    std::string_view n(name);
    size_t colon = n.find(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// A null node comes back when nothing matches. pugixml answers queries on a null node with further
// null nodes or empty values, which is why callers chain these calls without testing each step.
pugi::xml_node Child(pugi::xml_node node, std::string_view local)
{
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && Local(c.name()) == local)
            return c;
    return {};
}

// The place in the list doubles as the sort key in OrderedChild; -1 marks an element the list does
// not know.
int OrderOf(std::string_view local)
{
    for (size_t i = 0; i < std::size(kWorksheetOrder); ++i)
        if (local == kWorksheetOrder[i])
            return static_cast<int>(i);
    return -1;
}

// The named child of a worksheet, made in its place when missing.
pugi::xml_node OrderedChild(pugi::xml_node parent, const char* local)
{
    if (pugi::xml_node existing = Child(parent, local))
        return existing;
    // "dimension" has place 1. Among the children sheetPr (0) and sheetFormatPr (3) the walk
    // passes the first and inserts before the second. Spreadsheet programs may refuse a worksheet
    // whose children are out of the schema's order.
    int order = OrderOf(local);
    for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element)
            continue;
        int other = OrderOf(Local(c.name()));
        // An element outside the list has -1, and the new child goes in front of it, so unknown
        // content ends up behind the known elements.
        if (other < 0 || other > order)
            return parent.insert_child_before(local, c);
    }
    return parent.append_child(local);
}

// Elements a part may hold: each costs the parsed tree some tens of bytes, so a part of tiny
// elements could otherwise take many times its size.
constexpr size_t kMaxMarkupPerPart = 16u << 20;

bool ParseXml(pugi::xml_document& doc, const std::string& bytes)
{
    // The count is taken from the raw bytes, before any tree is built, so an oversized part costs
    // one pass and no nodes. Closing tags hold a '<' too, so an element written with both tags
    // counts as two.
    if (static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '<')) > kMaxMarkupPerPart)
        return false;
    // Blank text is kept when it is its parent's sole child, so a cell text of one space survives
    // while the indentation between elements is dropped. The parser works on its own copy, so the
    // caller may overwrite the bytes afterwards.
    return doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
}

// pugixml may hand the output over in several chunks, so write appends and does not assign.
struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

// Raw format adds no indentation or line breaks. That matters for a formula, whose printed form is
// stored in a cell and pasted into the sheet's markup later.
std::string Print(const pugi::xml_node& node)
{
    StringWriter writer;
    node.print(writer, "", pugi::format_raw | pugi::format_no_declaration);
    return writer.out;
}

// The parser's default flags drop a file's own XML declaration, so the one put in front here is
// the only one in the output.
std::string PrintDocument(const pugi::xml_document& doc) { return kDeclaration + Print(doc); }

// Text of a string item: its runs joined, phonetic hints left out.
std::string ItemText(pugi::xml_node item)
{
    std::string text;
    // A plain item holds its text in a direct "t" child, a formatted one in the "t" of several "r"
    // runs; the runs "Net" and " sum" give "Net sum". Phonetic text sits under another element
    // name, so neither branch takes it.
    for (pugi::xml_node c = item.first_child(); c; c = c.next_sibling()) {
        std::string_view name = Local(c.name());
        if (name == "t")
            text += c.text().get();
        else if (name == "r")
            text += Child(c, "t").text().get();
    }
    return text;
}

// A part at the package root has the empty string as its folder; the callers test for that so as
// not to put a stray slash in front of a name.
std::string Folder(const std::string& part)
{
    size_t slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash);
}

// "xl/worksheets/sheet1.xml" has its relationships in "xl/worksheets/_rels/sheet1.xml.rels". The
// result names the part whether or not the package holds it.
std::string RelsPartOf(const std::string& part)
{
    size_t slash = part.rfind('/');
    if (slash == std::string::npos)
        return "_rels/" + part + ".rels";
    return part.substr(0, slash) + "/_rels/" + part.substr(slash + 1) + ".rels";
}

// A relationship target, relative to the source part's folder or absolute, as a part name.
std::string ResolveTarget(const std::string& source, std::string_view target)
{
    // From "xl/worksheets/sheet1.xml" the target "../comments1.xml" joins to
    // "xl/worksheets/../comments1.xml" and comes out as "xl/comments1.xml". An absolute target
    // loses its leading slash, since the keys of parts_ have none.
    std::string joined = !target.empty() && target[0] == '/' ? std::string(target.substr(1))
                         : Folder(source).empty()             ? std::string(target)
                                                               : Folder(source) + "/" + std::string(target);
    std::vector<std::string> segments;
    size_t start = 0;
    while (start <= joined.size()) {
        size_t end = joined.find('/', start);
        if (end == std::string::npos)
            end = joined.size();
        std::string segment = joined.substr(start, end - start);
        // A ".." with nothing left to pop is ignored, so a result cannot climb above the package
        // root. Empty segments and "." vanish, which also folds doubled slashes.
        if (segment == "..") {
            if (!segments.empty())
                segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string out;
    for (const auto& s : segments)
        out += (out.empty() ? "" : "/") + s;
    return out;
}

// The inverse of ResolveTarget. From "xl/workbook.xml" the part "xl/worksheets/sheet1.xml" becomes
// "worksheets/sheet1.xml"; a part outside the source's folder is written in absolute form instead
// of with "..".
std::string RelativeTarget(const std::string& source, const std::string& part)
{
    std::string folder = Folder(source);
    if (!folder.empty() && part.compare(0, folder.size() + 1, folder + "/") == 0)
        return part.substr(folder.size() + 1);
    return "/" + part;
}

// Compares just the last segment of the type, so the address in front of it may differ between
// dialects of the format. A type without a slash does not match.
bool RelTypeIs(pugi::xml_node rel, const char* kind)
{
    std::string_view type = rel.attribute("Type").value();
    size_t slash = type.rfind('/');
    return slash != std::string_view::npos && type.substr(slash + 1) == kind;
}

std::string FreeRelId(pugi::xml_node relationships)
{
    // The set also takes in ids of other forms and, for an entry without one, the empty string.
    // They merely widen the search, since the numbers tried depend on the set's size.
    std::set<std::string> used;
    for (pugi::xml_node r : relationships.children())
        used.insert(r.attribute("Id").value());
    // One more number than there are relationships: one of them is free.
    for (size_t n = 1; n <= used.size() + 1; ++n) {
        std::string id = "rId" + std::to_string(n);
        if (!used.count(id))
            return id;
    }
    return "rId" + std::to_string(used.size() + 1);
}

// The id is unique within this one relationships part, not across the package. It is returned for
// callers whose element must name it, such as a sheet entry or a legacy drawing.
std::string AddRel(pugi::xml_node relationships, const char* kind, const std::string& target)
{
    std::string id = FreeRelId(relationships);
    pugi::xml_node r = relationships.append_child("Relationship");
    r.append_attribute("Id") = id.c_str();
    r.append_attribute("Type") = (std::string(kRelTypeBase) + kind).c_str();
    r.append_attribute("Target") = target.c_str();
    return id;
}

// Does nothing when the root exists, so it can be called on a loaded, a reset or a brand-new
// document alike.
void EnsureRelationshipsRoot(pugi::xml_document& doc)
{
    if (!doc.child("Relationships"))
        doc.append_child("Relationships").append_attribute("xmlns") = kPackageRelNs;
}

// Base 26 without a zero digit, hence the n - 1 in both places. For 28: 27 % 26 is 1, "B", then n
// becomes 27 / 26 = 1, "A", giving "AB"; 26 gives "Z" and stops. Zero or less gives an empty
// string.
std::string ColumnLetters(int column)
{
    std::string letters;
    for (int n = column; n > 0; n = (n - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
    return letters;
}

std::string Ref(int column, int row) { return ColumnLetters(column) + std::to_string(row); }
// A range of one cell is written "B2", not "B2:B2".
std::string RangeRef(const Rect& r)
{
    return (r.left == r.right && r.top == r.bottom) ? Ref(r.left, r.top) : Ref(r.left, r.top) + ":" + Ref(r.right, r.bottom);
}

// "B7" in the package's limits; false for anything else.
bool ParseRef(std::string_view text, int& column, int& row)
{
    size_t i = 0;
    long c = 0, r = 0;
    // At most three letters are taken: "AB12" gives 1 * 26 + 2 = 28. A fourth letter is left to
    // the digit loop, which rejects it, as it does lower case and '$'.
    while (i < text.size() && text[i] >= 'A' && text[i] <= 'Z' && i < 3)
        c = c * 26 + (text[i++] - 'A' + 1);
    if (i == 0 || i == text.size())
        return false;
    // The row is compared with the limit before another digit is taken in, so a long run of digits
    // ends the loop before r can overflow.
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9' || r > kMaxRows)
            return false;
        r = r * 10 + (text[i] - '0');
    }
    if (c < 1 || c > kMaxColumns || r < 1 || r > kMaxRows)
        return false;
    // The outputs are written after every check has passed, so a caller's values survive a failed
    // parse.
    column = static_cast<int>(c);
    row = static_cast<int>(r);
    return true;
}

// The text must be digits from end to end: a sign, a blank, a trailing character or a value past
// 32 bits makes it false.
bool ParseUint(std::string_view text, uint32_t& value)
{
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Appends to out and leaves what is there alone, so callers can build one long string piece by
// piece. A quote is escaped only inside an attribute.
void AppendEscaped(std::string& out, std::string_view text, bool attribute)
{
    for (char ch : text) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"':
            if (attribute) {
                out += "&quot;";
                break;
            }
            [[fallthrough]];
        default:
            // An XML reader turns a raw line break or tab inside an attribute into a space, so
            // these go out as character references, a line feed as "&#10;". In element text they
            // stay as they are.
            if (attribute && (ch == '\n' || ch == '\r' || ch == '\t')) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "&#%d;", ch);
                out += buf;
            } else {
                out += ch;
            }
        }
    }
}

// std::to_chars writes the shortest digits that read back as the same double, without regard to
// the locale: 0.1 stays "0.1" and 1.50 becomes "1.5".
std::string FormatNumber(double value)
{
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

// The whole text as a finite number in the C locale's notation (no hex, no leading blanks).
bool ReadsAsNumber(std::string_view text, double& value)
{
    if (text.empty())
        return false;
    // from_chars also accepts "inf" and "nan", which the isfinite test turns away; "1e999" fails
    // with a range error, and a leading '+' is not accepted.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

// Corners are put in order first and then pulled inside the sheet, so the result holds at least
// one cell. A range wholly outside collapses onto the nearest edge: columns -3 to -1 become 1 to
// 1.
Rect Clamp(Rect r)
{
    if (r.left > r.right)
        std::swap(r.left, r.right);
    if (r.top > r.bottom)
        std::swap(r.top, r.bottom);
    r.left = std::clamp(r.left, 1, kMaxColumns);
    r.right = std::clamp(r.right, 1, kMaxColumns);
    r.top = std::clamp(r.top, 1, kMaxRows);
    r.bottom = std::clamp(r.bottom, 1, kMaxRows);
    return r;
}

// Fills a map with the least a workbook needs and returns the name of its styles part. StylesRoot
// calls it on a scratch map to get just that stylesheet, so the returned name must stay the key
// used below.
std::string NewWorkbookParts(std::map<std::string, std::string>& parts, std::string_view sheetName)
{
    parts["[Content_Types].xml"] = std::string(kDeclaration) +
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
        "<Override PartName=\"/xl/worksheets/sheet1.xml\" ContentType=\"" + kWorksheetType + "\"/>"
        "<Override PartName=\"/xl/styles.xml\" ContentType=\"" + kStylesType + "\"/>"
        "</Types>";
    parts["_rels/.rels"] = std::string(kDeclaration) + "<Relationships xmlns=\"" + kPackageRelNs + "\">"
        "<Relationship Id=\"rId1\" Type=\"" + kRelTypeBase + "officeDocument\" Target=\"xl/workbook.xml\"/>"
        "</Relationships>";
    // The name lands inside an attribute of a string that is parsed again later, so it must be
    // escaped here.
    std::string name;
    AppendEscaped(name, sheetName, true);
    parts["xl/workbook.xml"] = std::string(kDeclaration) + "<workbook xmlns=\"" + kMainNs + "\" xmlns:r=\"" + kRelNs + "\">"
        "<bookViews><workbookView activeTab=\"0\"/></bookViews>"
        "<sheets><sheet name=\"" + name + "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    parts["xl/_rels/workbook.xml.rels"] = std::string(kDeclaration) + "<Relationships xmlns=\"" + kPackageRelNs + "\">"
        "<Relationship Id=\"rId1\" Type=\"" + kRelTypeBase + "worksheet\" Target=\"worksheets/sheet1.xml\"/>"
        "<Relationship Id=\"rId2\" Type=\"" + kRelTypeBase + "styles\" Target=\"styles.xml\"/>"
        "</Relationships>";
    parts["xl/worksheets/sheet1.xml"] = std::string(kDeclaration) + "<worksheet xmlns=\"" + kMainNs + "\" xmlns:r=\"" + kRelNs + "\">"
        "<dimension ref=\"A1\"/><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>"
        "<sheetFormatPr defaultRowHeight=\"15\"/><sheetData/>"
        "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/></worksheet>";
    // Spreadsheet programs reserve the first two fills for none and gray125, so the first fill
    // added by StyleWithColour gets index 2. The one xf is style 0, the format of a cell without a
    // style.
    parts["xl/styles.xml"] = std::string(kDeclaration) + "<styleSheet xmlns=\"" + kMainNs + "\">"
        "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
        "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill></fills>"
        "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
        "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
        "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs>"
        "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
        "</styleSheet>";
    return "xl/styles.xml";
}

// Elements that carry a relationship id (an attribute whose prefix is bound to the relationships
// namespace). Walked without recursion, since a hostile file may nest deeply.
void CollectLinked(pugi::xml_node root, std::vector<pugi::xml_node>& out)
{
    // Prefixes are gathered in a first pass over the whole tree, because the relationships
    // namespace may be bound to some other prefix than "r" and on an element below the root.
    std::vector<std::string> relPrefixes;
    // Walks in document order: down when fn returns true and there are children, otherwise to the
    // next sibling, climbing until a parent has one. The loop ends back at top, so nothing outside
    // the given subtree is visited.
    auto visit = [](pugi::xml_node top, auto&& fn) {
        for (pugi::xml_node n = top; n;) {
            if (fn(n) && n.first_child()) {
                n = n.first_child();
                continue;
            }
            while (n && n != top && !n.next_sibling())
                n = n.parent();
            n = (n && n != top) ? n.next_sibling() : pugi::xml_node();
        }
    };
    visit(root, [&](pugi::xml_node n) {
        for (pugi::xml_attribute a : n.attributes()) {
            std::string_view name = a.name();
            if (name.substr(0, 6) == "xmlns:" && std::string_view(a.value()) == kRelNs)
                relPrefixes.emplace_back(name.substr(6));
        }
        return true;
    });
    visit(root, [&](pugi::xml_node n) {
        for (pugi::xml_attribute a : n.attributes()) {
            std::string_view name = a.name();
            size_t colon = name.find(':');
            if (colon != std::string_view::npos && name.substr(0, colon) != "xmlns"
                && std::find(relPrefixes.begin(), relPrefixes.end(), name.substr(0, colon)) != relPrefixes.end()) {
                // Once a node is listed its descendants are skipped. The caller removes each
                // listed node, and a listed child of a removed parent would refer to freed memory.
                out.push_back(n);
                return false;  // its subtree goes with it
            }
        }
        return true;
    });
}

constexpr size_t kMaxSheetNameUnits = 31;

// Changes ASCII letters alone and ignores the locale. Bytes of 0x80 and above pass through, so a
// UTF-8 sequence is not broken up.
std::string Lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

// The text with full Unicode case folding ("\xC3\x84" as "\xC3\xA4", "\xC3\x9F" as "ss"): the
// spreadsheet programs tell sheet names apart without case for every letter.
std::string Folded(std::string_view text)
{
    // For pure ASCII, case folding and lower-casing give the same result, so the common case does
    // without ICU.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return Lower(text);
    // The map is opened on the first call that needs it, kept for the life of the process and
    // shared from then on. Initialisation of a local static is thread-safe in C++.
    static UCaseMap* const map = [] {
        UErrorCode status = U_ZERO_ERROR;
        UCaseMap* opened = ucasemap_open("", U_FOLD_CASE_DEFAULT, &status);
        return U_SUCCESS(status) ? opened : nullptr;
    }();
    // ICU takes lengths as int32_t; the bound leaves room for the 16 spare bytes and for text that
    // grows in folding. Without ICU, or past the bound, the comparison falls back to ASCII case.
    if (!map || text.size() > static_cast<size_t>(INT32_MAX) / 4)
        return Lower(text);
    // Folding may lengthen the text ("\xC3\x9F" is "ss"); a second call when it did past the room.
    std::string out(text.size() + 16, '\0');
    for (int pass = 0; pass < 2; ++pass) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length = ucasemap_utf8FoldCase(map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                                     static_cast<int32_t>(text.size()), &status);
        if (U_SUCCESS(status) || status == U_STRING_NOT_TERMINATED_WARNING) {
            out.resize(static_cast<size_t>(length));
            return out;
        }
        // On overflow ICU reports the length it needs, and the buffer is resized to exactly that
        // for the second pass. Any other error leads to the ASCII fallback.
        if (status != U_BUFFER_OVERFLOW_ERROR)
            break;
        out.assign(static_cast<size_t>(length), '\0');
    }
    return Lower(text);
}

// The one test of equality for sheet names, used for duplicates and for references in formulas.
// "STRASSE" and "straße" are the same name here.
bool SameName(std::string_view a, std::string_view b) { return Folded(a) == Folded(b); }

// A name's length as the spreadsheet programs count it: UTF-16 units.
size_t NameUnits(std::string_view name)
{
    // Continuation bytes are skipped and each leading byte counts one, or two when it starts a
    // four-byte character, which needs a surrogate pair. An accented letter of two bytes thus
    // counts one.
    size_t units = 0;
    for (unsigned char c : name)
        if ((c & 0xC0) != 0x80)
            units += c >= 0xF0 ? 2 : 1;
    return units;
}

// The name cut, by whole characters, to at most `units` UTF-16 units.
std::string CutToUnits(std::string_view name, size_t units)
{
    // With one unit left, a four-byte character of width two does not fit, and the loop stops in
    // front of it and does not split the pair. The input should be valid UTF-8, as CleanText
    // leaves it.
    size_t used = 0, i = 0;
    while (i < name.size()) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        size_t width = c >= 0xF0 ? 2 : 1;
        if (used + width > units)
            break;
        used += width;
        i += std::min(length, name.size() - i);
    }
    return std::string(name.substr(0, i));
}

// Characters a sheet name cannot hold.
constexpr const char* kNameForbidden = "[]:*?/\\";

// Control characters would not come back: the XML of a formula reads a carriage return as a line
// feed, so a reference to the sheet would name another.
bool ControlCharacter(char c) { return static_cast<unsigned char>(c) < 0x20; }

// Each control character of the name as '_'.
std::string WithoutControls(std::string name)
{
    std::replace_if(name.begin(), name.end(), ControlCharacter, '_');
    return name;
}

// ---- Sheet names inside formulas -----------------------------------------------------------

bool NameCharacter(char c)
{
    // The scanner's idea of a name, wider than what may stand unquoted. Every byte of a non-ASCII
    // character counts, so such a name is read as one piece.
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x80 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '\\';
}

// Whether a sheet name must be quoted in a formula: anything but letters, digits, '_' and '.',
// a leading digit or point, and names that read as a cell reference or a truth value.
bool NeedsQuotes(std::string_view name)
{
    if (name.empty() || (name[0] >= '0' && name[0] <= '9') || name[0] == '.')
        return true;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.'))
            return true;
    // Beyond this point the name holds ASCII letters, digits, '_' and '.' alone, so lowering it
    // covers every spelling of TRUE and of a cell reference.
    std::string lower = Lower(name);
    if (lower == "true" || lower == "false")
        return true;
    // One to three letters and then digits to the end read as a cell: "Q1" and "Tax2024" need
    // quotes, while "Data2024" with four letters and "Sheet1" with five do not.
    size_t letters = 0;
    while (letters < lower.size() && lower[letters] >= 'a' && lower[letters] <= 'z')
        ++letters;
    bool digitsAfter = letters < lower.size() && lower.find_first_not_of("0123456789", letters) == std::string::npos;
    if (letters >= 1 && letters <= 3 && digitsAfter)
        return true;  // A1
    // R1C1, R1, C1, R, C
    size_t i = 0;
    // The digits may be absent, so "R", "C", "RC", "R2" and "R2C3" all run to the end of the name
    // and are quoted. "Rx" stops at 1 of 2 characters and is not.
    auto digits = [&] {
        while (i < lower.size() && lower[i] >= '0' && lower[i] <= '9')
            ++i;
    };
    if (i < lower.size() && lower[i] == 'r') {
        ++i;
        digits();
    }
    if (i < lower.size() && lower[i] == 'c') {
        ++i;
        digits();
    }
    return i == lower.size();
}

// A sheet reference (one name, or two of a 3-D reference) under the new name where it names the
// old sheet; false when it names no such sheet. `afterName` says the formula has a character
// before the reference that a name could go on from: an unquoted name there would join it.
bool RenameReference(const std::vector<std::string>& names, std::string_view oldName, std::string_view newName,
                     bool afterName, std::string& out)
{
    // Quotes enclose the whole reference, so one name that needs them quotes the pair: "Jan" and
    // "Mar" with Mar renamed to "Q1" give 'Jan:Q1'. The '!' is not part of the result; the caller
    // copies it.
    bool any = false, quote = afterName;
    std::string joined;
    for (const auto& n : names) {
        bool match = SameName(n, oldName);
        any = any || match;
        const std::string name = match ? std::string(newName) : n;
        quote = quote || NeedsQuotes(name);
        if (&n != &names.front())
            joined += ':';
        joined += name;
    }
    if (!any)
        return false;
    if (!quote) {
        out = std::move(joined);
        return true;
    }
    // An apostrophe inside a quoted name is written twice, the reverse of the undoubling in
    // RenameInFormula.
    out = "'";
    for (char c : joined)
        out += c == '\'' ? std::string("''") : std::string(1, c);
    out += "'";
    return true;
}

// Looks at the output built so far, not at the input, since that is what the replacement will
// stand next to.
bool AfterName(const std::string& before) { return !before.empty() && NameCharacter(before.back()); }

// The formula with every reference to the sheet `oldName` made to `newName`; string literals,
// external workbooks ("[1]Sheet1!A1") and structured references are left as they are.
std::string RenameInFormula(std::string_view f, std::string_view oldName, std::string_view newName, bool& changed)
{
    // Copies the formula token by token and replaces names in front of a '!'. With "Old" renamed
    // to "New Data", SUM(Old!A1:A3)&"Old!" becomes SUM('New Data'!A1:A3)&"Old!": the name before
    // '!' changes, A1:A3 has no '!' after it, and the literal is copied whole.
    std::string out;
    size_t i = 0;
    bool afterBracket = false;
    while (i < f.size()) {
        char c = f[i];
        if (c == '"') {
            size_t j = i + 1;
            // A doubled quote stands for one quote inside the literal, so the scan steps over
            // both. A literal without an end runs to the end of the formula and is copied as it
            // is.
            while (j < f.size() && !(f[j] == '"' && (j + 1 >= f.size() || f[j + 1] != '"')))
                j += f[j] == '"' ? 2 : 1;
            j = std::min(j + 1, f.size());
            out.append(f.substr(i, j - i));
            i = j;
            afterBracket = false;
            continue;
        }
        if (c == '[') {
            // Brackets nest in structured references such as Table1[[#All],[Net]], so the depth is
            // counted and the whole group is copied unread.
            size_t j = i, depth = 0;
            for (; j < f.size(); ++j) {
                if (f[j] == '[')
                    ++depth;
                else if (f[j] == ']' && --depth == 0)
                    break;
            }
            j = std::min(j + 1, f.size());
            out.append(f.substr(i, j - i));
            i = j;
            // A name that directly follows a closing bracket belongs to an external workbook, as
            // in [1]Old!A1, so the branches for plain names leave it alone.
            afterBracket = true;
            continue;
        }
        if (c == '\'') {
            // Content gathers the name with doubled apostrophes reduced to one, the form in which
            // sheet names are held. The original text is still copied when nothing is replaced.
            std::string content;
            size_t j = i + 1;
            bool closed = false;
            while (j < f.size()) {
                if (f[j] == '\'') {
                    if (j + 1 < f.size() && f[j + 1] == '\'') {
                        content += '\'';
                        j += 2;
                        continue;
                    }
                    closed = true;
                    break;
                }
                content += f[j++];
            }
            size_t end = closed ? j + 1 : f.size();
            std::string replacement;
            bool isReference = closed && end < f.size() && f[end] == '!';
            if (isReference) {
                std::vector<std::string> names;
                // The whole content is compared first, because a name as a file had it, before it
                // was mended, may itself hold a colon or brackets. Only then is it read as a pair
                // split at the colon, and content with brackets is taken for an external workbook.
                if (SameName(content, oldName)) {
                    names.push_back(content);
                } else if (content.find_first_of("[]") == std::string::npos) {
                    size_t colon = content.find(':');
                    names.push_back(content.substr(0, colon));
                    if (colon != std::string::npos)
                        names.push_back(content.substr(colon + 1));
                }
                if (!names.empty() && RenameReference(names, oldName, newName, AfterName(out), replacement)) {
                    out += replacement;
                    changed = true;
                    // Resumes at the '!', which the last branch copies, so the replacement need
                    // not carry it.
                    i = end;
                    afterBracket = false;
                    continue;
                }
            }
            out.append(f.substr(i, end - i));
            i = end;
            afterBracket = false;
            continue;
        }
        if (NameCharacter(c)) {
            // The longest run of name characters is taken, so "MyOld!A1" is compared as "MyOld"
            // and does not match "Old".
            size_t j = i;
            while (j < f.size() && NameCharacter(f[j]))
                ++j;
            std::string first(f.substr(i, j - i));
            if (!afterBracket && j < f.size() && f[j] == '!') {
                std::string replacement;
                if (RenameReference({first}, oldName, newName, AfterName(out), replacement)) {
                    out += replacement;
                    changed = true;
                } else {
                    out += first;
                }
                i = j;
                continue;
            }
            // A colon between two names counts as a 3-D reference when a '!' follows the second:
            // Jan:Mar!B2 is one, A1:B2 is not and goes through as two plain names.
            if (!afterBracket && j < f.size() && f[j] == ':') {
                size_t k = j + 1;
                while (k < f.size() && NameCharacter(f[k]))
                    ++k;
                if (k > j + 1 && k < f.size() && f[k] == '!') {
                    std::string replacement;
                    if (RenameReference({first, std::string(f.substr(j + 1, k - j - 1))}, oldName, newName, AfterName(out),
                                        replacement)) {
                        out += replacement;
                        changed = true;
                    } else {
                        out.append(f.substr(i, k - i));
                    }
                    i = k;
                    continue;
                }
            }
            out += first;
            i = j;
            afterBracket = false;
            continue;
        }
        out += c;
        ++i;
        afterBracket = false;
    }
    return out;
}

// Whether a text may mention the sheet at all; a cheap test before a formula is taken apart.
bool MayMention(std::string_view text, std::string_view name)
{
    if (name.find('\'') != std::string_view::npos)
        return true;  // doubled inside quotes
    // Both sides are folded, so a mention in other case is found. A hit may still lie in a literal
    // or inside a longer name; RenameInFormula decides that.
    return Folded(text).find(Folded(name)) != std::string::npos;
}

// Whether every shape of a VML drawing with client data is a comment's note.
bool HoldsNotesOnly(std::string_view vml)
{
    constexpr std::string_view kObjectType = "ObjectType=\"";
    // The closing quote is part of the five characters compared, so a longer type that merely
    // starts with "Note" does not pass. A drawing without the attribute counts as notes only.
    for (size_t at = vml.find(kObjectType); at != std::string_view::npos; at = vml.find(kObjectType, at + 1))
        if (vml.substr(at + kObjectType.size(), 5) != "Note\"")
            return false;
    return true;
}

bool LooksLikeBinaryWorkbook(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char magic[8] = {};
    in.read(reinterpret_cast<char*>(magic), sizeof magic);
    static const unsigned char kCompoundFile[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    // A file that is too short or cannot be opened yields fewer than eight bytes and counts as not
    // binary, so Load goes on to ReadZip, which has its own error report.
    return in.gcount() == 8 && std::memcmp(magic, kCompoundFile, 8) == 0;
}

} // namespace

bool SameSheetName(std::string_view a, std::string_view b) { return SameName(a, b); }

// Keeps the characters XML 1.0 can hold and drops the rest: control characters but for tab, line
// feed and carriage return, broken UTF-8, surrogates, U+FFFE and U+FFFF. Nothing is put in place
// of a dropped byte, so the result may be empty or shorter than the input.
std::string Workbook::CleanText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r')
                out += static_cast<char>(c);
            ++i;
            continue;
        }
        // The leading byte gives the length. 0x80 to 0xBF are continuation bytes, and 0xC0 and
        // 0xC1 could only start an overlong form, so the two-byte range begins at 0xC2.
        size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        if (length == 0 || c > 0xF4 || i + length > text.size()) {
            ++i;  // not the start of a character
            continue;
        }
        // The mask keeps the payload of the leading byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and
        // 4. For E2 82 AC it leaves 2, then 0x82, then 0x20AC, the euro sign.
        uint32_t cp = c & (0x7F >> length);
        bool valid = true;
        for (size_t k = 1; k < length; ++k) {
            unsigned char cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        // An overlong form spells a small code in more bytes than it needs. Two-byte forms need no
        // test here, as their leading bytes were turned away above.
        bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
        bool allowed = !(cp >= 0xD800 && cp <= 0xDFFF) && cp != 0xFFFE && cp != 0xFFFF && cp <= 0x10FFFF;
        if (valid && !overlong && allowed)
            out.append(text.substr(i, length));
        // After a bad continuation byte only the leading byte is skipped, since the next one may
        // start a good character. A well-formed but forbidden character is skipped whole.
        i += valid ? length : 1;
    }
    return out;
}

// Builds the package under a fixed name, loads it as a file would be and then renames the sheet,
// so a new workbook goes through the same checks as a loaded one. An empty name gives "Sheet1"; a
// name the rules refuse gives a null result and an error.
std::unique_ptr<Workbook> Workbook::Create(std::string_view sheetName, std::string& error)
{
    std::unique_ptr<Workbook> book(new Workbook);
    std::string name = CleanText(sheetName.empty() ? std::string_view("Sheet1") : sheetName);
    NewWorkbookParts(book->parts_, "Sheet1");
    if (!book->LoadParts(error))
        return nullptr;
    if (!book->RenameSheet(1, name)) {
        error = "invalid sheet name";
        return nullptr;
    }
    return book;
}

// Returns null with the reason in error for anything that cannot be taken in whole; no half-loaded
// workbook gets out.
std::unique_ptr<Workbook> Workbook::Load(const std::filesystem::path& path, std::string& error)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = "not a file";
        return nullptr;
    }
    if (LooksLikeBinaryWorkbook(path)) {
        error = "a binary workbook of the older format, which the bridge cannot read";
        return nullptr;
    }
    ZipEntries entries;
    if (!ReadZip(path, ZipLimits{}, entries, error))
        return nullptr;
    std::unique_ptr<Workbook> book(new Workbook);
    for (auto& [name, bytes] : entries)
        book->parts_[name] = std::move(bytes);
    if (!book->LoadParts(error))
        return nullptr;
    return book;
}

// The order of steps matters: content types come first because later checks ask ContentTypeOf,
// shared strings and styles before the sheets, the list of charts before references are renamed,
// and the active sheet last, since it is clamped to the number of sheets. On false the object is
// partly filled and both callers discard it.
bool Workbook::LoadParts(std::string& error)
{
    auto it = parts_.find("[Content_Types].xml");
    if (it == parts_.end() || !ParseXml(contentTypes_, it->second)) {
        error = "missing or damaged content types";
        return false;
    }
    pugi::xml_document packageRels;
    // The index, read once: a package may hold many parts.
    for (pugi::xml_node o : contentTypes_.document_element().children()) {
        // Keys are lowered because part names and extensions compare without case. emplace keeps
        // the first of two entries with the same key.
        if (Local(o.name()) == "Override")
            overrideTypes_.emplace(Lower(o.attribute("PartName").value()), o.attribute("ContentType").value());
        else if (Local(o.name()) == "Default")
            defaultTypes_.emplace(Lower(o.attribute("Extension").value()), o.attribute("ContentType").value());
    }
    it = parts_.find("_rels/.rels");
    if (it == parts_.end() || !ParseXml(packageRels, it->second)) {
        error = "missing package relationships";
        return false;
    }
    // With several such relationships the last one counts. With none, workbookPart_ stays empty
    // and the next test reports it.
    for (pugi::xml_node r : Child(packageRels, "Relationships").children())
        if (RelTypeIs(r, "officeDocument"))
            workbookPart_ = ResolveTarget("", r.attribute("Target").value());
    it = parts_.find(workbookPart_);
    if (workbookPart_.empty() || it == parts_.end() || !ParseXml(workbook_, it->second)) {
        error = "missing or damaged workbook part";
        return false;
    }
    it = parts_.find(RelsPartOf(workbookPart_));
    if (it == parts_.end() || !ParseXml(workbookRels_, it->second)) {
        error = "missing workbook relationships";
        return false;
    }
    pugi::xml_node rels = Child(workbookRels_, "Relationships");
    std::map<std::string, std::pair<std::string, std::string>> targets;  // id -> kind, part
    // The parts the workbook reads and writes back must be what their relationship says: a
    // styles relationship to a sheet's part would have the save write the stylesheet over it.
    const std::map<std::string, const char*> kExpectedTypes = {
        {"worksheet", kWorksheetType}, {"chartsheet", kChartsheetType}, {"styles", kStylesType}, {"sharedStrings", kSharedStringsType}};
    for (pugi::xml_node r : rels.children()) {
        // An external target is an address outside the package, never one of its parts.
        if (std::string_view(r.attribute("TargetMode").value()) == "External")
            continue;
        std::string part = ResolveTarget(workbookPart_, r.attribute("Target").value());
        std::string_view type = r.attribute("Type").value();
        // When the type holds no slash, rfind gives npos, and npos + 1 wraps to 0, so the whole
        // text is taken as the kind.
        std::string kind(type.substr(type.rfind('/') + 1));
        auto expected = kExpectedTypes.find(kind);
        // A target the package does not hold passes here; the sheet list and the styles branch
        // below deal with it themselves.
        if (expected != kExpectedTypes.end() && parts_.count(part) && ContentTypeOf(part) != expected->second) {
            error = "a " + kind + " relationship that targets a part of another type (" + part + ")";
            return false;
        }
        targets[r.attribute("Id").value()] = {kind, part};
        // Cells refer to these strings by position, so an empty item must be stored too. The cap
        // bounds memory, and an index past the end is handled in LoadCells.
        if (kind == "sharedStrings") {
            auto ss = parts_.find(part);
            pugi::xml_document doc;
            if (ss != parts_.end() && ParseXml(doc, ss->second))
                for (pugi::xml_node si : Child(doc, "sst").children())
                    if (Local(si.name()) == "si" && sharedStrings_.size() < kMaxCells)
                        sharedStrings_.push_back(CleanText(ItemText(si)));
        } else if (kind == "styles") {
            // Without it a colour would add a second styles relationship, which no program opens.
            auto st = parts_.find(part);
            if (!stylesPart_.empty() || st == parts_.end() || !ParseXml(styles_, st->second)) {
                error = "a missing, damaged or second styles part";
                return false;
            }
            stylesPart_ = part;
        }
    }
    pugi::xml_node root = workbook_.first_child();
    while (root && root.type() != pugi::node_element)
        root = root.next_sibling();
    pugi::xml_node sheetList = Child(root, "sheets");
    std::vector<std::pair<std::string, std::string>> mended;  // names as the file had them, and now
    for (pugi::xml_node s : sheetList.children()) {
        if (Local(s.name()) != "sheet")
            continue;
        auto sheet = std::make_unique<Sheet>();
        sheet->id = g_nextSheetId++;
        std::string fileName = CleanText(s.attribute("name").value());
        // A name the spreadsheet programs refuse would fail every rename and every copy of the
        // sheet: it is mended here, checked against the sheets before it.
        sheet->name = UsableSheetName(fileName, nullptr);
        if (sheet->name.empty()) {
            error = "a sheet that no name fits";
            return false;
        }
        // The pair is kept for later, because formulas that use the old name may sit in sheets not
        // loaded yet.
        if (sheet->name != fileName)
            mended.emplace_back(fileName, sheet->name);
        sheet->state = s.attribute("state").value();
        sheet->sheetId = s.attribute("sheetId").as_uint();
        // The relationship id is the "id" that carries a prefix, whichever prefix the file binds;
        // an unprefixed "id" is something else.
        for (pugi::xml_attribute a : s.attributes())
            if (Local(a.name()) == "id" && std::string_view(a.name()) != "id")
                sheet->relId = a.value();
        auto target = targets.find(sheet->relId);
        if (target == targets.end() || !parts_.count(target->second.second)) {
            error = "a sheet without its part";
            return false;
        }
        sheet->part = target->second.second;
        // A chart sheet keeps its bytes in parts_ and has no cells or tree in the model, which is
        // why the editing methods turn it away.
        if (target->second.first == "chartsheet") {
            sheet->chartsheet = true;
        } else if (target->second.first != "worksheet" || !LoadSheet(*sheet, sheet->part, error)) {
            if (error.empty())
                error = "an unknown kind of sheet";
            return false;
        }
        sheets_.push_back(std::move(sheet));
        // TotalCells counts this sheet now that it is in the list; the budget inside LoadCells
        // bounds a single sheet while it is being read.
        if (TotalCells() > kMaxCells) {
            error = "too many cells";
            return false;
        }
    }
    if (sheets_.empty()) {
        error = "a workbook without sheets";
        return false;
    }
    // Each part the save writes belongs to one owner only; two owners would have one written
    // over the other.
    std::set<std::string> written = {"[content_types].xml", Lower(workbookPart_), Lower(RelsPartOf(workbookPart_))};
    // An empty name means the sheet has no such part and is not a clash. The set starts with the
    // parts Save writes for the package and the workbook themselves.
    auto claim = [&](const std::string& part) { return part.empty() || written.insert(Lower(part)).second; };
    bool distinct = claim(stylesPart_);
    for (const auto& sheet : sheets_) {
        // The relationships part of a chart sheet is not claimed, because Save does not write it.
        distinct = distinct && claim(sheet->part) && (sheet->chartsheet || claim(RelsPartOf(sheet->part))) &&
                   claim(sheet->commentsPart) && claim(sheet->vmlPart);
        if (!distinct) {
            error = "two relationships that target one part (" + sheet->part + ")";
            return false;
        }
    }
    if (!distinct) {
        error = "the styles part is another part too";
        return false;
    }
    // Charts are found by their declared type and not through drawings, so those that no loaded
    // sheet points at are renamed as well.
    for (const auto& [part, bytes] : parts_)
        if (const std::string type = ContentTypeOf(part); type == kChartType || type == kChartExType)
            chartParts_.push_back(part);
    // What named a mended sheet by its old name names it by the new one, unless another sheet
    // still has that name.
    for (const auto& [before, now] : mended) {
        // With two sheets called "Data" the second becomes "Data (2)". "Data" is still taken by
        // the first, so formulas that say Data keep meaning that one.
        bool taken = false;
        for (const auto& sheet : sheets_)
            taken = taken || SameName(sheet->name, before);
        if (!before.empty() && !taken)
            RenameReferences(before, now);
    }
    pugi::xml_node view = Child(Child(root, "bookViews"), "workbookView");
    // The file counts tabs from 0 and the model from 1. SetActiveIndex brings a value out of range
    // to the nearest sheet.
    SetActiveIndex(view ? view.attribute("activeTab").as_int(0) + 1 : 1);
    // The calculation chain lists formula cells; once cells change it would be wrong, and the
    // spreadsheet programs rebuild it.
    for (pugi::xml_node r = rels.first_child(); r;) {
        // The sibling is fetched before the removal, which frees r. Save leaves the dropped part
        // out of the package and then clears its content type entry.
        pugi::xml_node next = r.next_sibling();
        if (RelTypeIs(r, "calcChain")) {
            dropped_.insert(ResolveTarget(workbookPart_, r.attribute("Target").value()));
            rels.remove_child(r);
        }
        r = next;
    }
    // Every part is held by the workbook's model from here on; the shared strings now live in
    // the cells.
    return true;
}

// Splits a sheet in three: cells, comments and selection go to the model, sheet.dom keeps the rest
// of the markup with an empty sheetData, and sheet.rels keeps the relationships that Save does not
// rebuild. SheetXml and Save put them together again.
bool Workbook::LoadSheet(Sheet& sheet, const std::string& part, std::string& error)
{
    if (!ParseXml(sheet.dom, parts_[part])) {
        error = "damaged sheet " + part;
        return false;
    }
    pugi::xml_node root = sheet.dom.document_element();
    pugi::xml_node data = Child(root, "sheetData");
    if (!data) {
        error = "a sheet without cells " + part;
        return false;
    }
    if (!LoadCells(sheet, data, error))
        return false;
    // From here on the cells live in sheet.cells alone. Leaving them in the tree as well would
    // hold the data twice and let the two drift apart.
    while (data.first_child())
        data.remove_child(data.first_child());
    sheet.isProtected = Child(root, "sheetProtection").attribute("sheet").as_bool(false);
    pugi::xml_node selection = Child(Child(Child(root, "sheetViews"), "sheetView"), "selection");
    if (selection) {
        std::string_view sqref = selection.attribute("sqref").value();
        // The attribute may list several areas parted by blanks, and the first is taken: "B2:C4
        // E1" gives B2:C4. An unreadable reference leaves the default selection.
        sqref = sqref.substr(0, sqref.find(' '));
        size_t colon = sqref.find(':');
        int c1, r1, c2, r2;
        if (ParseRef(sqref.substr(0, colon), c1, r1)) {
            sheet.selection = {c1, r1, c1, r1};
            if (colon != std::string_view::npos && ParseRef(sqref.substr(colon + 1), c2, r2))
                sheet.selection = {c1, r1, c2, r2};
        }
    }
    // Relationships: comments and their drawing are rebuilt from the model, the rest kept.
    auto relsIt = parts_.find(RelsPartOf(part));
    // A failed parse can leave part of a tree behind, so it is reset before the root element is
    // made.
    if (relsIt == parts_.end() || !ParseXml(sheet.rels, relsIt->second))
        sheet.rels.reset();
    EnsureRelationshipsRoot(sheet.rels);
    pugi::xml_node rels = sheet.rels.child("Relationships");
    std::string vmlRelId;
    for (pugi::xml_node r = rels.first_child(); r;) {
        // The next sibling is read first because removing r frees it.
        pugi::xml_node next = r.next_sibling();
        if (RelTypeIs(r, "comments")) {
            // A target the package does not hold is dropped with its relationship: the save
            // would write the comments under a name that may be no part name at all.
            const std::string target = ResolveTarget(part, r.attribute("Target").value());
            if (parts_.count(target) && ContentTypeOf(target) != kCommentsType) {
                error = "a comments relationship that targets a part of another type (" + target + ")";
                return false;
            }
            if (parts_.count(target)) {
                sheet.commentsPart = target;
                LoadComments(sheet, sheet.commentsPart);
            }
            rels.remove_child(r);
        }
        r = next;
    }
    // A legacy drawing of comment shapes only is the comments' drawing, made anew at a save (or
    // dropped with the last comment); one with other shapes (form controls) stays as it came, and
    // comments then go without shapes. Whether the sheet has comments now does not decide it, so
    // that a sheet saved with its first comment reads back as it was saved.
    pugi::xml_node legacy = Child(root, "legacyDrawing");
    // The relationship id links the legacyDrawing element to its entry in the relationships; both
    // are needed to find the drawing part, and both are removed together below.
    for (pugi::xml_attribute a : legacy.attributes())
        if (Local(a.name()) == "id")
            vmlRelId = a.value();
    for (pugi::xml_node r : rels.children())
        if (vmlRelId == r.attribute("Id").value() && RelTypeIs(r, "vmlDrawing")) {
            const std::string target = ResolveTarget(part, r.attribute("Target").value());
            if (parts_.count(target) && ContentTypeOf(target) != kVmlType) {
                error = "a drawing relationship that targets a part of another type (" + target + ")";
                return false;
            }
            // Breaking here leaves the element and its relationship in place. Save sees the
            // element and does not add a drawing of its own.
            if (auto vml = parts_.find(target); vml != parts_.end() && !HoldsNotesOnly(vml->second))
                break;
            // A drawing the package does not hold goes; the comments get one of their own.
            if (parts_.count(target))
                sheet.vmlPart = target;
            // The loop ends right after the removal, since its iterator would otherwise step on
            // from a freed node.
            rels.remove_child(r);
            root.remove_child(legacy);
            break;
        }
    return true;
}

// Turns the rows into the sparse map of cells. Rows and cells may leave out their position, which
// then follows from the one before. Any position past the limits, or one cell more than the
// budget, fails the whole load.
bool Workbook::LoadCells(Sheet& sheet, pugi::xml_node sheetData, std::string& error)
{
    // The sheet is not in sheets_ yet, so TotalCells gives the count of the sheets before it and
    // the difference is what this one may still use.
    size_t budget = kMaxCells - std::min(kMaxCells, TotalCells());
    int rowNumber = 0;
    for (pugi::xml_node row : sheetData.children()) {
        if (Local(row.name()) != "row")
            continue;
        pugi::xml_attribute r = row.attribute("r");
        // A row without "r" is the one after the previous row: rows 3, none, none give 3, 4 and 5.
        rowNumber = r ? r.as_int(0) : rowNumber + 1;
        if (rowNumber < 1 || rowNumber > kMaxRows) {
            error = "a row past the sheet's limits";
            return false;
        }
        std::vector<std::pair<std::string, std::string>> attributes;
        // "r" is written anew from the key, and "spans" describes which columns are used, which
        // would go stale once cells change. Others, such as height and style, are kept as text and
        // written back.
        for (pugi::xml_attribute a : row.attributes())
            if (std::string_view(a.name()) != "r" && std::string_view(a.name()) != "spans")
                attributes.emplace_back(a.name(), a.value());
        if (!attributes.empty())
            sheet.rowAttributes[rowNumber] = std::move(attributes);
        int column = 0;
        for (pugi::xml_node c : row.children()) {
            if (Local(c.name()) != "c")
                continue;
            int cellRow = rowNumber;
            pugi::xml_attribute ref = c.attribute("r");
            if (ref) {
                // ParseRef also sets column, so a following cell without a reference continues
                // from there: after "D5" comes column 5. A reference may name another row than its
                // row element, and the reference wins.
                if (!ParseRef(ref.value(), column, cellRow)) {
                    error = "a cell past the sheet's limits";
                    return false;
                }
            } else if (++column > kMaxColumns) {
                error = "a cell past the sheet's limits";
                return false;
            }
            if (sheet.cells.size() >= budget) {
                error = "too many cells";
                return false;
            }
            // A new cell is of kind Empty, with no style and no formula; the branches below fill
            // in what the file gives.
            Cell cell;
            ParseUint(c.attribute("s").value(), cell.style);
            std::string_view type = c.attribute("t").value();
            std::string value = Child(c, "v").text().get();
            if (pugi::xml_node f = Child(c, "f")) {
                // The formula is kept as printed XML with its element and attributes, so shared
                // and array formulas come back as they were. SheetXml pastes it in without
                // escaping, so the field must hold well-formed markup.
                cell.formula = Print(f);
                sheet.formulaCells.insert(CellKey(column, cellRow));
            }
            if (type == "s") {
                uint32_t index = 0;
                // An index that is unreadable or past the list leaves the cell Empty and does not
                // fail the load.
                if (ParseUint(value, index) && index < sharedStrings_.size()) {
                    cell.kind = CellKind::Text;
                    cell.value = sharedStrings_[index];
                }
            } else if (type == "inlineStr") {
                cell.kind = CellKind::Text;
                cell.value = CleanText(ItemText(Child(c, "is")));
            } else if (type == "str") {
                cell.kind = CellKind::Text;
                cell.value = CleanText(value);
            } else if (type == "b") {
                // Anything but "1" counts as false, so the field holds exactly "1" or "0", which
                // CellText relies on.
                cell.kind = CellKind::Bool;
                cell.value = value == "1" ? "1" : "0";
            } else if (type == "e" || type == "d") {
                cell.kind = type == "e" ? CellKind::Error : CellKind::Date;
                cell.value = CleanText(value);
            } else if (!value.empty()) {
                double number;
                // The value is checked but stored in the file's own digits, so a cell nobody edits
                // is saved with the number text it came with.
                if (!ReadsAsNumber(value, number)) {
                    error = "a number cell that holds no number";
                    return false;
                }
                cell.kind = CellKind::Number;
                cell.value = value;
            }
            // A cell with neither value, style nor formula says nothing that its absence would
            // not, so it takes no room in the map.
            if (cell.kind == CellKind::Empty && cell.style == 0 && cell.formula.empty())
                continue;
            sheet.cells[CellKey(column, cellRow)] = std::move(cell);
        }
    }
    return true;
}

// Reads what it can: a missing or damaged part gives no comments, and an entry whose reference
// does not parse is skipped, without failing the load.
void Workbook::LoadComments(Sheet& sheet, const std::string& part)
{
    auto it = parts_.find(part);
    pugi::xml_document doc;
    if (it == parts_.end() || !ParseXml(doc, it->second))
        return;
    pugi::xml_node root = doc.document_element();
    // Comments point at authors by position, so an empty name is kept in the list.
    std::vector<std::string> authors;
    for (pugi::xml_node a : Child(root, "authors").children())
        authors.push_back(CleanText(a.text().get()));
    for (pugi::xml_node c : Child(root, "commentList").children()) {
        if (sheet.comments.size() >= kMaxCells)
            break;
        int column, row;
        if (!ParseRef(c.attribute("ref").value(), column, row))
            continue;
        // An index past the authors gives an empty author and does not lose the comment.
        size_t author = c.attribute("authorId").as_uint(0);
        sheet.comments[CellKey(column, row)] =
            Comment{CleanText(ItemText(Child(c, "text"))), author < authors.size() ? authors[author] : std::string()};
    }
}

// Adds up the sizes of the sheets' maps, so its cost grows with the number of sheets, not of
// cells. A sheet that is still loading or being copied is not in the list yet and does not count.
size_t Workbook::TotalCells() const
{
    size_t total = 0;
    for (const auto& s : sheets_)
        total += s->cells.size();
    return total;
}

// Indexes are counted from 1, and anything outside gives null. They shift when a sheet is deleted,
// so a lasting handle must be the id that SheetById takes.
Sheet* Workbook::SheetAt(int index)
{
    return index >= 1 && index <= SheetCount() ? sheets_[static_cast<size_t>(index - 1)].get() : nullptr;
}

Sheet* Workbook::SheetById(uint64_t id)
{
    for (auto& s : sheets_)
        if (s->id == id)
            return s.get();
    return nullptr;
}

// Returns 0 for null or for a sheet of another workbook, a value no real index has.
int Workbook::IndexOf(const Sheet* sheet) const
{
    for (size_t i = 0; i < sheets_.size(); ++i)
        if (sheets_[i].get() == sheet)
            return static_cast<int>(i) + 1;
    return 0;
}

// The inner max keeps the upper bound at 1 or more while there are no sheets, because std::clamp
// needs its bounds in order.
void Workbook::SetActiveIndex(int index) { active_ = std::clamp(index, 1, std::max(1, SheetCount())); }

// Expects text already cleaned. The test for zero units comes first, so front() and back() are not
// reached with an empty name.
bool Workbook::ValidSheetName(std::string_view name, const Sheet* except) const
{
    size_t units = NameUnits(name);
    if (units == 0 || units > kMaxSheetNameUnits || name.front() == '\'' || name.back() == '\'')
        return false;
    if (name.find_first_of(kNameForbidden) != std::string_view::npos || std::any_of(name.begin(), name.end(), ControlCharacter))
        return false;
    // The sheet passed as except is not compared with itself, so a rename that changes nothing but
    // case, "data" to "Data", is allowed.
    for (const auto& s : sheets_)
        if (s.get() != except && SameName(s->name, name))
            return false;
    return true;
}

// Gives the base with a number, as in "Data (2)", or an empty string when no number makes it
// valid, for instance because the base starts with an apostrophe.
std::string Workbook::NumberedName(std::string_view base, const Sheet* except) const
{
    // One more number than there are sheets: each sheet holds at most one of them.
    for (size_t n = 2; n <= sheets_.size() + 2; ++n) {
        std::string suffix = " (" + std::to_string(n) + ")";
        // The base is shortened to fit the number: " (2)" takes 4 of the 31 units and leaves 27, "
        // (10)" takes 5 and leaves 26.
        std::string candidate = CutToUnits(base, kMaxSheetNameUnits - suffix.size()) + suffix;
        if (ValidSheetName(candidate, except))
            return candidate;
    }
    return {};
}

// Tries the mended name, then that name with a number, then "Sheet" with a number. Unlike
// RenameSheet, which refuses a bad name, this finds a usable one: "'Q1/Q2'" comes out as "Q1_Q2"
// when that is free.
std::string Workbook::UsableSheetName(std::string_view wanted, const Sheet* except) const
{
    std::string name = WithoutControls(CleanText(wanted));
    for (char& c : name)
        if (std::strchr(kNameForbidden, c))
            c = '_';
    auto trimApostrophes = [](std::string& n) {
        size_t first = n.find_first_not_of('\'');
        n = first == std::string::npos ? std::string() : n.substr(first);
        while (!n.empty() && n.back() == '\'')
            n.pop_back();
    };
    trimApostrophes(name);
    name = CutToUnits(name, kMaxSheetNameUnits);
    // Cutting at 31 units can leave an apostrophe at the end that was inside the name before, so
    // the ends are trimmed a second time.
    trimApostrophes(name);
    if (!name.empty()) {
        if (ValidSheetName(name, except))
            return name;
        if (std::string numbered = NumberedName(name, except); !numbered.empty())
            return numbered;
    }
    for (size_t n = 1; n <= sheets_.size() + 1; ++n)
        if (std::string plain = "Sheet" + std::to_string(n); ValidSheetName(plain, except))
            return plain;
    return {};
}

// Returns false and changes nothing when the index or the cleaned name is not acceptable. The
// stored name may differ from the one given, since dropped bytes and control characters are dealt
// with first.
bool Workbook::RenameSheet(int index, std::string_view name)
{
    Sheet* sheet = SheetAt(index);
    std::string clean = WithoutControls(CleanText(name));
    if (!sheet || !ValidSheetName(clean, sheet))
        return false;
    if (clean != sheet->name) {
        // The old name is moved to a local because RenameReferences gets a view of it and must
        // still find it after sheet->name has been overwritten.
        std::string before = std::move(sheet->name);
        sheet->name = clean;
        RenameReferences(before, clean);
    }
    return true;
}

std::string Workbook::ContentTypeOf(const std::string& part) const
{
    // An override for the exact part wins over the default for its extension. The keys have a
    // leading slash, which part names in parts_ lack.
    if (auto o = overrideTypes_.find(Lower("/" + part)); o != overrideTypes_.end())
        return o->second;
    size_t dot = part.rfind('.');
    size_t slash = part.rfind('/');
    // A dot in a folder name is not the start of an extension, so it has to come after the last
    // slash.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    auto d = defaultTypes_.find(Lower(part.substr(dot + 1)));
    return d != defaultTypes_.end() ? d->second : std::string();
}

// Carries a new sheet name into three places: defined names, chart formulas held as raw bytes in
// parts_, and cell formulas. It goes by name alone, so the caller must make sure that no other
// sheet still answers to the old one.
void Workbook::RenameReferences(std::string_view oldName, std::string_view newName)
{
    auto rename = [&](std::string& text) {
        if (!MayMention(text, oldName))
            return false;
        // The text is replaced only on a real change, and the result tells callers whether there
        // is a node to write back.
        bool changed = false;
        std::string renamed = RenameInFormula(text, oldName, newName, changed);
        if (changed)
            text = std::move(renamed);
        return changed;
    };
    for (pugi::xml_node n : Child(workbook_.document_element(), "definedNames").children()) {
        std::string text = n.text().get();
        if (Local(n.name()) == "definedName" && rename(text))
            n.text().set(text.c_str());
    }
    // The series of the charts: every formula element, walked without recursion.
    for (const std::string& part : chartParts_) {
        auto it = parts_.find(part);
        pugi::xml_document doc;
        // The raw bytes are searched before they are parsed, because parsing a chart costs far
        // more than the search. Dropped parts are skipped, as they will not be saved.
        if (it == parts_.end() || dropped_.count(part) || !MayMention(it->second, oldName) || !ParseXml(doc, it->second))
            continue;
        std::string& bytes = it->second;
        bool changed = false;
        pugi::xml_node top = doc.document_element();
        for (pugi::xml_node n = top; n;) {
            if (n.type() == pugi::node_element && Local(n.name()) == "f") {
                std::string text = n.text().get();
                if (rename(text)) {
                    n.text().set(text.c_str());
                    changed = true;
                }
            }
            if (n.first_child()) {
                n = n.first_child();
                continue;
            }
            while (n && n != top && !n.next_sibling())
                n = n.parent();
            n = (n && n != top) ? n.next_sibling() : pugi::xml_node();
        }
        // The printed form differs from the file's bytes in details such as the declaration, so a
        // chart without a change must not be printed back.
        if (!changed)
            continue;
        // A chart whose formulas are back to what the template had keeps the template's bytes.
        const std::string& original = chartsAsLoaded_.emplace(part, bytes).first->second;
        // The bytes as first seen are printed the same way for the comparison, so layout does not
        // count. After "Data" to "Temp" and back to "Data" the two prints agree and the first
        // bytes return.
        std::string printed = PrintDocument(doc);
        pugi::xml_document before;
        bytes = ParseXml(before, original) && PrintDocument(before) == printed ? original : std::move(printed);
    }
    // The formula cells only: a logging sheet holds many more cells than formulas. A cell whose
    // formula a value has replaced since leaves the list here.
    for (auto& sheet : sheets_) {
        // SetCellText and ClearRange remove formulas without touching this set, so it may name
        // cells that have none. It must not miss a cell that has one, or a rename would pass that
        // cell by.
        for (auto key = sheet->formulaCells.begin(); key != sheet->formulaCells.end();) {
            auto it = sheet->cells.find(*key);
            if (it == sheet->cells.end() || it->second.formula.empty()) {
                key = sheet->formulaCells.erase(key);
                continue;
            }
            // The iterator moves on before the tests below, whose continue would otherwise stay on
            // the same key for good.
            ++key;
            Cell& cell = it->second;
            pugi::xml_document doc;
            if (!MayMention(cell.formula, oldName) || !ParseXml(doc, cell.formula))
                continue;
            // The stored formula is XML, so it is parsed to get the plain text and printed again.
            // Its attributes, such as the range of a shared formula, are kept.
            pugi::xml_node f = doc.document_element();
            std::string text = f.text().get();
            if (rename(text)) {
                f.text().set(text.c_str());
                cell.formula = Print(f);
            }
        }
    }
}

// Appends a copy at the end and returns its index, or 0 when the index is bad, the source is a
// chart sheet or the cells would pass the limit. Copied formulas keep naming the sheets they named
// before.
int Workbook::CopySheet(int index)
{
    Sheet* source = SheetAt(index);
    if (!source || source->chartsheet || TotalCells() + source->cells.size() > kMaxCells)
        return 0;
    // The numbered name, or any free one when the source's name cannot take a number.
    std::string name = NumberedName(source->name, nullptr);
    if (name.empty())
        name = UsableSheetName("", nullptr);
    if (name.empty())
        return 0;
    // Part, relationship id and sheetId are left unset, which tells Save to assign new ones.
    // Copying them would make two sheets write to one part.
    auto copy = std::make_unique<Sheet>();
    copy->id = g_nextSheetId++;
    copy->name = std::move(name);
    copy->formulaCells = source->formulaCells;
    copy->cells = source->cells;
    copy->comments = source->comments;
    copy->rowAttributes = source->rowAttributes;
    copy->isProtected = source->isProtected;
    copy->selection = source->selection;
    copy->dom.reset(source->dom);
    // What the source points at (drawings, tables, links) belongs to the source; the copy keeps
    // its cells, comments and layout only.
    std::vector<pugi::xml_node> linked;
    // The nodes are listed first and removed afterwards, since removing during the walk would free
    // the node the walk stands on.
    CollectLinked(copy->dom.document_element(), linked);
    for (pugi::xml_node n : linked)
        n.parent().remove_child(n);
    EnsureRelationshipsRoot(copy->rels);
    sheets_.push_back(std::move(copy));
    return SheetCount();
}

// Removes the sheet, its relationship and its own names, and marks its parts as dropped; the bytes
// stay in parts_ until the next save. The last sheet cannot be deleted, as a workbook needs one.
bool Workbook::DeleteSheet(int index)
{
    Sheet* sheet = SheetAt(index);
    if (!sheet || SheetCount() <= 1)
        return false;
    // A sheet copied but not yet saved has no part, so there is nothing to drop.
    if (!sheet->part.empty()) {
        dropped_.insert(sheet->part);
        dropped_.insert(RelsPartOf(sheet->part));
    }
    if (!sheet->commentsPart.empty())
        dropped_.insert(sheet->commentsPart);
    if (!sheet->vmlPart.empty())
        dropped_.insert(sheet->vmlPart);
    pugi::xml_node rels = Child(workbookRels_, "Relationships");
    for (pugi::xml_node r : rels.children())
        if (!sheet->relId.empty() && sheet->relId == r.attribute("Id").value()) {
            rels.remove_child(r);
            break;
        }
    // Names that belong to a sheet follow its position.
    pugi::xml_node names = Child(workbook_.document_element(), "definedNames");
    for (pugi::xml_node n = names.first_child(); n;) {
        pugi::xml_node next = n.next_sibling();
        pugi::xml_attribute local = n.attribute("localSheetId");
        if (local) {
            // localSheetId counts from 0, index from 1. Deleting sheet 2 removes names with
            // localSheetId 1, and a name with 3 has position 4 and gets 4 - 2 = 2, its sheet's new
            // place.
            int position = local.as_int(-1) + 1;
            if (position == index)
                names.remove_child(n);
            else if (position > index)
                local = position - 2;
        }
        n = next;
    }
    sheets_.erase(sheets_.begin() + (index - 1));
    // With sheet 3 active, deleting sheet 1 makes it 2, so the same sheet stays active. When the
    // active sheet goes, its successor takes the index, or the one before it if it was last.
    if (active_ > index || active_ > SheetCount())
        --active_;
    SetActiveIndex(active_);
    return true;
}

// Writes text as a user would type it: what reads as a number becomes one, the rest stays text,
// and any formula is replaced. A position outside the sheet, a chart sheet or a full workbook
// leaves everything as it was, without a report.
void Workbook::SetCellText(Sheet& sheet, int column, int row, std::string_view text)
{
    if (sheet.chartsheet || column < 1 || column > kMaxColumns || row < 1 || row > kMaxRows)
        return;
    uint64_t key = CellKey(column, row);
    auto it = sheet.cells.find(key);
    std::string clean = CleanText(text);
    if (clean.empty()) {
        // Emptying a cell keeps a style it has, so a coloured cell stays coloured; one without a
        // style is taken out of the map.
        if (it != sheet.cells.end()) {
            if (it->second.style == 0)
                sheet.cells.erase(it);
            else
                it->second = Cell{CellKind::Empty, {}, it->second.style, {}};
        }
        return;
    }
    if (it == sheet.cells.end()) {
        // The limit applies to new cells alone; an existing cell can still be changed in a full
        // workbook.
        if (TotalCells() >= kMaxCells)
            return;
        it = sheet.cells.emplace(key, Cell{}).first;
    }
    Cell& cell = it->second;
    cell.formula.clear();
    double number;
    // The number is stored in its shortest form, so "007" is kept as 7 and "1.50" as 1.5. A
    // trailing blank or a thousands separator makes it text.
    if (ReadsAsNumber(clean, number)) {
        cell.kind = CellKind::Number;
        cell.value = FormatNumber(number);
    } else {
        cell.kind = CellKind::Text;
        cell.value = std::move(clean);
    }
}

// For a formula cell this is the value last stored with it, not the formula; nothing is calculated
// here. An absent cell and an empty one both give an empty string.
std::string Workbook::CellText(const Sheet& sheet, int column, int row) const
{
    if (column < 1 || column > kMaxColumns || row < 1 || row > kMaxRows)
        return {};
    auto it = sheet.cells.find(CellKey(column, row));
    if (it == sheet.cells.end())
        return {};
    if (it->second.kind == CellKind::Bool)
        return it->second.value == "1" ? "TRUE" : "FALSE";
    return it->second.value;
}

void Workbook::ClearRange(Sheet& sheet, Rect range)
{
    range = Clamp(range);
    // The code relies on keys sorting by row and then by column. Clearing B2:C4 walks from B2 to
    // the end of row 4 and skips cells outside columns B and C, such as D2, so absent cells cost
    // nothing.
    auto it = sheet.cells.lower_bound(CellKey(range.left, range.top));
    auto end = sheet.cells.upper_bound(CellKey(kMaxColumns, range.bottom));
    while (it != end) {
        int column = KeyColumn(it->first);
        if (column < range.left || column > range.right) {
            ++it;
            continue;
        }
        // Clearing contents keeps the cell's format, as the spreadsheet programs do.
        if (it->second.style == 0) {
            // erase returns the next element, so it must not be advanced again. The end iterator
            // lies past the range and is not erased, so it stays valid.
            it = sheet.cells.erase(it);
        } else {
            it->second = Cell{CellKind::Empty, {}, it->second.style, {}};
            ++it;
        }
    }
}

// An empty text removes the comment. A comment does not need a cell under it, so none is made.
void Workbook::SetComment(Sheet& sheet, int column, int row, std::string_view text)
{
    if (sheet.chartsheet || column < 1 || column > kMaxColumns || row < 1 || row > kMaxRows)
        return;
    uint64_t key = CellKey(column, row);
    if (text.empty()) {
        sheet.comments.erase(key);
        return;
    }
    if (sheet.comments.size() >= kMaxCells)
        return;
    // Only the text is set, so a comment from the file keeps its author and a new one has none.
    sheet.comments[key].text = CleanText(text);
}

Rect Workbook::UsedRange(const Sheet& sheet) const
{
    if (sheet.cells.empty())
        return Rect{};
    // Rows come straight from the first and the last key, because keys sort by row. Columns need
    // the full pass, which starts from the reversed bounds so that the first cell sets both.
    Rect r{kMaxColumns, KeyRow(sheet.cells.begin()->first), 1, KeyRow(sheet.cells.rbegin()->first)};
    for (const auto& [key, cell] : sheet.cells) {
        r.left = std::min(r.left, KeyColumn(key));
        r.right = std::max(r.right, KeyColumn(key));
    }
    return r;
}

// Ensures a stylesheet exists before it is changed. Loading leaves stylesPart_ empty only when the
// workbook has no styles relationship, so the one added here is the sole one.
pugi::xml_node Workbook::StylesRoot()
{
    if (stylesPart_.empty()) {
        // A package without styles gets the same minimal part a new workbook has.
        std::map<std::string, std::string> fresh;
        std::string part = NewWorkbookParts(fresh, "Sheet1");
        stylesPart_ = ResolveTarget(workbookPart_, "styles.xml");
        if (parts_.count(stylesPart_))
            stylesPart_ = FreePartName("xl/styles", ".xml");
        ParseXml(styles_, fresh[part]);
        AddRel(Child(workbookRels_, "Relationships"), "styles", RelativeTarget(workbookPart_, stylesPart_));
        // Save writes the stylesheet and its content type when this flag is set; otherwise the
        // loaded bytes go through as they came.
        stylesChanged_ = true;
    }
    return styles_.document_element();
}

// Returns the index of a format like base but with the given fill or font colour. The base is not
// altered, since other cells may use it; a copy is appended, so existing indexes keep their
// meaning. Results are remembered, so colouring a thousand like cells adds one format and not a
// thousand.
uint32_t Workbook::StyleWithColour(uint32_t base, bool fill, uint32_t colour)
{
    auto key = std::make_tuple(base, fill, colour);
    if (auto it = colourStyles_.find(key); it != colourStyles_.end())
        return it->second;
    pugi::xml_node root = StylesRoot();
    auto list = [&](const char* name) {
        pugi::xml_node n = Child(root, name);
        if (!n) {
            // The lists keep the schema's order: fonts, fills before cellXfs.
            pugi::xml_node before = Child(root, std::string_view(name) == "fonts" ? "fills" : std::string_view(name) == "fills" ? "borders" : "cellStyles");
            n = before ? root.insert_child_before(name, before) : root.append_child(name);
        }
        return n;
    };
    // Positions are counted from the elements, not read from the "count" attribute, which a file
    // may have wrong or leave out. The index of an appended element is this count minus one.
    auto countOf = [](pugi::xml_node n) {
        uint32_t count = 0;
        for (pugi::xml_node c : n.children())
            if (c.type() == pugi::node_element)
                ++count;
        return count;
    };
    auto nth = [](pugi::xml_node n, uint32_t index) {
        for (pugi::xml_node c : n.children())
            if (c.type() == pugi::node_element && index-- == 0)
                return c;
        return pugi::xml_node();
    };
    char rgb[16];
    // The colour comes with red in the lowest byte, while the file wants opaque alpha and then red
    // first: 0x0000FF gives "FFFF0000".
    std::snprintf(rgb, sizeof rgb, "FF%02X%02X%02X", colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);

    pugi::xml_node xfs = list("cellXfs");
    // An empty list gets a plain format first, so that there is something to copy and the new
    // format does not become style 0, which unstyled cells use.
    if (countOf(xfs) == 0) {
        pugi::xml_node xf = xfs.append_child("xf");
        for (const char* a : {"numFmtId", "fontId", "fillId", "borderId", "xfId"})
            xf.append_attribute(a) = "0";
    }
    // A style number past the list, which a file can hold, falls back to format 0.
    pugi::xml_node baseXf = nth(xfs, base < countOf(xfs) ? base : 0);
    pugi::xml_node newXf = xfs.append_copy(baseXf);
    if (fill) {
        pugi::xml_node fills = list("fills");
        pugi::xml_node f = fills.append_child("fill").append_child("patternFill");
        f.append_attribute("patternType") = "solid";
        f.append_child("fgColor").append_attribute("rgb") = rgb;
        f.append_child("bgColor").append_attribute("indexed") = "64";
        // In a new workbook, which has two fills, the first one added makes the count 3, and its
        // id is 2.
        uint32_t id = countOf(fills) - 1;
        fills.attribute("count") ? fills.attribute("count").set_value(id + 1) : fills.append_attribute("count").set_value(id + 1);
        (newXf.attribute("fillId") ? newXf.attribute("fillId") : newXf.append_attribute("fillId")).set_value(id);
        (newXf.attribute("applyFill") ? newXf.attribute("applyFill") : newXf.append_attribute("applyFill")).set_value("1");
    } else {
        pugi::xml_node fonts = list("fonts");
        uint32_t baseFont = baseXf.attribute("fontId").as_uint(0);
        // The font is copied so that name, size and bold carry over. Its old colour is removed
        // first, as a font holds one.
        pugi::xml_node font = nth(fonts, baseFont) ? fonts.append_copy(nth(fonts, baseFont)) : fonts.append_child("font");
        if (pugi::xml_node old = Child(font, "color"))
            font.remove_child(old);
        // A font's colour comes after its bold, italic ... flags and before its size.
        pugi::xml_node size = Child(font, "sz");
        pugi::xml_node color = size ? font.insert_child_before("color", size) : font.append_child("color");
        color.append_attribute("rgb") = rgb;
        uint32_t id = countOf(fonts) - 1;
        fonts.attribute("count") ? fonts.attribute("count").set_value(id + 1) : fonts.append_attribute("count").set_value(id + 1);
        (newXf.attribute("fontId") ? newXf.attribute("fontId") : newXf.append_attribute("fontId")).set_value(id);
        (newXf.attribute("applyFont") ? newXf.attribute("applyFont") : newXf.append_attribute("applyFont")).set_value("1");
    }
    uint32_t index = countOf(xfs) - 1;
    (xfs.attribute("count") ? xfs.attribute("count") : xfs.append_attribute("count")).set_value(index + 1);
    stylesChanged_ = true;
    colourStyles_[key] = index;
    // Also remembered under the new index, so colouring the same cell again with the same colour
    // gives the style it already has.
    colourStyles_[std::make_tuple(index, fill, colour)] = index;
    return index;
}

// Colours blank positions too, by making cells that hold nothing but a style. That is why the
// limit is tested for the whole area before the first cell is touched; on false nothing has
// changed.
bool Workbook::ColourRange(Sheet& sheet, Rect range, bool fill, uint32_t colour)
{
    if (sheet.chartsheet)
        return false;
    range = Clamp(range);
    // The sides are widened before they are multiplied, because the area of a full sheet does not
    // fit in an int. The test takes each cell of the range as new, whether or not it exists.
    uint64_t area = static_cast<uint64_t>(range.right - range.left + 1) * static_cast<uint64_t>(range.bottom - range.top + 1);
    if (TotalCells() + area > kMaxCells)
        return false;
    for (int row = range.top; row <= range.bottom; ++row)
        for (int column = range.left; column <= range.right; ++column) {
            // operator[] makes a missing cell with style 0, which then serves as the base.
            Cell& cell = sheet.cells[CellKey(column, row)];
            cell.style = StyleWithColour(cell.style, fill, colour);
        }
    return true;
}

bool Workbook::SetFillColour(Sheet& sheet, Rect range, uint32_t colour) { return ColourRange(sheet, range, true, colour); }
bool Workbook::SetFontColour(Sheet& sheet, Rect range, uint32_t colour) { return ColourRange(sheet, range, false, colour); }

// The reading side of StyleWithColour. It adds nothing to the stylesheet, and an unknown style or
// a workbook without styles gives a result with no colours set.
StyleColours Workbook::ColoursOfStyle(uint32_t style) const
{
    StyleColours out;
    pugi::xml_node root = styles_.document_element();
    auto nth = [](pugi::xml_node list, uint32_t index) {
        for (pugi::xml_node c = list.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element && index-- == 0)
                return c;
        return pugi::xml_node();
    };
    // "FFRRGGBB" (or "RRGGBB") as 0x00BBGGRR.
    auto rgb = [](pugi::xml_node color, uint32_t& value) {
        // A colour given by theme or by index has no "rgb" attribute, so it reads as no colour.
        std::string_view text = color.attribute("rgb").value();
        if (text.size() == 8)
            text.remove_prefix(2);
        uint32_t v = 0;
        if (text.size() != 6 || std::from_chars(text.data(), text.data() + 6, v, 16).ptr != text.data() + 6)
            return false;
        // Swaps the outer bytes: "FFFF8000" loses its alpha, reads as 0xFF8000 and becomes
        // 0x0080FF, with red lowest again.
        value = ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
        return true;
    };
    pugi::xml_node xf = nth(Child(root, "cellXfs"), style);
    if (!xf)
        return out;
    pugi::xml_node pattern = Child(nth(Child(root, "fills"), xf.attribute("fillId").as_uint(0)), "patternFill");
    // Other pattern types do not show one plain colour, so no fill is reported for them.
    if (std::string_view(pattern.attribute("patternType").value()) == "solid")
        out.hasFill = rgb(Child(pattern, "fgColor"), out.fill);
    out.hasFont = rgb(Child(nth(Child(root, "fonts"), xf.attribute("fontId").as_uint(0)), "color"), out.font);
    return out;
}

// Does not reserve the name it returns. The caller must store it in the sheet before asking for
// another, or the same name comes back.
std::string Workbook::FreePartName(const std::string& prefix, const std::string& suffix) const
{
    // Every part and every sheet's three parts hold at most one number each: one more is free.
    const size_t limit = parts_.size() + 3 * sheets_.size() + 1;
    std::string name;
    for (size_t n = 1; n <= limit; ++n) {
        name = prefix + std::to_string(n) + suffix;
        // The name of a dropped part may be used again, since that part will not be in the saved
        // package. The sheets are checked as well because a name just assigned is not in parts_
        // yet.
        bool taken = parts_.count(name) && !dropped_.count(name);
        for (const auto& s : sheets_)
            taken = taken || s->part == name || s->commentsPart == name || s->vmlPart == name;
        if (!taken)
            return name;
    }
    return name;
}

// Brings the tree in line with the model, prints it and splices in the cells as text. Building
// nodes for the cells would cost far more memory than the string does. The changes stay in the
// tree, so every step must be repeatable at the next save.
std::string Workbook::SheetXml(Sheet& sheet) const
{
    pugi::xml_node root = sheet.dom.document_element();
    Rect used = UsedRange(sheet);
    pugi::xml_node dimension = OrderedChild(root, "dimension");
    (dimension.attribute("ref") ? dimension.attribute("ref") : dimension.append_attribute("ref")).set_value(RangeRef(used).c_str());

    pugi::xml_node view = Child(OrderedChild(root, "sheetViews"), "sheetView");
    if (!view) {
        view = Child(root, "sheetViews").append_child("sheetView");
        view.append_attribute("workbookViewId") = "0";
    }
    bool active = IndexOf(&sheet) == active_;
    // The mark is taken off and set again for the active sheet alone, since several marked tabs
    // would open as a group.
    if (pugi::xml_attribute tab = view.attribute("tabSelected"))
        view.remove_attribute(tab);
    if (active)
        view.append_attribute("tabSelected") = "1";
    // A view split into panes has a selection per pane, which the model does not hold, so those
    // are left as loaded.
    if (!Child(view, "pane")) {
        while (pugi::xml_node old = Child(view, "selection"))
            view.remove_child(old);
        // A view's selection comes before its pivot selections and extensions.
        pugi::xml_node later = Child(view, "pivotSelection") ? Child(view, "pivotSelection") : Child(view, "extLst");
        pugi::xml_node selection = later ? view.insert_child_before("selection", later) : view.append_child("selection");
        selection.append_attribute("activeCell") = Ref(sheet.selection.left, sheet.selection.top).c_str();
        selection.append_attribute("sqref") = RangeRef(sheet.selection).c_str();
    }

    // An existing element keeps its other attributes, such as the options of what stays allowed;
    // only the switch itself is set.
    if (sheet.isProtected) {
        pugi::xml_node protection = OrderedChild(root, "sheetProtection");
        (protection.attribute("sheet") ? protection.attribute("sheet") : protection.append_attribute("sheet")).set_value("1");
    } else if (pugi::xml_node protection = Child(root, "sheetProtection")) {
        root.remove_child(protection);
    }

    pugi::xml_node data = OrderedChild(root, "sheetData");
    while (data.first_child())
        data.remove_child(data.first_child());
    // Printed text stands between '>' and '<', which the search below uses. The marker is taken
    // out again after printing, so the tree goes back to having no cells.
    data.append_child(pugi::node_pcdata).set_value(kCellsMarker);
    std::string xml = PrintDocument(sheet.dom);
    data.remove_child(data.first_child());

    std::string cells;
    // This iterator advances along with the rows written, so rows must come in ascending order,
    // which the order of the cell keys gives.
    auto rowAttrs = sheet.rowAttributes.begin();
    // Leaves the tag open, so that the caller can end it with ">" for a row with cells or "/>" for
    // one without.
    auto openRow = [&](int row) {
        cells += "<row r=\"" + std::to_string(row) + "\"";
        if (rowAttrs != sheet.rowAttributes.end() && rowAttrs->first == row) {
            for (const auto& [name, value] : rowAttrs->second) {
                cells += " " + name + "=\"";
                AppendEscaped(cells, value, true);
                cells += "\"";
            }
            ++rowAttrs;
        }
    };
    // Rows with attributes but no cells, such as hidden or resized ones, are written in their
    // place. With attributes on rows 2 and 5 and cells in row 5, row 2 goes out closed and row 5
    // is then opened with its attributes.
    auto flushRowsBefore = [&](int row) {
        while (rowAttrs != sheet.rowAttributes.end() && rowAttrs->first < row) {
            openRow(rowAttrs->first);
            cells += "/>";
        }
    };
    int currentRow = 0;
    for (const auto& [key, cell] : sheet.cells) {
        int row = KeyRow(key);
        if (row != currentRow) {
            if (currentRow)
                cells += "</row>";
            flushRowsBefore(row);
            openRow(row);
            cells += ">";
            currentRow = row;
        }
        cells += "<c r=\"" + Ref(KeyColumn(key), row) + "\"";
        if (cell.style)
            cells += " s=\"" + std::to_string(cell.style) + "\"";
        switch (cell.kind) {
        case CellKind::Empty:
            // An empty cell is written for its style or for a formula that has no stored value
            // yet. The continue goes on to the next cell and skips the value below.
            cells += cell.formula.empty() ? "/>" : ">" + cell.formula + "</c>";
            continue;
        case CellKind::Number: cells += ">"; break;
        // Plain text goes inline, so cells need no shared string table. The text result of a
        // formula has to use "str" with a value element instead.
        case CellKind::Text: cells += cell.formula.empty() ? " t=\"inlineStr\">" : " t=\"str\">"; break;
        case CellKind::Bool: cells += " t=\"b\">"; break;
        case CellKind::Error: cells += " t=\"e\">"; break;
        case CellKind::Date: cells += " t=\"d\">"; break;
        }
        // Already XML, so it is not escaped again; for most cells it is empty and adds nothing.
        cells += cell.formula;
        if (cell.kind == CellKind::Text && cell.formula.empty()) {
            cells += "<is><t xml:space=\"preserve\">";
            AppendEscaped(cells, cell.value, false);
            cells += "</t></is></c>";
        } else {
            cells += "<v>";
            AppendEscaped(cells, cell.value, false);
            cells += "</v></c>";
        }
    }
    if (currentRow)
        cells += "</row>";
    // The bound lies past the last possible row, so every remaining row with attributes is written
    // after the final cell.
    flushRowsBefore(kMaxRows + 1);

    std::string marker = std::string(">") + kCellsMarker + "<";
    size_t at = xml.find(marker);
    // The replacement starts one character in, which leaves the '>' and '<' around the marker in
    // place.
    if (at != std::string::npos)
        xml.replace(at + 1, std::strlen(kCellsMarker), cells);
    return xml;
}

// Works in a fixed order: each sheet first, because it may receive names, ids and relationships;
// then the workbook part that lists them; then the content types, which must match the final set
// of parts; and the archive last.
bool Workbook::Save(const std::filesystem::path& path, std::string& error)
{
    // A copy, so parts_ is untouched when a save fails. Parts the model knows nothing of, such as
    // images and drawings, go from here into the archive byte for byte.
    std::map<std::string, std::string> out = parts_;
    for (const auto& name : dropped_)
        out.erase(name);
    pugi::xml_node wbRoot = workbook_.document_element();
    pugi::xml_node wbRels = Child(workbookRels_, "Relationships");
    pugi::xml_node types = contentTypes_.document_element();
    // Part names are compared without case, as the package format compares them: an entry that
    // names a part in other case is that part's entry.
    auto folded = [](std::string_view name) {
        std::string out(name);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return out;
    };
    // Changes the entry a part has and adds one if it has none, so saving again does not pile up
    // duplicates.
    auto setOverride = [&](const std::string& part, const char* type) {
        std::string name = "/" + part;
        for (pugi::xml_node o : types.children())
            if (Local(o.name()) == "Override" && folded(name) == folded(o.attribute("PartName").value())) {
                // An entry without its type attribute gets one; else the part is left untyped.
                pugi::xml_attribute attribute = o.attribute("ContentType");
                (attribute ? attribute : o.append_attribute("ContentType")).set_value(type);
                return;
            }
        pugi::xml_node o = types.append_child("Override");
        o.append_attribute("PartName") = name.c_str();
        o.append_attribute("ContentType") = type;
    };

    uint32_t maxSheetId = 0;
    // New sheets are numbered after the highest id in use: with 1 and 3 in the file, a copy gets 4
    // and not the free 2.
    for (const auto& s : sheets_)
        maxSheetId = std::max(maxSheetId, s->sheetId);
    int vmlBlock = 1;
    for (auto& holder : sheets_) {
        Sheet& sheet = *holder;
        if (sheet.sheetId == 0)
            sheet.sheetId = ++maxSheetId;
        if (sheet.part.empty())
            sheet.part = FreePartName("xl/worksheets/sheet", ".xml");
        if (sheet.relId.empty())
            sheet.relId = AddRel(wbRels, "worksheet", RelativeTarget(workbookPart_, sheet.part));
        // The bytes of a chart sheet are in the copied parts already; it needed no more than its
        // entry in the sheet list.
        if (sheet.chartsheet)
            continue;
        setOverride(sheet.part, kWorksheetType);
        // Comment relationships are added to a copy, so sheet.rels stays without them and repeated
        // saves do not collect more.
        pugi::xml_document rels;
        rels.reset(sheet.rels);
        pugi::xml_node relsRoot = rels.child("Relationships");
        pugi::xml_node root = sheet.dom.document_element();
        pugi::xml_node ownDrawing;
        // Without comments their parts are left out. The relationships and the drawing element
        // were removed at load, so nothing in the sheet points at them any more.
        if (sheet.comments.empty()) {
            for (std::string* owned : {&sheet.commentsPart, &sheet.vmlPart})
                if (!owned->empty()) {
                    out.erase(*owned);
                    owned->clear();
                }
        } else {
            if (sheet.commentsPart.empty())
                sheet.commentsPart = FreePartName("xl/comments", ".xml");
            if (sheet.vmlPart.empty())
                sheet.vmlPart = FreePartName("xl/drawings/vmlDrawing", ".vml");
            AddRel(relsRoot, "comments", RelativeTarget(sheet.part, sheet.commentsPart));
            setOverride(sheet.commentsPart, kCommentsType);
            // A sheet has one legacy drawing; when another one (form controls) holds the place
            // the comments go without their shapes.
            if (!Child(root, "legacyDrawing")) {
                std::string vmlId = AddRel(relsRoot, "vmlDrawing", RelativeTarget(sheet.part, sheet.vmlPart));
                // The attribute added below uses the prefix "r", which must be declared for the
                // sheet to be well formed.
                if (!root.attribute("xmlns:r"))
                    root.append_attribute("xmlns:r") = kRelNs;
                ownDrawing = OrderedChild(root, "legacyDrawing");
                ownDrawing.append_attribute("r:id") = vmlId.c_str();
                setOverride(sheet.vmlPart, kVmlType);
            }

            std::vector<std::string> authors;
            std::string list;
            std::string shapes;
            int shape = 0;
            for (const auto& [key, comment] : sheet.comments) {
                // Each author is listed once, at the position of first use, and comments refer to
                // that position. An index equal to the size means the author is new.
                size_t author = std::find(authors.begin(), authors.end(), comment.author) - authors.begin();
                if (author == authors.size())
                    authors.push_back(comment.author);
                list += "<comment ref=\"" + Ref(KeyColumn(key), KeyRow(key)) + "\" authorId=\"" + std::to_string(author) +
                        "\"><text><t xml:space=\"preserve\">";
                AppendEscaped(list, comment.text, false);
                list += "</t></text></comment>";
                // Shape ids start at 1025 for the first sheet with comments and at 2049 for the
                // second, which keeps them apart between sheets. A comment on B3 has Row 2 and
                // Column 1, counted from 0, and its box spans columns 2 to 4 and rows 2 to 6,
                // starting right of the cell.
                shapes += "<v:shape id=\"_x0000_s" + std::to_string(1024 * vmlBlock + 1 + shape++) +
                          "\" type=\"#_x0000_t202\" style=\"position:absolute;margin-left:59.25pt;margin-top:1.5pt;"
                          "width:108pt;height:59.25pt;z-index:1;visibility:hidden\" fillcolor=\"#ffffe1\" o:insetmode=\"auto\">"
                          "<v:fill color2=\"#ffffe1\"/><v:shadow on=\"t\" color=\"black\" obscured=\"t\"/>"
                          "<v:path o:connecttype=\"none\"/><v:textbox style=\"mso-direction-alt:auto\"><div style=\"text-align:left\"></div></v:textbox>"
                          "<x:ClientData ObjectType=\"Note\"><x:MoveWithCells/><x:SizeWithCells/><x:Anchor>" + std::to_string(KeyColumn(key)) +
                          ", 15, " + std::to_string(KeyRow(key) - 1) + ", 10, " + std::to_string(KeyColumn(key) + 2) + ", 15, " +
                          std::to_string(KeyRow(key) + 3) + ", 4</x:Anchor><x:AutoFill>False</x:AutoFill>"
                          "<x:Row>" + std::to_string(KeyRow(key) - 1) + "</x:Row><x:Column>" + std::to_string(KeyColumn(key) - 1) +
                          "</x:Column></x:ClientData></v:shape>";
            }
            std::string authorsXml;
            for (const auto& a : authors) {
                authorsXml += "<author>";
                AppendEscaped(authorsXml, a, false);
                authorsXml += "</author>";
            }
            out[sheet.commentsPart] = std::string(kDeclaration) + "<comments xmlns=\"" + kMainNs + "\"><authors>" + authorsXml +
                                      "</authors><commentList>" + list + "</commentList></comments>";
            // Shapes are written just when this save placed the drawing element; otherwise no
            // relationship would lead to the part.
            if (ownDrawing)
                out[sheet.vmlPart] =
                "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
                "xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><o:shapelayout v:ext=\"edit\"><o:idmap v:ext=\"edit\" data=\"" +
                std::to_string(vmlBlock) + "\"/></o:shapelayout><v:shapetype id=\"_x0000_t202\" coordsize=\"21600,21600\" o:spt=\"202\" "
                "path=\"m,l,21600r21600,l21600,xe\"><v:stroke joinstyle=\"miter\"/><v:path gradientshapeok=\"t\" o:connecttype=\"rect\"/>"
                "</v:shapetype>" + shapes + "</xml>";
            ++vmlBlock;
        }
        // Must come after the drawing element is in the tree and before it is taken out again, as
        // SheetXml prints the tree as it stands.
        out[sheet.part] = SheetXml(sheet);
        if (ownDrawing)
            root.remove_child(ownDrawing);
        // A sheet without relationships gets no part for them, and one left from an earlier save
        // is removed.
        if (relsRoot.first_child())
            out[RelsPartOf(sheet.part)] = PrintDocument(rels);
        else
            out.erase(RelsPartOf(sheet.part));
    }

    // The sheet list, the active sheet and the package's index of parts.
    pugi::xml_node sheetList = Child(wbRoot, "sheets");
    // The list is built anew in the order of sheets_, which is the order of the tabs that
    // activeTab and localSheetId count by.
    while (sheetList.first_child())
        sheetList.remove_child(sheetList.first_child());
    for (const auto& s : sheets_) {
        pugi::xml_node n = sheetList.append_child("sheet");
        n.append_attribute("name") = s->name.c_str();
        n.append_attribute("sheetId") = s->sheetId;
        if (!s->state.empty())
            n.append_attribute("state") = s->state.c_str();
        n.append_attribute("r:id") = s->relId.c_str();
    }
    if (!wbRoot.attribute("xmlns:r"))
        wbRoot.append_attribute("xmlns:r") = kRelNs;
    pugi::xml_node views = Child(wbRoot, "bookViews");
    if (!views)
        views = wbRoot.insert_child_before("bookViews", sheetList);
    pugi::xml_node view = Child(views, "workbookView");
    if (!view)
        view = views.append_child("workbookView");
    (view.attribute("activeTab") ? view.attribute("activeTab") : view.append_attribute("activeTab")).set_value(active_ - 1);
    // The first visible tab may lie past the end once sheets are deleted; without the attribute it
    // defaults to the first.
    if (view.attribute("firstSheet").as_int(0) >= SheetCount())
        view.remove_attribute("firstSheet");
    out[workbookPart_] = PrintDocument(workbook_);
    out[RelsPartOf(workbookPart_)] = PrintDocument(workbookRels_);
    // The flag is not cleared after a save, so later saves write the stylesheet again from the
    // tree, which holds every change.
    if (stylesChanged_) {
        out[stylesPart_] = PrintDocument(styles_);
        setOverride(stylesPart_, kStylesType);
    }
    // Overrides for parts that are gone are removed, because an entry without its part can make a
    // program report the package as damaged. The substr drops the leading slash that part names in
    // out do not have.
    std::set<std::string> saved;
    for (const auto& [name, bytes] : out)
        saved.insert(folded(name));
    for (pugi::xml_node o = types.first_child(); o;) {
        pugi::xml_node next = o.next_sibling();
        std::string_view name = o.attribute("PartName").value();
        if (Local(o.name()) == "Override" && !name.empty() && !saved.count(folded(name.substr(1))))
            types.remove_child(o);
        o = next;
    }
    // Printed after the pruning above; any override set later than this would be missing from the
    // package.
    out["[Content_Types].xml"] = PrintDocument(contentTypes_);

    ZipEntries entries;
    // Put first by convention, as some readers look for the content types at the start of the
    // archive.
    entries.emplace_back("[Content_Types].xml", out["[Content_Types].xml"]);
    for (auto& [name, bytes] : out) {
        // What the bridge writes it must read back.
        if (!SafeName(name)) {
            error = "a part name a package cannot hold: " + name;
            return false;
        }
        // The bytes are copied, not moved, because out becomes parts_ once the archive is written.
        if (name != "[Content_Types].xml")
            entries.emplace_back(name, bytes);
    }
    if (!WriteZip(path, entries, error))
        return false;
    // What was saved is the package from now on.
    parts_ = std::move(out);
    // The dropped parts are no longer in parts_, so their marks must go as well: a later part that
    // reuses such a name would otherwise be left out of the next save.
    dropped_.clear();
    return true;
}

} // namespace sheetbridge
