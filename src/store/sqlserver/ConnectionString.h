#pragma once

#include "store/Settings.h"

// The ODBC connection string for the vendor's SQL Server, in the words of the driver that the
// settings name: FreeTDS (Linux, and Windows programs run under Wine) or Microsoft's ODBC Driver
// 18 for SQL Server (Windows).
namespace ConnectionString {

bool isFreeTds(const ConnectionSettings& settings);
QString of(const ConnectionSettings& settings);

} // namespace ConnectionString
