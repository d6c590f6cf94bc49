// The database settings page without its window: the data source, user and password of a
// database linkage (logging or exchange), the tables it uses read from the data source, and the
// grid of its time-stamp fields (logging) or query keys (exchange). The page edits copies of the
// linkage's tables and writes them back only at Store.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "linkages/database/db_rpc.h"
#include "linkages/database/tableset.h"
#include "ui/pages/store_mark.h"

class CDBRpc;

struct DbSettingsRow {
    bool stamp = false;     // logging: the "Time and Date" tick
    std::string target;     // exchange: the "Query Target" text
    std::string table;
    std::string field;
    std::string detail;     // logging: the time-stamp format
    bool detailFixed = false; // logging: a date-time column takes its own format, read-only
};

class DbSettingsModel {
public:
    enum Text : int {
        kFormatText = 132,
        kNoDsnText = 144,
        kNoTableText = 147,
        kOpenFailText = 150,
        kBadTableText = 156,
        kDuplicateTableText = 159,
        kDuplicateStampText = 181,
        kChangedText = 231,
        kDsnChangeText = 233,
        kAddTableText = 235,
    };
    static constexpr const char* kStampFormat = "%y-%m-%d %H:%M:%S"; // a date-time column's
    static constexpr const char* kDefaultFormat = "%m/%d/%y %H:%M";
    static constexpr const char* kQueryTarget = "Query Target";
    static constexpr const char* kProducts[] = {"SQL Server", "MySQL", "Oracle"};

    using TextSource = std::function<std::string(int id)>;
    explicit DbSettingsModel(TextSource texts = {});
    ~DbSettingsModel();

    // The linkage (a CDBExRpc for the exchange kind): the working tables become copies of its.
    void SetLinkage(CDBRpc* linkage);
    // How the page's reads of the data source wait: off the window's thread behind the busy
    // window, where there is one. A read the user cancelled says nothing and changes nothing.
    void SetDatabaseWait(CDBRpc::WorkerWait wait) { m_wait = std::move(wait); }
    CDBRpc* Linkage() const { return m_linkage; }
    int Kind() const { return m_kind; }
    bool IsExchange() const;

    // The machine's data sources (names and descriptions) for the data-source list.
    void ReadDataSources();
    const std::vector<std::string>& DataSourceNames() const { return m_dsnNames; }

    // Fills the page from the linkage: settings, rows; a logging linkage reads the data source's
    // tables too, unless their names are handed in (SetSourceTables) by whoever reads them off
    // the window's thread.
    void Load();
    void SetReadsSourceAtLoad(bool reads) { m_readsSourceAtLoad = reads; }
    // The data source's table names as read for the linkage's data source; Load takes them.
    void SetSourceTables(std::vector<std::string> names);
    int Validate();
    void Store();

    // The page's fields.
    std::string dsn, uid, pwd;
    int product = -1; // 0 "SQL Server", 1 "MySQL", 2 "Oracle", -1 none

    // A new data source was chosen while one was set: after the question, the user name,
    // password and every table go. False when the user kept the old one (the caller shows it
    // again).
    bool ChangeDataSource(const std::string& newDsn);

    const std::vector<std::string>& TableChoices() const { return m_choices; }
    // The registered tables, sorted as the list shows them.
    std::vector<std::string> RegisteredTables() const;
    int TableCount() const { return static_cast<int>(m_tables.size()); }
    CTableset* FindTable(const std::string& name) const;
    std::vector<DbSettingsRow>& Rows() { return m_rows; }
    const std::vector<DbSettingsRow>& Rows() const { return m_rows; }

    // The column names of a working table joined for a drop-down list ("a|b|c").
    std::string ColumnOptions(const std::string& table) const;
    std::string TableOptions() const;

    // Registers a table of the data source with its columns and a row for it. 1 added.
    int AddTable(const std::string& name);
    // Drops a registered table with its rows. False when there is none of that name.
    bool DeleteTable(const std::string& name);
    // The data source's table names into the choice list; registered tables the data source no
    // longer has go with their rows. An empty list from the data source leaves the page as it is.
    // False when the data source could not be read (said unless `quiet`).
    bool LoadTablesFromDatabase(bool quiet = false);
    // Logging rows.
    bool AddTimeStamp();
    bool DeleteRow(int row);
    // A new table in a row's "Table" cell: its first column; a new column: the time-stamp rule.
    void SetRowTable(int row, const std::string& table);
    void SetRowField(int row, const std::string& field);

    // Every working table's column list read again (all or none). 1 done, -1 cancelled.
    int ReloadColumnsFromDatabase();
    // 0 the data source cannot be read, 1 a table's columns differ, 2 all agree.
    int CheckDatabaseChanges();
    // New column lists stored into the linkage (its items follow their columns by name) and the
    // page filled again. False when the data source could not be read (said).
    bool UpdateFromDatabase();

private:
    std::string Text(int id) const;
    int Refuse(int id, const char* caption = "Error") const;
    void FillRows();
    void ApplyStampRule(DbSettingsRow& row, bool keepDetail) const;
    // One read of the data source the page names (its user and password, the linkage's
    // time-outs): its table names when asked, and the columns of `tables`. None when cancelled.
    std::optional<CDBRpc::SchemaAnswer> ReadSource(bool listTables, std::vector<std::string> tables) const;
    // Why a read failed: the data source's own text, else that it did not open, else that a
    // table is not there.
    void SayReadFailure(const CDBRpc::SchemaAnswer& answer) const;
    // The column lists of every working table that has a name (all or none): 1 read, 0 failed
    // (the data source's own text shown), -1 cancelled.
    int ReadAllColumns(std::vector<std::vector<CTableset::COLUMNENTRY>>& lists);
    // The data source's table names into the choice list, as LoadTablesFromDatabase does.
    void TakeTableNames(std::vector<std::string> names);
    void StoreLogging();
    void StoreExchange();

    TextSource m_texts;
    CDBRpc::WorkerWait m_wait;
    CDBRpc* m_linkage = nullptr;
    int m_kind = 0;
    std::vector<std::unique_ptr<CTableset>> m_tables;
    std::vector<std::string> m_choices;
    std::vector<DbSettingsRow> m_rows;
    std::vector<std::string> m_dsnNames, m_dsnDescriptions;
    bool m_readsSourceAtLoad = true;
    std::optional<std::vector<std::string>> m_sourceTables; // of the linkage's data source
    std::string m_sourceTablesDsn;
};
