// The texts the database linkages show the user, with their string-table numbers.
#pragma once

inline constexpr int kIdsConnectDsnFail = 148;
// The single %s takes the data source name, so this text needs formatting with one string before
// display.
inline constexpr const char* kTextConnectDsnFail =
    "Connect the DSN (%s) fail !! Please check the wire or ODBC setting.";
inline constexpr int kIdsOpenDatabaseFail = 150;
inline constexpr const char* kTextOpenDatabaseFail = "Open database fail !";
inline constexpr int kIdsSqlCommandFail = 154;
inline constexpr const char* kTextSqlCommandFail =
    "The exception will occur when executed the SQL Command !! \nThe logging procedure will done.";
// Told at the start of a run when an item's column is also a time-stamp column of its table; the
// connection is then closed.
inline constexpr int kIdsTimeStampDuplicated = 158;
inline constexpr const char* kTextTimeStampDuplicated = "The field has been duplicated with in Time stamp !";
