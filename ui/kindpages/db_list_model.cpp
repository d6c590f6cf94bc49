#include "ui/kindpages/db_list_model.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>

#include "core/text_table.h"
#include "linkages/database/db_rpc.h"
#include "platform/ui_hooks.h"

namespace db_list {

namespace {

// Words that write data, change the schema or the session, or run code, in the engines the
// browser meets. SELECT ... INTO makes a table, FOR UPDATE takes locks.
constexpr std::array<std::string_view, 36> kRefusedWords = {
    "INSERT",   "UPDATE",  "DELETE",   "MERGE",    "UPSERT",  "REPLACE", "INTO",    "CREATE", "DROP",
    "ALTER",    "TRUNCATE", "RENAME",  "GRANT",    "REVOKE",  "EXEC",    "EXECUTE", "CALL",   "COPY",
    "ATTACH",   "DETACH",  "PRAGMA",   "VACUUM",   "REINDEX", "LOCK",    "COMMIT",  "ROLLBACK", "SAVEPOINT",
    "RELEASE",  "BEGIN",   "SET",      "RESET",    "LOAD",    "HANDLER", "OUTFILE", "DUMPFILE", "PREPARE",
};

// One way to read a text: whether a backslash escapes the next character inside literals (as
// MariaDB and MySQL do), whether block comments nest (as PostgreSQL does) and whether '#' starts
// a line comment (MariaDB, MySQL).
struct Dialect {
    bool backslashEscapes;
    bool nestedComments;
    bool hashComments;
};

bool IsWordChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

std::string Upper(std::string_view word)
{
    std::string out(word);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
    return out;
}

bool Refused(std::string_view word)
{
    const std::string upper = Upper(word);
    return std::find(kRefusedWords.begin(), kRefusedWords.end(), upper) != kRefusedWords.end();
}

// Reads the text as one dialect does. Words inside comments are looked at too (a comment may be
// code to an engine that reads it otherwise); words inside literals and quoted names are not.
// False when the text is refused.
bool PassesAs(std::string_view text, Dialect dialect)
{
    bool first = true;
    size_t i = 0;
    int commentDepth = 0;
    while (i < text.size()) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (commentDepth > 0) {
            if (c == '*' && next == '/') {
                --commentDepth;
                i += 2;
            } else if (dialect.nestedComments && c == '/' && next == '*') {
                ++commentDepth;
                i += 2;
            } else if (IsWordChar(c)) {
                const size_t start = i;
                while (i < text.size() && IsWordChar(text[i]))
                    ++i;
                if (Refused(text.substr(start, i - start)))
                    return false;
            } else {
                ++i;
            }
            continue;
        }
        if (c == '/' && next == '*') {
            commentDepth = 1;
            i += 2;
            continue;
        }
        if ((c == '-' && next == '-') || (c == '#' && dialect.hashComments)) {
            // A line comment; its words are still looked at.
            const size_t end = text.find('\n', i);
            const std::string_view comment = text.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1);
            for (size_t w = 0; w < comment.size();) {
                if (!IsWordChar(comment[w])) {
                    ++w;
                    continue;
                }
                const size_t start = w;
                while (w < comment.size() && IsWordChar(comment[w]))
                    ++w;
                if (Refused(comment.substr(start, w - start)))
                    return false;
            }
            i = end == std::string_view::npos ? text.size() : end + 1;
            continue;
        }
        if (c == '\'' || c == '"' || c == '`') {
            // A literal or a quoted name: a doubled quote stays inside; a backslash escapes in
            // the dialects that read it so, except in back-tick names.
            const bool escapes = dialect.backslashEscapes && c != '`';
            size_t j = i + 1;
            bool closed = false;
            while (j < text.size()) {
                if (escapes && text[j] == '\\') {
                    j += 2;
                    continue;
                }
                if (text[j] == c) {
                    if (j + 1 < text.size() && text[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    closed = true;
                    break;
                }
                ++j;
            }
            if (!closed)
                return false;
            if (first)
                return false; // the statement does not begin with SELECT
            i = j + 1;
            continue;
        }
        if (c == '$' && (i == 0 || !IsWordChar(text[i - 1])))
            return false; // could open a dollar-quoted literal
        if (IsWordChar(c)) {
            const size_t start = i;
            while (i < text.size() && (IsWordChar(text[i]) || text[i] == '$'))
                ++i;
            const std::string_view word = text.substr(start, i - start);
            if (first && Upper(word) != "SELECT")
                return false;
            first = false;
            if (Refused(word))
                return false;
            continue;
        }
        if (!std::isspace(static_cast<unsigned char>(c)) && first)
            return false;
        ++i;
    }
    return commentDepth == 0 && !first;
}

} // namespace

std::string ReadOnlySelect(std::string_view text)
{
    auto isBlank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    if (!text.empty() && text.back() == ';') {
        text.remove_suffix(1);
        while (!text.empty() && isBlank(text.back()))
            text.remove_suffix(1);
    }
    // A second statement needs a ';' wherever the engine reads it: none is taken, in a literal
    // or not.
    if (text.empty() || text.find(';') != std::string_view::npos || text.find('\0') != std::string_view::npos)
        return {};
    for (int bits = 0; bits < 8; ++bits)
        if (!PassesAs(text, Dialect{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0}))
            return {};
    return std::string(text);
}

std::string TableStatement(int dbType, std::string_view dataSourceQuote, std::string_view table)
{
    return "SELECT * FROM " + QuoteIdentifierAs(dbType, dataSourceQuote, table);
}

} // namespace db_list

// ---- CDBListQuery ------------------------------------------------------------------------------

void CDBListQuery::Close()
{
    m_result.reset();
    m_rowCount = 0;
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
    try {
        m_database.Open("DSN=" + dsn, uid, pwd);
        if (source.table)
            m_statement = db_list::TableStatement(source.dbType, m_database.GetIdentifierQuote(), source.text);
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
    result->MoveFirst();
    m_result = std::move(result);
    return 1;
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

bool DBListPageModel::AcceptTypedText(std::string_view text)
{
    const auto found = std::find(m_entries.begin(), m_entries.end(), text);
    if (found != m_entries.end()) {
        m_selected = static_cast<int>(found - m_entries.begin());
        return true;
    }
    if (db_list::ReadOnlySelect(text).empty()) {
        platform::Ui().ShowMessage(TextOf(kOnlySelectText), "Warning",
                                   platform::kMbIconWarning);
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
