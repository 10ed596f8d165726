#pragma once

#include "store/QueryResult.h"
#include "store/Statement.h"

#include <QString>

#include <optional>

// One ODBC connection to SQL Server, driven through the ODBC API itself.
//
// Each statement goes to the server in one request: text without values as a plain batch, text
// with values as one parameterised request (SQLExecDirect with bound values; the driver sends it
// as sp_executesql). Nothing is prepared, so nothing has to be unprepared afterwards, and no
// request is sent at connect beyond the login. A statement's handle is released before the call
// returns, after success or failure, so a failed statement never leaves the connection busy.
class OdbcConnection
{
public:
    OdbcConnection();
    ~OdbcConnection();
    OdbcConnection(const OdbcConnection&) = delete;
    OdbcConnection& operator=(const OdbcConnection&) = delete;

    // `connectionString` is handed to the driver as it is; the time-outs are in seconds (0: none).
    bool open(const QString& connectionString, int loginTimeoutSeconds, DbError* error);
    void close();
    bool isOpen() const { return m_connected; }
    // Every statement of this connection gives up after this long (0: waits without end).
    void setStatementTimeout(int seconds) { m_statementTimeoutSeconds = seconds; }

    QueryOutcome query(const Statement& statement);
    ExecOutcome execute(const Statement& statement);

private:
    class StatementHandle;
    // Runs the statement on the handle; the failure, if it fails (or the connection is closed).
    std::optional<DbError> send(StatementHandle& handle, const Statement& statement) const;

    void* m_environment = nullptr;
    void* m_connection = nullptr;
    bool m_connected = false;
    int m_statementTimeoutSeconds = 0;
};
