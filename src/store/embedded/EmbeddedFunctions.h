#pragma once

#include <QDateTime>

#include <functional>

struct sqlite3;

// The functions of the vendor's SQL Server that the program calls, provided on an embedded
// SQLite connection: GETDATE(), Pack_Send(key, value) and Pack_Receive(key, packed).
namespace EmbeddedFunctions {

using Clock = std::function<QDateTime()>;

// The clock must outlive the connection. Returns SQLite's error text, empty on success.
QString install(sqlite3* handle, const Clock* clock);

// The packing of dbo.Pack_Send and dbo.Pack_Receive in sqlserver_schema.sql: each byte of the
// text XOR the key's byte at the same place (the key repeated), written as upper-case hex. The
// bytes are those the database holds, UTF-8 here (a SQL Server packs those of its code page).
// Unpacking text that is not such hex gives the text back unchanged.
QByteArray pack(const QByteArray& key, const QByteArray& plain);
// The longest value Pack_Send takes, in bytes: its hex fills the longest VARCHAR below MAX.
constexpr qsizetype longestPackedValue = 4000;
QByteArray unpack(const QByteArray& key, const QByteArray& packed);

} // namespace EmbeddedFunctions
