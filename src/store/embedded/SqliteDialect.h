#pragma once

#include <QString>
#include <QStringList>

// Adapts the program's SQL Server text to SQLite, for the embedded database. Only the forms
// the program uses are rewritten, and nothing inside quoted texts or bracketed names:
//   SELECT TOP n / TOP (n) ...  ->  SELECT ... LIMIT n (at the end of that SELECT)
//   N'text'                     ->  'text'
//   dbo.Function(...)           ->  Function(...)
//   ISNULL(a, b)                ->  IFNULL(a, b)
//   a + b (joining texts)       ->  a || b
//   Pack_Receive(...)           ->  Pack_Receive(...) COLLATE NOCASE (texts compare without case)
// GETDATE(), Pack_Send and Pack_Receive are functions the embedded engine provides.
namespace SqliteDialect {

QString fromSqlServer(const QString& sqlServerText);

// The names of the result columns that hold the server's clock (GETDATE(), by its alias, or as
// written when it has none): SQLite gives an expression no declared type, and its value is text.
QStringList clockColumns(const QString& sqlServerText);

} // namespace SqliteDialect
