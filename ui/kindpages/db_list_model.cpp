#include "ui/kindpages/db_list_model.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "core/text_table.h"
#include "linkages/database/db_rpc.h"
#include "linkages/database/odbc_connection.h"
#include "linkages/database/odbc_data_sources.h"
#include "platform/ui_hooks.h"

namespace db_list {

std::string TableStatement(int dbType, std::string_view dataSourceQuote, std::string_view table,
                           std::string_view newestFirst)
{
    const std::string name = QuoteIdentifierAs(dbType, dataSourceQuote, table);
    const std::string order = newestFirst.empty() ? std::string() : QuoteIdentifierAs(dbType, dataSourceQuote, newestFirst);
    if (name.empty() || (!newestFirst.empty() && order.empty()))
        return {};
    std::string statement = "SELECT * FROM " + name;
    if (!order.empty())
        statement += " ORDER BY " + order + " DESC";
    return statement;
}

} // namespace db_list

// ---- CDBListQuery ------------------------------------------------------------------------------

namespace {

bool IsPostgres(const CADODatabase& database)
{
    std::string dbms = database.GetActiveConnection()->GetInfoText(SQL_DBMS_NAME);
    std::transform(dbms.begin(), dbms.end(), dbms.begin(), [](unsigned char c) { return std::tolower(c); });
    return dbms.find("postgres") != std::string::npos;
}

} // namespace

void CDBListQuery::Close()
{
    m_result.reset();
    m_rowCount = 0;
    m_moreRows = false;
    m_database.Close();
}

int CDBListQuery::Run(const std::string& dsn, const std::string& uid, const std::string& pwd,
                      const DBListSource& source)
{
    Close();
    m_queryText = source.text;
    m_statement.clear();
    if (!source.table && (m_statement = db_list::ReadOnlySelect(source.text)).empty())
        return 0;
    m_database.SetReadOnly(true);
    auto result = std::make_unique<CADORecordset>(m_database);
    result->SetMaxRecords(kMaxRows);
    try {
        m_database.Open("DSN=" + dsn, uid, pwd);
        if (source.table) {
            m_statement = db_list::TableStatement(source.dbType, m_database.GetIdentifierQuote(), source.text,
                                                  source.newestFirst);
            if (m_statement.empty()) {
                const std::string quote = m_database.GetIdentifierQuote();
                const std::string& name =
                    QuoteIdentifierAs(source.dbType, quote, source.text).empty() ? source.text : source.newestFirst;
                m_database.Close();
                platform::Ui().ShowMessage("The name \"" + name +
                                               "\" cannot be written so that the data source reads it as one name.",
                                           "Error", platform::kMbIconError);
                return 0;
            }
        } else if (IsPostgres(m_database)) {
            // What a name could reach beyond the catalog, no rule on the text can see.
            const std::string reached = db_list::PostgresObjectReached(m_database, m_statement);
            if (!reached.empty()) {
                m_database.Close();
                platform::Ui().ShowMessage(DBListPageModel::RefusedFunctionText(reached), "Warning",
                                           platform::kMbIconWarning);
                return 0;
            }
        }
        m_database.BeginTrans();
        const int opened = result->Open(m_statement, CADORecordset::ModeQueryText);
        // The rows are read whole at the open; nothing the statement did is kept. The connection
        // stays open with the result, as the record grid shows it.
        m_database.RollbackTrans();
        if (!opened) {
            m_database.Close();
            return 0;
        }
    } catch (const CADOException&) {
        const std::string text = !result->GetLastErrorText().empty() ? result->GetLastErrorText()
                                                                     : m_database.GetLastErrorText();
        m_database.Close();
        platform::Ui().ShowMessage(text, "Error", platform::kMbIconError);
        return 0;
    }
    m_rowCount = result->GetRecordCount();
    m_moreRows = result->HasMoreRecords();
    result->MoveFirst();
    m_result = std::move(result);
    return 1;
}

std::string CDBListQuery::RowsNote() const
{
    static_assert(kMaxRows == 10000, "the note names the limit");
    return m_moreRows ? "The first 10,000 rows are shown; there are more." : "";
}

int CDBListQuery::GetColumnCount() const
{
    return m_result ? m_result->GetFieldCount() : 0;
}

bool CDBListQuery::GetFieldInfo(int column, CADOFieldInfo& info) const
{
    if (!m_result || column < 0 || column >= GetColumnCount())
        return false;
    return m_result->GetFieldInfoAt(static_cast<int16_t>(column), info) != 0;
}

std::string CDBListQuery::CellText(int row, int column) const
{
    if (!m_result || row < 0 || row >= m_rowCount || column < 0 || column >= GetColumnCount())
        return {};
    m_result->MoveFirst();
    m_result->Move(row);
    std::string text;
    try {
        m_result->GetFieldTextAt(static_cast<int16_t>(column), text);
    } catch (const CADOException&) {
        text.clear();
    }
    return text;
}

// ---- DBListLayout --------------------------------------------------------------------------------

void DBListLayout::SetClientSize(int width, int height)
{
    m_width = std::max(width, 0);
    m_height = std::max(height, 0);
}

void DBListLayout::SetResult(int columns, int rows)
{
    m_rights.clear();
    const int count = std::max(columns, 0);
    const int width = count > 0 && m_width / count > kScrollUnit - 1 ? m_width / count : kScrollUnit;
    for (int c = 0; c < count; ++c)
        m_rights.push_back((c + 1) * width);
    m_rows = std::max(rows, 0);
    m_vpos = 0;
    m_hpos = 0;
}

int DBListLayout::ColumnLeft(int column) const
{
    if (column <= 0 || column > ColumnCount())
        return 0;
    return m_rights[static_cast<size_t>(column - 1)];
}

int DBListLayout::ColumnRight(int column) const
{
    if (column < 0 || column >= ColumnCount())
        return 0;
    return m_rights[static_cast<size_t>(column)];
}

int DBListLayout::VisibleRows() const
{
    return std::max((m_height - kHeaderHeight) / kRowHeight, 0);
}

int DBListLayout::VisibleColumns() const
{
    return m_width / kScrollUnit;
}

int DBListLayout::HorizontalMax() const
{
    return m_rights.empty() ? 0 : (ContentWidth() - ColumnLeft(0) + 1) / kScrollUnit;
}

namespace {

bool Move(int& position, DBListLayout::Scroll how, int thumb, int max, int page)
{
    const int old = position;
    switch (how) {
    case DBListLayout::Scroll::kLineUp:
        if (position > 0)
            --position;
        break;
    case DBListLayout::Scroll::kLineDown:
        if (position < max)
            ++position;
        break;
    case DBListLayout::Scroll::kPageUp: position = std::max(position - page, 0); break;
    case DBListLayout::Scroll::kPageDown: position = std::min(position + page, max); break;
    case DBListLayout::Scroll::kThumb: position = std::clamp(thumb, 0, max); break;
    case DBListLayout::Scroll::kFirst: position = 0; break;
    case DBListLayout::Scroll::kLast: position = max; break;
    }
    return position != old;
}

} // namespace

bool DBListLayout::ScrollVertical(Scroll how, int thumb)
{
    return Move(m_vpos, how, thumb, VerticalMax(), VisibleRows());
}

bool DBListLayout::ScrollHorizontal(Scroll how, int thumb)
{
    return Move(m_hpos, how, thumb, HorizontalMax(), VisibleColumns());
}

bool DBListLayout::Wheel(int delta, int linesPerNotch, bool pagePerNotch)
{
    if (pagePerNotch)
        return ScrollVertical(delta > 0 ? Scroll::kPageUp : Scroll::kPageDown);
    bool moved = false;
    const int steps = std::abs(delta) / 120 * std::max(linesPerNotch, 0);
    for (int i = 0; i < steps; ++i)
        moved = ScrollVertical(delta > 0 ? Scroll::kLineUp : Scroll::kLineDown) || moved;
    return moved;
}

int DBListLayout::GripAt(int x, int y) const
{
    if (y < 0 || y >= kHeaderHeight)
        return -1;
    const int shift = m_hpos * kScrollUnit;
    for (int c = 0; c < ColumnCount(); ++c) {
        const int right = ColumnRight(c) - shift;
        if (x >= right - kGripWidth && x < right)
            return c;
    }
    return -1;
}

int DBListLayout::HeaderColumnAt(int x, int y) const
{
    if (y < 0 || y >= kHeaderHeight)
        return -1;
    const int content = x + m_hpos * kScrollUnit;
    for (int c = 0; c < ColumnCount(); ++c)
        if (content >= ColumnLeft(c) && content < ColumnRight(c))
            return c;
    return -1;
}

int DBListLayout::RowAt(int y) const
{
    if (y < kHeaderHeight)
        return -1;
    const int row = (y - kHeaderHeight) / kRowHeight;
    return row < VisibleRows() ? row : -1;
}

void DBListLayout::ResizeColumn(int column, int dx)
{
    if (column < 0 || column >= ColumnCount())
        return;
    const int width = ColumnRight(column) - ColumnLeft(column);
    dx = std::max(dx, kMinResizeWidth - width);
    for (int c = column; c < ColumnCount(); ++c)
        m_rights[static_cast<size_t>(c)] += dx;
}

// ---- DBListPageModel -------------------------------------------------------------------------------

void DBListPageModel::LoadFromLinkage(const CDBRpc& linkage)
{
    std::vector<std::string> tables;
    for (int i = 0; i < linkage.GetTablesetCount(); ++i)
        if (const std::string* name = linkage.GetTableName(i))
            tables.push_back(*name);
    LoadFromTables(std::move(tables));
}

void DBListPageModel::LoadFromTables(std::vector<std::string> tables)
{
    m_tables = std::move(tables);
    m_entries = m_tables;
    m_selected = m_entries.empty() ? -1 : 0;
}

std::string DBListPageModel::TextOf(int id) const
{
    return loadText ? loadText(id) : std::string(BuiltInText(id));
}

void DBListPageModel::Select(int index)
{
    m_selected = index >= 0 && index < static_cast<int>(m_entries.size()) ? index : -1;
}

std::string DBListPageModel::RefusedFunctionText(std::string_view function)
{
    return "The query browser runs only functions that read; it does not run the function \"" +
           std::string(function) + "\".";
}

bool DBListPageModel::AcceptTypedText(std::string_view text)
{
    const auto found = std::find(m_entries.begin(), m_entries.end(), text);
    if (found != m_entries.end()) {
        m_selected = static_cast<int>(found - m_entries.begin());
        return true;
    }
    const db_list::SelectCheck check = db_list::CheckSelect(text);
    if (check.statement.empty()) {
        platform::Ui().ShowMessage(check.refusedFunction.empty() ? TextOf(kOnlySelectText)
                                                                 : RefusedFunctionText(check.refusedFunction),
                                   "Warning", platform::kMbIconWarning);
        return false;
    }
    m_entries.emplace_back(text);
    m_selected = static_cast<int>(m_entries.size()) - 1;
    return true;
}

DBListSource DBListPageModel::SelectedSource(const CDBRpc& linkage) const
{
    DBListSource source;
    if (m_entries.empty())
        return source;
    source.text = m_entries[static_cast<size_t>(m_selected >= 0 ? m_selected : 0)];
    // The linkage's own tables run by name, quoted; everything else is a statement typed earlier.
    source.table = std::find(m_tables.begin(), m_tables.end(), source.text) != m_tables.end();
    source.dbType = linkage.GetDbType();
    // Only a date-time column sorts by time whatever the stamp's format; a text stamp may not.
    if (const CTableset* table = source.table ? linkage.FindTableset(source.text) : nullptr)
        for (const CTableset::FIELDENTRY& field : table->Fields)
            if (field.Type == 1 && IsTimestampColumnType(table->GetColumnTypeByName(field.Column))) {
                source.newestFirst = field.Column;
                break;
            }
    return source;
}

int DBListPageModel::Query(CDBListQuery& query, const CDBRpc& linkage) const
{
    platform::WaitCursor wait;
    const DBListSource source = SelectedSource(linkage);
    if (query.Run(linkage.GetDsn(), linkage.GetUid(), linkage.GetPwd(), source) == 1)
        return 1;
    platform::Ui().ShowMessage(TextOf(kOpenFailText), "Error", platform::kMbIconError);
    return 0;
}

std::vector<std::string> DBListPageModel::ColumnTips(const CDBRpc& linkage, const CDBListQuery& query)
{
    std::vector<std::string> tips;
    const std::string& table = query.QueryText();
    for (int c = 0; c < query.GetColumnCount(); ++c) {
        std::string tip;
        if (const std::string* descriptor = linkage.FindLogMemDescriptor(table, c)) {
            tip = *descriptor;
        } else if (CADOFieldInfo info; query.GetFieldInfo(c, info) && linkage.HasTableField(table, info.m_strName)) {
            const CTableset* found = linkage.FindTableset(table);
            const int field = found ? found->FindFieldIndex(info.m_strName) : -1;
            if (field >= 0)
                tip = found->Fields[static_cast<size_t>(field)].Format;
        }
        tips.push_back(std::move(tip));
    }
    return tips;
}
