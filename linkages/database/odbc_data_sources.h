// The ODBC data sources the machine's driver manager knows, and which column types take a
// time stamp of their own.
#pragma once
#include <string>
#include <vector>

// Appends every data source's name and its driver's description, in the driver manager's order,
// whole. FALSE when no ODBC environment can be allocated, else TRUE (also with no data source).
int EnumOdbcDataSources(std::vector<std::string>& names, std::vector<std::string>& descriptions);

// Whether a column's type code (as the column schema gives it) is a date-time column: the ODBC
// time-stamp types 93 and 11, and 135, the code older projects stored for such a column.
bool IsTimestampColumnType(int type);
