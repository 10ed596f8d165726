#pragma once

#include "store/Batch.h"
#include "store/QueryResult.h"
#include "store/Settings.h"
#include "store/Statement.h"

#include <QDateTime>

#include <functional>
#include <memory>

class DatabaseEngine;
class EmbeddedEngine;
class PackedFields;
class StatementLog;

// The one connection to the database: the vendor's SQL Server, or the embedded SQLite database
// when no server host is configured. Callers send SQL Server text; the engine behind it adapts
// it. An action's statements go as one batch, one request to a server; every result is read
// whole before the caller sees it, and each statement has its own line in the statement log. On
// SQL Server a statement whose bound texts hold a character the server's code page lacks is
// refused before anything is sent; a lost connection is closed, so that the next open()
// connects afresh.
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
    // The clock behind GETDATE() on the embedded engine.
    using Clock = std::function<QDateTime()>;
    // Told when a statement starts (true) and stops (false) waiting for another writer of the
    // embedded file.
    using WaitObserver = std::function<void(bool waiting)>;

    explicit Database(ConnectionSettings settings, StatementLog* log = nullptr);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    Engine engine() const { return m_engine; }
    // The SQL Server's host name as the settings give it; empty for the embedded database.
    QString serverName() const;
    // "HOST:PORT" of the SQL Server; empty for the embedded database.
    QString serverAddress() const;
    // The first character of the text that this database cannot store; empty when it can store
    // all of it (always, on the embedded database).
    QString unstorableCharacter(const QString& text) const;
    // The distinct characters of the text that the server's code page (a setting) lacks, whichever
    // engine answers: for texts that must also hold on the vendor's server.
    QString codePageMissingCharacters(const QString& text) const;
    // How the character set of the database's texts is named to a user ("Windows-1252").
    QString characterSetName() const;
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

    // Sends the batch's statements as one request and gives each statement's answer.
    BatchOutcome run(const Batch& batch);
    QueryOutcome query(const Statement& statement);
    ExecOutcome execute(const Statement& statement);
    // Runs the statements as one transaction; on the first failure rolls back and returns its
    // error. Gives the number of rows they changed.
    ExecOutcome executeAll(const QList<Statement>& statements);

    // A line of the program's own in the statement log, when there is one.
    void note(const QString& text);

    void setNewFileInitializer(Initializer initializer) { m_initializer = std::move(initializer); }
    // The initializer that fills a new embedded database with the demo data.
    static Initializer demoData(const PackedFields& packing);
    // The clock behind GETDATE() on the embedded engine (the local clock unless set).
    void setEmbeddedClock(Clock clock);
    void setWaitObserver(WaitObserver observer);
    // How long a statement waits for another writer of the embedded file before it fails.
    void setEmbeddedBusyTimeout(int milliseconds);

private:
    void log(const Batch& batch, const BatchOutcome& outcome);

    ConnectionSettings m_settings;
    Engine m_engine;
    std::unique_ptr<DatabaseEngine> m_backend;
    EmbeddedEngine* m_embedded = nullptr; // m_backend, when it is the embedded engine
    StatementLog* m_log;
    Initializer m_initializer;
};
