// CSheetRange: settings copy, HMIs of the sheet and the CSV image.
#include "linkages/excel/sheet_range.h"

#include <algorithm>

#include "core/file_helpers.h"
#include "platform/clock.h"
#include "platform/text_encoding.h"

CSheetRange::CSheetRange()
    : PeriodTime(platform::ToTimeT(platform::LocalTime())),
      PassTime(PeriodTime),
      DueEvent(std::make_unique<platform::Event>(true, false))
{
}

CSheetRange::CSheetRange(const CSheetRange& other)
    : LogEnable(other.LogEnable),
      LogMethod(other.LogMethod),
      LogAreaLeft(other.LogAreaLeft),
      LogAreaTop(other.LogAreaTop),
      LogAreaRight(other.LogAreaRight),
      LogAreaBottom(other.LogAreaBottom),
      HasTimeStamp(other.HasTimeStamp),
      TimeStampFormat(other.TimeStampFormat),
      PeriodTime(other.PeriodTime),
      PassTime(other.PassTime),
      SheetScanTime(other.SheetScanTime),
      SheetTrgMethod(other.SheetTrgMethod),
      DueEvent(std::make_unique<platform::Event>(true, false)),
      TemplateCells(other.TemplateCells)
{
}

bool CSheetRange::operator==(const CSheetRange& other) const
{
    return LogEnable == other.LogEnable && LogMethod == other.LogMethod && LogAreaLeft == other.LogAreaLeft &&
           LogAreaTop == other.LogAreaTop && LogAreaRight == other.LogAreaRight &&
           LogAreaBottom == other.LogAreaBottom;
}

void CSheetRange::AddHmi(CHmi* hmi)
{
    if (hmi && std::find(Hmis.begin(), Hmis.end(), hmi) == Hmis.end())
        Hmis.push_back(hmi);
}

void CSheetRange::CreateCsvCells()
{
    // The image is as large as the settings say, within the sheet's limits.
    const int columns = std::clamp(LogAreaRight, 0, 16384);
    const int rows = std::clamp(LogAreaBottom, 0, 1048576);
    CsvCells.assign(static_cast<size_t>(columns), std::vector<std::string>(static_cast<size_t>(rows)));
    LoadCsvCells();
    CsvLoggedRows = 0;
    RestartCsvFile(CsvPath);
}

void CSheetRange::LoadCsvCells()
{
    // Template cells are no logged rows: they go to the file with the rows around them.
    for (const auto& [key, text] : TemplateCells) {
        const size_t column = (key >> 16) - 1, row = (key & 0xFFFF) - 1;
        if (column < CsvCells.size() && row < CsvCells[column].size())
            CsvCells[column][row] = text;
    }
}

void CSheetRange::SetCsvCell(int column, int row, const std::string& text)
{
    if (column < 0 || row < 0 || static_cast<size_t>(column) >= CsvCells.size())
        return;
    auto& cells = CsvCells[static_cast<size_t>(column)];
    const size_t r = static_cast<size_t>(row);
    if (r >= cells.size())
        return;
    cells[r] = text;
    CsvChangedFrom = std::min(CsvChangedFrom, r);
    CsvLoggedRows = std::max(CsvLoggedRows, r + 1);
}

void CSheetRange::ClearCsvCells()
{
    for (auto& column : CsvCells)
        std::fill(column.begin(), column.end(), std::string());
    LoadCsvCells();
    CsvLoggedRows = 0;
    RestartCsvFile(CsvPath);
}

void CSheetRange::FreeCsvCells()
{
    CsvCells.clear();
    CsvLoggedRows = 0;
    RestartCsvFile(CsvPath);
}

void CSheetRange::RestartCsvFile(const std::string& path)
{
    CsvPath = path;
    CsvFileRows = 0;
    CsvFileBroken = false;
    CsvSavedText.reset();
    CsvFailureLogged = false;
    // The rows the image was logged with so far go to the new file with its first write.
    CsvChangedFrom = CsvLoggedRows > 0 ? 0 : std::string::npos;
}

void CSheetRange::TakeCsvImage(CSheetRange& other)
{
    CsvCells = std::move(other.CsvCells);
    CsvPath = std::move(other.CsvPath);
    WorkbookSheet = other.WorkbookSheet;
    CsvFileRows = other.CsvFileRows;
    CsvChangedFrom = other.CsvChangedFrom;
    CsvLoggedRows = other.CsvLoggedRows;
    CsvFileBroken = other.CsvFileBroken;
    CsvSavedText = std::move(other.CsvSavedText);
    CsvFailureLogged = other.CsvFailureLogged;
    // The rows are this sheet's now: the other one holds no image and writes no file.
    other.FreeCsvCells();
    other.RestartCsvFile({});
}

namespace {

std::string CsvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    return quoted + "\"";
}

} // namespace

std::string CSheetRange::CsvText() const
{
    return CsvRows(0, CsvRowCount());
}

std::string CSheetRange::CsvRows(size_t first, size_t end) const
{
    std::string out;
    end = std::min(end, CsvRowCount());
    for (size_t r = first; r < end; ++r) {
        bool any = false;
        for (const auto& column : CsvCells)
            any = any || !column[r].empty();
        if (any) {
            for (size_t c = 0; c < CsvCells.size(); ++c) {
                if (c)
                    out += ',';
                out += CsvField(platform::Utf8ToAnsi(CsvCells[c][r]));
            }
        }
        out += "\r\n";
    }
    return out;
}

int CSheetRange::WriteCsvFile(const std::string& path) const
{
    return ReplaceFileContents(path, CsvText());
}

int CSheetRange::WriteCsvRows(size_t end)
{
    int ok;
    // Rows below the ones in the file are appended; the first write, or one after a change
    // above them, replaces the file (a failure then leaves the old file whole).
    if (CsvFileRows > 0 && !CsvFileBroken && CsvChangedFrom >= CsvFileRows) {
        ok = AppendFileContents(CsvPath, CsvRows(CsvFileRows, end));
        CsvFileBroken = !ok;
    } else {
        ok = ReplaceFileContents(CsvPath, CsvRows(0, end));
        // Written in place (a folder that takes no new file), a failure may leave it cut.
        CsvFileBroken = CsvFileBroken || !ok;
    }
    if (!ok)
        return 0;
    CsvFileRows = end;
    CsvChangedFrom = std::string::npos;
    CsvFileBroken = false;
    CsvFailureLogged = false;
    return 1;
}

int CSheetRange::WriteLoggedCsvRows()
{
    if (CsvPath.empty() || CsvCells.empty() || (CsvChangedFrom == std::string::npos && !CsvFileBroken))
        return 1;
    return WriteCsvRows(CsvLoggedRows);
}

int CSheetRange::SaveCsvFile()
{
    if (CsvPath.empty() || CsvCells.empty())
        return 1;
    // A file that holds the whole image already stays as it is.
    if (CsvFileRows > 0 && CsvFileRows == CsvRowCount() && !CsvFileBroken && CsvChangedFrom == std::string::npos)
        return 1;
    return WriteCsvRows(CsvRowCount());
}

int CSheetRange::CompleteCsvFile()
{
    if (!CsvFileStarted() && CsvLoggedRows == 0)
        return 1;
    return SaveCsvFile();
}
