#pragma once

#include "store/EmbeddedBusyWait.h"
#include "store/EmbeddedFunctions.h"
#include "store/QueryResult.h"
#include "store/ServerCodePage.h"
#include "store/Settings.h"
#include "store/Statement.h"

#include <QSqlDatabase>

#include <functional>
#include <memory>
#include <optional>

class OdbcConnection;
class StatementLog;
struct sqlite3;

// The one connection to the database: the vendor's SQL Server through ODBC, or the embedded
// SQLite database when no server host is configured. Callers send SQL Server text; the embedded
// engine adapts it. Every result is read whole before the caller sees it. On SQL Server a
// statement whose bound texts hold a character of the server's code page lacks is refused before
// anything is sent; a lost connection is closed, so that the next open() connects afresh.
class Database
{
public:
    enum class Engine
    {
        SqlServer,
        Embedded
    };

    // Fills a newly created embedded database (the schema already exists when it runs).
    using Initializer = std::function<bool(Database&, QString* error)>;

    explicit Database(ConnectionSettings settings, StatementLog* log = nullptr);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    Engine engine() const { return m_engine; }
    // The SQL Server's host name as the settings give it; empty for the embedded database.
    QString serverName() const { return m_settings.host; }
    // "HOST:PORT" of the SQL Server; empty for the embedded database.
    QString serverAddress() const;
    // The code page of the server's varchar columns, from the settings.
    const ServerCodePage& codePage() const { return m_codePage; }
    // The first character of the text that this database cannot store; empty when it can store
    // all of it (always, on the embedded database).
    QString unstorableCharacter(const QString& text) const;
    bool isOpen() const;

    // Opens the connection; a new embedded database file is created with the schema and handed to
    // the initializer. The error names the file or carries the driver's text (never the password).
    bool open(QString* error);
    void close();
    // Closes the connection when it is open and opens it again.
    bool reopen(QString* error);
    // Opens the connection again, quietly, when `error` says it was lost; nothing otherwise.
    void reopenIfLost(const DbError& error);

    // A transaction on the connection; false, with the reason, when the engine refuses.
    bool beginTransaction(DbError* error = nullptr);
    // A commit that fails is rolled back at once: the work is then lost and reported as failed.
    bool commit(DbError* error = nullptr);
    void rollback();
    // Whether a transaction is open on the connection (the engine's own state where it has one).
    bool inTransaction() const;

    QueryOutcome query(const Statement& statement);
    ExecOutcome execute(const Statement& statement);

    // Runs the statements as one transaction; on the first failure rolls back and returns its error.
    ExecOutcome executeAll(const QList<Statement>& statements);

    void setNewFileInitializer(Initializer initializer) { m_initializer = std::move(initializer); }
    // The clock behind GETDATE() on the embedded engine (the local clock unless set).
    void setEmbeddedClock(EmbeddedFunctions::Clock clock) { m_clock = std::move(clock); }
    // Told when a statement starts and stops waiting for another writer of the embedded file.
    void setWaitObserver(EmbeddedBusyWait::Observer observer) { m_busyWait.setObserver(std::move(observer)); }
    // How long a statement waits for another writer of the embedded file before it fails.
    void setEmbeddedBusyTimeout(int milliseconds) { m_busyWait.setTimeout(milliseconds); }

private:
    bool openSqlServer(QString* error);
    bool openEmbedded(QString* error);
    bool prepareEmbeddedConnection(QString* error);
    bool createEmbeddedSchema(QString* error);
    bool hasEmbeddedTables() const;
    bool runEmbedded(const char* sql, DbError* error);
    bool transactionStep(const char* embeddedSql, const char* serverSql, DbError* failure);
    ExecOutcome closeStrayTransaction(ExecOutcome outcome);
    QString connectionString() const;
    bool usesFreeTds() const;
    bool isLocalServer() const;
    QString openFailureText(const DbError& failure) const;
    // Why a connection that required encryption failed, when that is what failed; empty otherwise.
    QString encryptionFailureText(const DbError& failure) const;
    QString scrubbed(QString text) const;

    // The SQL Server path; the embedded engine goes through EmbeddedQuery.
    std::optional<DbError> unsendableValue(const Statement& statement) const;
    template <typename Outcome> Outcome checkedOnServer(Outcome outcome);
    // Sends the statement unless a bound text cannot be stored; a lost connection is closed.
    template <typename Outcome>
    Outcome sentToServer(const Statement& statement, Outcome (OdbcConnection::*send)(const Statement&));
    bool runServerBatch(const QString& sql, DbError* failure);
    sqlite3* embeddedHandle() const;
    static DbError closedConnectionError();
    void log(const Statement& statement, qint64 microseconds, const QString& outcome,
             const QString& driverMessage = {});

    ConnectionSettings m_settings;
    Engine m_engine;
    ServerCodePage m_codePage;
    std::unique_ptr<OdbcConnection> m_server;
    StatementLog* m_log;
    QString m_connectionName;
    Initializer m_initializer;
    EmbeddedFunctions::Clock m_clock;
    EmbeddedBusyWait m_busyWait;
    bool m_ownTransaction = false; // opened by beginTransaction (the SQL Server path's only record)
};
