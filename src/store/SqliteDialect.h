#pragma once

#include <QString>

// Adapts the program's SQL Server text to SQLite, for the embedded database. Only the forms
// the program uses are rewritten, and nothing inside quoted texts or bracketed names:
//   SELECT TOP n / TOP (n) ...  ->  SELECT ... LIMIT n (at the end of that SELECT)
//   N'text'                     ->  'text'
//   dbo.Function(...)           ->  Function(...)
//   ISNULL(a, b)                ->  IFNULL(a, b)
//   a + b (joining texts)       ->  a || b
// GETDATE(), Pack_Send and Pack_Receive are functions the embedded engine provides.
namespace SqliteDialect {

QString fromSqlServer(const QString& sqlServerText);

} // namespace SqliteDialect
