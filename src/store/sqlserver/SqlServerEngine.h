#pragma once

#include "store/DatabaseEngine.h"
#include "store/Settings.h"
#include "store/sqlserver/OdbcConnection.h"
#include "store/sqlserver/ServerCodePage.h"

#include <optional>

// The vendor's SQL Server, reached through ODBC. A batch goes as one request: its statements as
// one text, its values bound in order; a transaction as one batch that the server rolls back
// whole when any statement in it fails. A text the server's code page cannot hold is refused
// before anything is sent, and a lost connection is closed, so that the next open() starts afresh.
class SqlServerEngine : public DatabaseEngine
{
public:
    explicit SqlServerEngine(ConnectionSettings settings);

    bool open(QString* error) override;
    void close() override;
    bool isOpen() const override { return m_connection.isOpen(); }

    bool beginTransaction(DbError* error) override;
    bool commit(DbError* error) override;
    void rollback() override;
    bool inTransaction() const override { return m_ownTransaction && isOpen(); }

    BatchOutcome run(const Batch& batch) override;

    QString unstorableCharacters(const QString& text) const override
    {
        return m_codePage.missingCharacters(text);
    }
    QString characterSetName() const override { return m_codePage.name(); }

    // "HOST:PORT".
    QString address() const;

private:
    bool usesFreeTds() const;
    bool isLocalServer() const;
    QString openFailureText(const DbError& failure) const;
    // Why a connection that required encryption failed, when that is what failed; empty otherwise.
    QString encryptionFailureText(const DbError& failure) const;
    QString scrubbed(QString text) const;
    std::optional<DbError> unsendableValue(const Batch& batch) const;
    // The engine's words for a failure: the password scrubbed, a lost connection closed and said so.
    DbError checked(DbError error);
    bool sendAlone(const QString& sql, DbError* failure);

    ConnectionSettings m_settings;
    ServerCodePage m_codePage;
    OdbcConnection m_connection;
    bool m_ownTransaction = false; // opened by beginTransaction: the server's own, in auto-commit mode
};
