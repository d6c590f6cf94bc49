// A user's .xlsx file as the Excel linkage's template: the spreadsheet bridge loads it, logs a
// row below the used range of the active sheet (values, a comment, colours), copies the sheet,
// renames the copy, deletes the first sheet and saves; the saved file is loaded again.
// The input is the file itself (a zip archive, or anything else a user may name .xlsx), or the
// package's parts as "@@ <name>" lines each followed by the part's bytes, which are put into an
// archive first: the checksums of an archive would stop most changes to the XML inside.
//   - A workbook the bridge saved loads again, with the same sheets and the logged cells.
//   - Saving the reloaded workbook writes the same parts: what reads back writes the same bytes.
#include <string>
#include <vector>

#include "bridges/sheetbridge/workbook.h"
#include "bridges/sheetbridge/zip_archive.h"
#include "tests/fuzz/fuzz_support.h"

using sheetbridge::Rect;
using sheetbridge::Sheet;
using sheetbridge::Workbook;

namespace {

struct Logged {
    int column, row;
    std::string text;
};

std::string SheetNames(Workbook& book)
{
    std::string names;
    for (int i = 1; i <= book.SheetCount(); ++i)
        names += book.SheetAt(i)->name + "\n";
    return names;
}

std::string Parts(const std::filesystem::path& path)
{
    sheetbridge::ZipEntries entries;
    std::string error;
    if (!sheetbridge::ReadZip(path, sheetbridge::ZipLimits{}, entries, error))
        fuzzsupport::Fail("a saved workbook is no archive we read", error);
    std::string out;
    for (const auto& [name, bytes] : entries)
        out += name + "\n" + bytes + "\n";
    return out;
}

// "@@ <name>\n<bytes>" pieces; false when the input is not of that form.
bool SplitParts(std::string_view input, sheetbridge::ZipEntries& parts)
{
    constexpr std::string_view kHead = "@@ ";
    if (!input.starts_with(kHead))
        return false;
    while (!input.empty()) {
        input.remove_prefix(kHead.size());
        const size_t line = input.find('\n');
        if (line == std::string_view::npos)
            return false;
        const size_t next = input.find("\n@@ ", line);
        const std::string_view bytes = input.substr(line + 1, next == std::string_view::npos ? next : next - line - 1);
        parts.emplace_back(std::string(input.substr(0, line)), std::string(bytes));
        input = next == std::string_view::npos ? std::string_view() : input.substr(next + 1);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::SetUpProcess();
    const std::filesystem::path& folder = fuzzsupport::ScratchFolder();
    const std::filesystem::path templatePath = folder / "template.xlsx";
    const std::filesystem::path saved = folder / "saved.xlsx";
    const std::filesystem::path resaved = folder / "resaved.xlsx";
    const std::string_view input = fuzzsupport::AsText(data, size);
    sheetbridge::ZipEntries parts;
    std::string error;
    if (SplitParts(input, parts) ? !sheetbridge::WriteZip(templatePath, parts, error)
                                 : !fuzzsupport::WriteFileBytes(templatePath, input)) {
        // A part list the archive writer refuses (a name it cannot store) is no template.
        fuzzsupport::EmptyFolder(folder);
        return 0;
    }
    std::unique_ptr<Workbook> book = Workbook::Load(templatePath, error);
    if (!book) {
        fuzzsupport::EmptyFolder(folder);
        return 0;
    }

    // One row of the log below what the active sheet holds, as a logging sheet adds it.
    Sheet* sheet = book->SheetAt(book->ActiveIndex());
    const Rect used = book->UsedRange(*sheet);
    const int row = std::min(used.bottom + 1, sheetbridge::kMaxRows);
    const std::vector<Logged> logged{{1, row, "2026/03/01 08:00:00"}, {2, row, "12.5"}, {3, row, "-3"},
                                     {4, row, "Line <1> & \"2\""}};
    for (const Logged& cell : logged)
        book->SetCellText(*sheet, cell.column, cell.row, cell.text);
    book->SetComment(*sheet, 1, row, "logged");
    book->SetFillColour(*sheet, Rect{1, row, 2, row}, 0x00FFCC00);
    book->SetFontColour(*sheet, Rect{3, row, 4, row}, 0x000000FF);
    std::vector<std::string> texts;
    for (const Logged& cell : logged)
        texts.push_back(book->CellText(*sheet, cell.column, cell.row));
    const uint64_t loggedSheet = sheet->id;

    // The sheet steps of a run: a copy of the active sheet under a name of the run's, and the
    // oldest sheet deleted when the workbook holds more than the copy.
    if (const int copy = book->CopySheet(book->ActiveIndex()))
        book->RenameSheet(copy, "Log 2026-03-01");
    if (book->SheetCount() > 1 && book->SheetAt(1)->id != loggedSheet)
        book->DeleteSheet(1);
    const int loggedIndex = book->IndexOf(book->SheetById(loggedSheet));
    const std::string names = SheetNames(*book);

    if (!book->Save(saved, error))
        fuzzsupport::Fail("a loaded workbook cannot be saved", error);
    std::unique_ptr<Workbook> again = Workbook::Load(saved, error);
    if (!again)
        fuzzsupport::Fail("a workbook the bridge saved does not load", error);
    if (const std::string reloaded = SheetNames(*again); reloaded != names)
        fuzzsupport::Fail("the saved workbook has other sheets", names, reloaded);
    for (size_t i = 0; i < logged.size(); ++i)
        if (const std::string text = again->CellText(*again->SheetAt(loggedIndex), logged[i].column, logged[i].row);
            text != texts[i])
            fuzzsupport::Fail("a logged cell came back changed", texts[i], text);
    if (!again->Save(resaved, error))
        fuzzsupport::Fail("a reloaded workbook cannot be saved", error);
    if (const std::string first = Parts(saved), second = Parts(resaved); first != second)
        fuzzsupport::Fail("a saved workbook changed on the way through the file", first, second);
    fuzzsupport::EmptyFolder(folder);
    return 0;
}
