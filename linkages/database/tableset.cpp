/*
 * Holds a logged table's settings, its lists of HMIs, time-stamp fields and reported columns, and
 * the run state its schedule works on. Lookups run on plain vectors and answer an index or name
 * that is not there with a fixed value instead of failing. The name and format pointers they
 * return point into those vectors, so adding to or clearing a list may leave them dangling.
 */
#include "linkages/database/tableset.h"

#include <algorithm>

#include "platform/clock.h"

std::time_t CurrentTimeSeconds()
{
    return platform::ToTimeT(platform::LocalTime());
}

// RecordTime copies LastStamp, so both hold the same second; this relies on LastStamp being
// declared before RecordTime in the class.
CTableset::CTableset()
    : Event(std::make_unique<platform::Event>(true, false)), LastStamp(CurrentTimeSeconds()), RecordTime(LastStamp)
{
}

CTableset::CTableset(const CTableset& other)
    : QueryItemFormat(other.QueryItemFormat),
      QueryItemField(other.QueryItemField),
      TableName(other.TableName),
      Fields(other.Fields),
      Columns(other.Columns),
      ScanTime(other.ScanTime),
      TrgMethod(other.TrgMethod),
      Event(std::make_unique<platform::Event>(true, false)),
      m_hasQueryResult(other.m_hasQueryResult),
      m_hasUpdateResult(other.m_hasUpdateResult)
{
}

CTableset::~CTableset() = default;

CHmi* CTableset::GetHmiAt(int index) const
{
    return index >= 0 && index < GetHmiCount() ? Hmis[static_cast<size_t>(index)] : nullptr;
}

void CTableset::AddHmi(CHmi* hmi)
{
    // Compared by pointer, so an HMI added again keeps its first place and is listed once.
    if (std::find(Hmis.begin(), Hmis.end(), hmi) == Hmis.end())
        Hmis.push_back(hmi);
}

void CTableset::AddField(std::string_view column, std::string_view format, int type)
{
    Fields.emplace_back(std::string(column), std::string(format), type);
}

int CTableset::GetFieldTypeAt(int index) const
{
    return index >= 0 && index < GetFieldCount() ? Fields[static_cast<size_t>(index)].Type : 0;
}

const std::string* CTableset::GetFieldFormatAt(int index) const
{
    return index >= 0 && index < GetFieldCount() ? &Fields[static_cast<size_t>(index)].Format : nullptr;
}

const std::string* CTableset::GetFieldNameAt(int index) const
{
    return index >= 0 && index < GetFieldCount() ? &Fields[static_cast<size_t>(index)].Column : nullptr;
}

int CTableset::FindFieldIndex(std::string_view column) const
{
    for (int i = 0; i < GetFieldCount(); ++i) {
        // Exact match, case included; of fields with the same name, which AddField lets in, the
        // first wins.
        if (Fields[static_cast<size_t>(i)].Column == column)
            return i;
    }
    return -1;
}

void CTableset::AddColumn(std::string_view name, int type)
{
    Columns.push_back({std::string(name), type});
}

const std::string* CTableset::GetColumnNameAt(int index) const
{
    return index >= 0 && index < GetColumnCount() ? &Columns[static_cast<size_t>(index)].Name : nullptr;
}

int CTableset::GetColumnTypeAt(int index) const
{
    // Missing is -1 here, not the 0 of GetFieldTypeAt, as 0 is ODBC's own code for an unknown
    // type.
    return index >= 0 && index < GetColumnCount() ? Columns[static_cast<size_t>(index)].Type : -1;
}

int CTableset::FindColumnIndex(std::string_view name) const
{
    for (int i = 0; i < GetColumnCount(); ++i) {
        if (Columns[static_cast<size_t>(i)].Name == name)
            return i;
    }
    return -1;
}

int CTableset::GetColumnTypeByName(std::string_view name) const
{
    const int index = FindColumnIndex(name);
    return index < 0 ? -1 : Columns[static_cast<size_t>(index)].Type;
}

void CTableset::ResetAsDefault()
{
    Columns.clear();
    Hmis.clear();
    Fields.clear();
    TableName.clear();
    ScanTime = kDefaultScanTime;
    TrgMethod = kTrgPeriodic;
    LastTick = 0;
    LastStamp = RecordTime = CurrentTimeSeconds();
    // Without the event, GetEvent returns nullptr and IsSignalled false.
    Event.reset();
}
