#pragma once

#include "store/DatabaseEngine.h"
#include "store/Settings.h"
#include "store/sqlserver/ConnectionString.h"
#include "store/sqlserver/OdbcConnection.h"
#include "store/sqlserver/ServerCodePage.h"

#include <QDeadlineTimer>

#include <optional>

// The vendor's SQL Server, reached through ODBC. A batch goes as one request: its statements as
// one text, its values bound in order; a transaction as one batch that the server rolls back
// whole when any statement in it fails. A text the server's code page cannot hold is refused
// before anything is sent, and a lost connection is closed, so that the next open() starts afresh.
class SqlServerEngine : public DatabaseEngine
{
public:
    // `checksForcedEncryption`: after a login that required encryption, ask the server whether it
    // insists on encryption, and keep a notice when it does not (for the statement log).
    explicit SqlServerEngine(ConnectionSettings settings, bool checksForcedEncryption = false);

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
    QString connectionNotice() const override { return m_notice; }

    // How long after the login time-out the whole login, the program's own questions included, ends.
    static constexpr int loginGraceMs = 1000;

private:
    // Why nothing may be sent with these settings; empty when the login may go. Also settles the
    // driver's dialect.
    QString refusalBeforeSending();
    QString loadedDriverMismatch() const;
    void noteWhetherEncryptionIsForced(const QDeadlineTimer& deadline);
    bool usesFreeTds() const;
    bool isLocalServer() const;
    QString openFailureText(const DbError& failure, const QDeadlineTimer& deadline) const;
    // Why a connection that required encryption failed, when that is what failed; empty otherwise.
    QString encryptionFailureText(const DbError& failure, const QDeadlineTimer& deadline) const;
    // The server's own refusal of the login, said for the user; nothing when it was no such refusal.
    std::optional<QString> loginRefusalText(const DbError& failure) const;
    QString scrubbed(QString text) const;
    std::optional<DbError> unsendableValue(const Batch& batch) const;
    // The engine's words for a failure: the password scrubbed, a lost connection closed and said so.
    DbError checked(DbError error);
    bool sendAlone(const QString& sql, DbError* failure);

    ConnectionSettings m_settings;
    ServerCodePage m_codePage;
    OdbcConnection m_connection;
    bool m_ownTransaction = false; // opened by beginTransaction: the server's own, in auto-commit mode
    ConnectionString::Dialect m_dialect = ConnectionString::Dialect::FreeTds;
    bool m_checksForcedEncryption = false;
    QString m_notice;
};
