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
}

void CSheetRange::LoadCsvCells()
{
    for (const auto& [key, text] : TemplateCells)
        SetCsvCell(static_cast<int>(key >> 16) - 1, static_cast<int>(key & 0xFFFF) - 1, text);
}

void CSheetRange::SetCsvCell(int column, int row, const std::string& text)
{
    if (column < 0 || row < 0 || static_cast<size_t>(column) >= CsvCells.size())
        return;
    auto& cells = CsvCells[static_cast<size_t>(column)];
    if (static_cast<size_t>(row) < cells.size())
        cells[static_cast<size_t>(row)] = text;
}

void CSheetRange::ClearCsvCells()
{
    for (auto& column : CsvCells)
        std::fill(column.begin(), column.end(), std::string());
    LoadCsvCells();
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
    std::string out;
    const size_t rows = CsvCells.empty() ? 0 : CsvCells[0].size();
    for (size_t r = 0; r < rows; ++r) {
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
