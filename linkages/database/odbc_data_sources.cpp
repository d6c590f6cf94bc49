/*
 * Lists the ODBC data sources through an environment made for the one call and freed before it
 * returns, and tests column type codes for date-times; the two functions share no state.
 */
#include "linkages/database/odbc_data_sources.h"

#include <sql.h>
#include <sqlext.h>

#include <vector>

int EnumOdbcDataSources(std::vector<std::string>& names, std::vector<std::string>& descriptions)
{
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        return 0;
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    // Buffers far above what the driver manager keeps, so no name or description is cut.
    std::vector<SQLCHAR> name(1024), description(4096);
    for (SQLUSMALLINT direction = SQL_FETCH_FIRST;; direction = SQL_FETCH_NEXT) {
        SQLSMALLINT nameLength = 0, descriptionLength = 0;
        const SQLRETURN result =
            SQLDataSources(env, direction, name.data(), static_cast<SQLSMALLINT>(name.size()), &nameLength,
                           description.data(), static_cast<SQLSMALLINT>(description.size()), &descriptionLength);
        // The end of the list and an error both stop the loop here, and the call still returns 1
        // with the sources appended so far.
        if (!SQL_SUCCEEDED(result))
            break;
        names.emplace_back(reinterpret_cast<const char*>(name.data()));
        descriptions.emplace_back(reinterpret_cast<const char*>(description.data()));
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return 1;
}

// The codes of a date alone (91) or a time alone (92) give false.
bool IsTimestampColumnType(int type)
{
    return type == SQL_TYPE_TIMESTAMP || type == SQL_TIMESTAMP || type == 135;
}
