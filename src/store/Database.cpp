#include "store/Database.h"

#include "store/EmbeddedQuery.h"
#include "store/EncryptionProbe.h"
#include "store/FreeTdsConfig.h"
#include "store/OdbcConnection.h"
#include "store/SqliteDialect.h"
#include "store/StatementLog.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSqlDriver>
#include <QSqlError>

#include <atomic>
#include <sqlite3.h>

static void loadSchemaResource()
{
    Q_INIT_RESOURCE(schema);
}

namespace {

QString nextConnectionName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("pellmark-%1").arg(++counter);
}

} // namespace

Database::Database(ConnectionSettings settings, StatementLog* log)
    : m_settings(std::move(settings)),
      m_engine(m_settings.usesEmbeddedDatabase() ? Engine::Embedded : Engine::SqlServer),
      m_codePage(m_settings.codePage), m_log(log), m_connectionName(nextConnectionName())
{
    if (m_engine == Engine::Embedded)
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    else
        m_server = std::make_unique<OdbcConnection>();
}

Database::~Database()
{
    close();
    if (m_engine == Engine::Embedded)
        QSqlDatabase::removeDatabase(m_connectionName);
}

bool Database::isOpen() const
{
    if (m_server)
        return m_server->isOpen();
    return QSqlDatabase::database(m_connectionName, false).isOpen();
}

QString Database::serverAddress() const
{
    return m_server ? QStringLiteral("%1:%2").arg(m_settings.host).arg(m_settings.port) : QString();
}

QString Database::unstorableCharacter(const QString& text) const
{
    return m_server ? m_codePage.firstMissingCharacter(text) : QString();
}

bool Database::open(QString* error)
{
    if (isOpen())
        return true;
    const bool opened = m_engine == Engine::Embedded ? openEmbedded(error) : openSqlServer(error);
    if (!opened)
        close();
    return opened;
}

void Database::close()
{
    m_ownTransaction = false;
    if (m_server) {
        m_server->close();
        return;
    }
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (db.isOpen())
        db.close();
}

void Database::reopenIfLost(const DbError& error)
{
    if (!error.isConnectionLoss())
        return;
    QString ignored;
    reopen(&ignored);
}

bool Database::reopen(QString* error)
{
    close();
    return open(error);
}

bool Database::beginTransaction(DbError* error)
{
    // IMMEDIATE takes the embedded file's write lock now, so a wait for another writer happens
    // here and a later statement cannot fail half-way for want of the lock.
    DbError failure;
    m_ownTransaction = transactionStep("BEGIN IMMEDIATE", "BEGIN TRANSACTION", &failure);
    if (!m_ownTransaction && error)
        *error = failure;
    return m_ownTransaction;
}

bool Database::commit(DbError* error)
{
    DbError failure;
    const bool committed = transactionStep("COMMIT", "COMMIT TRANSACTION", &failure);
    if (!committed) {
        rollback(); // a failed COMMIT leaves the transaction open on SQLite and on SQL Server
        if (error)
            *error = failure;
    }
    m_ownTransaction = false;
    return committed;
}

bool Database::transactionStep(const char* embeddedSql, const char* serverSql, DbError* failure)
{
    if (!isOpen()) {
        *failure = closedConnectionError();
        return false;
    }
    if (m_engine == Engine::Embedded)
        return runEmbedded(embeddedSql, failure);
    return runServerBatch(QLatin1String(serverSql), failure);
}

bool Database::runServerBatch(const QString& sql, DbError* failure)
{
    // The driver stays in auto-commit mode and the transaction is the server's own: one request
    // per step, where the driver's manual-commit mode would add requests of its own.
    const ExecOutcome outcome = checkedOnServer(m_server->execute({sql, {}}));
    if (!outcome.ok() && failure)
        *failure = outcome.error();
    return outcome.ok();
}

void Database::rollback()
{
    m_ownTransaction = false;
    if (!isOpen())
        return;
    if (m_engine == Engine::Embedded) {
        if (!sqlite3_get_autocommit(embeddedHandle()))
            sqlite3_exec(embeddedHandle(), "ROLLBACK", nullptr, nullptr, nullptr);
        m_busyWait.finished();
        return;
    }
    runServerBatch(QStringLiteral("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION"), nullptr);
}

bool Database::inTransaction() const
{
    if (!isOpen())
        return false;
    if (m_engine == Engine::Embedded)
        return sqlite3_get_autocommit(embeddedHandle()) == 0;
    return m_ownTransaction;
}

bool Database::runEmbedded(const char* sql, DbError* error)
{
    char* message = nullptr;
    const int rc = sqlite3_exec(embeddedHandle(), sql, nullptr, nullptr, &message);
    m_busyWait.finished();
    if (rc != SQLITE_OK && error)
        *error = {QString::fromUtf8(message ? message : sqlite3_errstr(rc)), QString::number(rc)};
    sqlite3_free(message);
    return rc == SQLITE_OK;
}

bool Database::usesFreeTds() const
{
    return m_settings.odbcDriver.contains(QLatin1String("FreeTDS"), Qt::CaseInsensitive);
}

QString Database::connectionString() const
{
    const bool freeTds = usesFreeTds();
    // ODBC doubles a "}" inside a braced value; FreeTDS 1.3 takes the braced value as it stands and
    // would send the doubled "}}" as the password.
    QString password = m_settings.password;
    if (!freeTds)
        password.replace(QLatin1Char('}'), QLatin1String("}}"));
    const Encryption encryption = m_settings.encryption;
    QString server;
    if (!freeTds)
        server = QStringLiteral("SERVER=%1,%2;").arg(m_settings.host).arg(m_settings.port);
    else if (encryption == Encryption::Required)
        // The section of the private freetds.conf: only there can FreeTDS be given a CA file.
        server = QStringLiteral("Servername=%1;").arg(FreeTdsConfig::section);
    else
        server = QStringLiteral("SERVER=%1;PORT=%2;").arg(m_settings.host).arg(m_settings.port);
    QString text = QStringLiteral("DRIVER={%1};%2DATABASE=%3;UID=%4;PWD={%5};")
                       .arg(m_settings.odbcDriver, server, m_settings.catalog, m_settings.login, password);
    if (freeTds) {
        // "request" encrypts the login packet alone, and only when the server offers encryption.
        const QString word = encryption == Encryption::Required    ? QStringLiteral("require")
                             : encryption == Encryption::Preferred ? QStringLiteral("request")
                                                                   : QStringLiteral("off");
        // FreeTDS bounds the login and every statement by these keys (it ignores the ODBC attributes).
        text += QStringLiteral("TDS_Version=7.4;Encryption=%1;ClientCharset=UTF-8;LoginTimeout=%2;Timeout=%3;")
                    .arg(word)
                    .arg(m_settings.loginTimeoutSeconds)
                    .arg(m_settings.connectionTimeoutSeconds);
    } else {
        // ODBC Driver 18: "Mandatory" verifies the certificate against Windows's store unless
        // TrustServerCertificate=yes; "Optional" encrypts as the server wishes.
        const QString word = encryption == Encryption::Required    ? QStringLiteral("Mandatory")
                             : encryption == Encryption::Preferred ? QStringLiteral("Optional")
                                                                   : QStringLiteral("no");
        text += QStringLiteral("Encrypt=%1;TrustServerCertificate=%2;")
                    .arg(word, m_settings.trustServerCertificate ? QStringLiteral("yes") : QStringLiteral("no"));
    }
    return text;
}

bool Database::isLocalServer() const
{
    const QString host = m_settings.host.trimmed().toLower();
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("::1") || host == QLatin1String("[::1]") ||
           host == QLatin1String("localhost");
}

QString Database::scrubbed(QString text) const
{
    if (!m_settings.password.isEmpty())
        text.replace(m_settings.password, QStringLiteral("***"));
    return text;
}

bool Database::openSqlServer(QString* error)
{
    const QString file = QDir::toNativeSeparators(m_settings.settingsFile);
    if (m_settings.encryption == Encryption::Off && !isLocalServer()) {
        *error = QStringLiteral("Nothing was sent to the database server %1: database/encrypt=off in %2 is allowed "
                                "only for a server on this computer, and the password would cross the network "
                                "in clear. Set database/encrypt=required in %2.")
                     .arg(serverAddress(), file);
        return false;
    }
    if (!usesFreeTds() && !m_settings.caFile.isEmpty()) {
        *error = QStringLiteral("The setting database/ca_file in %1 is not used with %2: add the authority's "
                                "certificate to the Windows certificate store (Trusted Root Certification "
                                "Authorities) and leave database/ca_file empty.")
                     .arg(file, m_settings.odbcDriver);
        return false;
    }
    FreeTdsConfig driverConfig;
    if (usesFreeTds() && m_settings.encryption == Encryption::Required && !driverConfig.install(m_settings, error))
        return false;
    DbError failure;
    m_server->setStatementTimeout(m_settings.connectionTimeoutSeconds);
    if (m_server->open(connectionString(), m_settings.loginTimeoutSeconds, &failure))
        return true;
    *error = openFailureText(failure);
    return false;
}

QString Database::encryptionFailureText(const DbError& failure) const
{
    // FreeTDS says "Unable to connect to data source" both for a server without encryption and
    // for a certificate that does not verify; a PRELOGIN of our own (no login in it) tells them apart.
    if (!usesFreeTds() || m_settings.encryption != Encryption::Required || failure.hasNativeCode(4060) ||
        failure.hasNativeCode(18456))
        return {};
    const QString file = QDir::toNativeSeparators(m_settings.settingsFile);
    switch (EncryptionProbe::ask(m_settings.host, m_settings.port, m_settings.loginTimeoutSeconds)) {
    case EncryptionProbe::Answer::NotOffered:
        return QStringLiteral("The database server %1 does not offer an encrypted connection, which "
                              "database/encrypt=required in %2 asks for. The login was not sent. Ask the server's "
                              "administrator to give it a certificate and turn encryption on.")
            .arg(serverAddress(), file);
    case EncryptionProbe::Answer::Offered:
        if (m_settings.trustServerCertificate)
            return QStringLiteral("The database server %1 offers encryption, but the encrypted connection could "
                                  "not be made. The login was not sent.")
                .arg(serverAddress());
        return QStringLiteral("The database server %1 offers encryption, but its certificate could not be "
                              "verified: it is not signed by an authority of %2, or it is made out to another "
                              "name than %3. The login was not sent. Check database/host, and "
                              "database/ca_file or database/trust_server_certificate in %4.")
            .arg(serverAddress(),
                 m_settings.caFile.isEmpty() ? QStringLiteral("the system's store")
                                             : QDir::toNativeSeparators(m_settings.caFile),
                 m_settings.host, file);
    case EncryptionProbe::Answer::NoAnswer:
        break;
    }
    return {};
}

QString Database::openFailureText(const DbError& failure) const
{
    // What failed and what the user can do first; the driver's own words after it, for support.
    const QString file = QDir::toNativeSeparators(m_settings.settingsFile);
    QString advice;
    if (failure.hasNativeCode(4060))
        advice = QStringLiteral("The database server %1 cannot open the database %2. Check database/catalog "
                                "in %3.")
                     .arg(serverAddress(), m_settings.catalog, file);
    else if (failure.hasNativeCode(18456))
        advice = QStringLiteral("The database server %1 refused the login %2. Check database/login and "
                                "database/password in %3.")
                     .arg(serverAddress(), m_settings.login, file);
    else if (const QString encryption = encryptionFailureText(failure); !encryption.isEmpty())
        advice = encryption;
    else
        advice = QStringLiteral("The database server %1 cannot be reached. Check the network, or the server "
                                "settings in %2.")
                     .arg(serverAddress(), file);
    return advice + QStringLiteral("\n\n") + scrubbed(failure.text);
}

bool Database::openEmbedded(QString* error)
{
    const QString path = m_settings.embeddedPath;
    const QString shownPath = QDir::toNativeSeparators(path);
    // A 0-byte file (left by a crash or a full disk) holds nothing: it is filled like a new one.
    bool isNew = !QFileInfo::exists(path) || QFileInfo(path).size() == 0;
    const auto failed = [&](const QString& problem) {
        *error = QStringLiteral("The embedded database %1 cannot be %2: %3")
                     .arg(shownPath, isNew ? QStringLiteral("created") : QStringLiteral("opened"), problem);
        return false;
    };
    if (isNew) {
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            return failed(QStringLiteral("its folder cannot be made."));
        // It holds the users' passwords: readable and writable by its owner only, from the start.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
            return failed(file.errorString());
    }
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    db.setDatabaseName(path);
    if (!db.open())
        return failed(db.lastError().driverText());

    QString problem;
    const bool prepared = prepareEmbeddedConnection(&problem);
    // A file without a single table holds nothing either: a first start that was interrupted
    // before its schema was committed leaves the database header alone.
    if (prepared && !isNew && !hasEmbeddedTables())
        isNew = true;
    if (!prepared || (isNew && !createEmbeddedSchema(&problem))) {
        db.close();
        if (isNew)
            QFile::remove(path); // only a file this call made itself, or one that held nothing
        return failed(problem);
    }
    return true;
}

bool Database::prepareEmbeddedConnection(QString* error)
{
    sqlite3* handle = embeddedHandle();
    m_busyWait.install(handle);
    *error = EmbeddedFunctions::install(handle, &m_clock);
    if (!error->isEmpty())
        return false;
    // Reading the catalogue proves the file is a database (opening alone does not read it).
    DbError failure;
    if (!runEmbedded("SELECT count(*) FROM sqlite_master", &failure)) {
        *error = failure.text;
        return false;
    }
    // With a write-ahead log a reader of the file never blocks a write. A file that cannot
    // switch (another process holds it in the old mode) is still usable as it is.
    runEmbedded("PRAGMA journal_mode=WAL", nullptr);
    return true;
}

bool Database::hasEmbeddedTables() const
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(embeddedHandle(), "SELECT 1 FROM sqlite_master WHERE type = 'table' LIMIT 1", -1,
                           &statement, nullptr) != SQLITE_OK)
        return true; // cannot tell: treat it as a database that holds something, never overwrite it
    const int rc = sqlite3_step(statement);
    sqlite3_finalize(statement);
    return rc != SQLITE_DONE;
}

bool Database::createEmbeddedSchema(QString* error)
{
    loadSchemaResource();
    QFile script(QStringLiteral(":/sql/embedded_schema.sql"));
    if (!script.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("the schema script is missing from the program.");
        return false;
    }
    DbError failure;
    if (!beginTransaction(&failure)) {
        *error = failure.text;
        return false;
    }
    if (!runEmbedded(script.readAll().constData(), &failure)) {
        rollback();
        *error = failure.text;
        return false;
    }
    if (m_initializer) {
        QString fillError;
        if (!m_initializer(*this, &fillError)) {
            rollback();
            *error = fillError.isEmpty() ? QStringLiteral("the demo data could not be written.") : fillError;
            return false;
        }
    }
    if (!commit(&failure)) {
        *error = failure.text;
        return false;
    }
    return true;
}

std::optional<DbError> Database::unsendableValue(const Statement& statement) const
{
    for (int i = 0; i < statement.values.size(); ++i) {
        const QVariant& value = statement.values.at(i);
        if (value.typeId() != QMetaType::QString)
            continue;
        const QString character = m_codePage.firstMissingCharacter(value.toString());
        if (!character.isEmpty())
            return DbError{QStringLiteral("Nothing was sent to the database server: value %1 holds the "
                                          "character \"%2\", which its code page (%3) cannot store.")
                               .arg(i + 1)
                               .arg(character, m_codePage.name()),
                           QString()};
    }
    return std::nullopt;
}

template <typename Outcome> Outcome Database::checkedOnServer(Outcome outcome)
{
    if (outcome.ok())
        return outcome;
    DbError error = outcome.error();
    error.text = scrubbed(error.text);
    // A connection the server or the network dropped cannot be used again: closing it lets the
    // next open() (the login's OK, a reconnect) start afresh instead of finding it "open".
    const bool wasOpen = error.sqlState != closedConnectionError().sqlState || error.text != closedConnectionError().text;
    if (error.isConnectionLoss() && wasOpen) {
        m_server->close();
        m_ownTransaction = false;
        error.text = QStringLiteral("The database server %1 did not answer: the connection was lost or the "
                                    "answer took too long.\n\n%2")
                         .arg(serverAddress(), error.text);
    }
    return Outcome::failure(error);
}

sqlite3* Database::embeddedHandle() const
{
    const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    return *static_cast<sqlite3* const*>(db.driver()->handle().constData());
}

DbError Database::closedConnectionError()
{
    return {QStringLiteral("The connection to the database is closed."), QStringLiteral("08003")};
}

template <typename Outcome>
Outcome Database::sentToServer(const Statement& statement, Outcome (OdbcConnection::*send)(const Statement&))
{
    if (const std::optional<DbError> refused = unsendableValue(statement))
        return Outcome::failure(*refused);
    return checkedOnServer(((*m_server).*send)(statement));
}

QueryOutcome Database::query(const Statement& statement)
{
    QElapsedTimer timer;
    timer.start();
    QueryOutcome outcome = QueryOutcome::failure(closedConnectionError());
    if (m_engine == Engine::SqlServer) {
        outcome = sentToServer(statement, &OdbcConnection::query);
    } else {
        if (isOpen())
            outcome = EmbeddedQuery::run(embeddedHandle(), SqliteDialect::fromSqlServer(statement.text),
                                         statement.values, SqliteDialect::clockColumns(statement.text));
        m_busyWait.finished();
    }
    if (outcome.ok())
        log(statement, timer.nsecsElapsed() / 1000, QStringLiteral("ok, %1 rows").arg(outcome.value().rowCount()));
    else
        log(statement, timer.nsecsElapsed() / 1000, QStringLiteral("failed:"), outcome.error().text);
    return outcome;
}

ExecOutcome Database::execute(const Statement& statement)
{
    QElapsedTimer timer;
    timer.start();
    ExecOutcome outcome = ExecOutcome::failure(closedConnectionError());
    if (m_engine == Engine::SqlServer) {
        outcome = sentToServer(statement, &OdbcConnection::execute);
    } else {
        if (isOpen())
            outcome = EmbeddedQuery::execute(embeddedHandle(), SqliteDialect::fromSqlServer(statement.text),
                                             statement.values);
        outcome = closeStrayTransaction(outcome);
        m_busyWait.finished();
    }
    if (outcome.ok())
        log(statement, timer.nsecsElapsed() / 1000, QStringLiteral("ok, %1 affected").arg(outcome.value()));
    else
        log(statement, timer.nsecsElapsed() / 1000, QStringLiteral("failed:"), outcome.error().text);
    return outcome;
}

ExecOutcome Database::executeAll(const QList<Statement>& statements)
{
    // Inside a caller's transaction the statements join it; the caller commits.
    const bool ownTransaction = !inTransaction();
    DbError error;
    if (ownTransaction && !beginTransaction(&error))
        return ExecOutcome::failure(error);
    qint64 total = 0;
    for (const Statement& statement : statements) {
        const ExecOutcome outcome = execute(statement);
        if (!outcome.ok()) {
            if (ownTransaction)
                rollback();
            return outcome;
        }
        total += qMax<qint64>(0, outcome.value());
    }
    if (ownTransaction && !commit(&error))
        return ExecOutcome::failure(error);
    return ExecOutcome::success(total);
}

ExecOutcome Database::closeStrayTransaction(ExecOutcome outcome)
{
    // A statement that opened a transaction of its own (a BEGIN sent as text) must not leave it
    // open: later changes would report success and be lost when the program ends.
    if (m_ownTransaction || !isOpen() || sqlite3_get_autocommit(embeddedHandle()))
        return outcome;
    rollback();
    return ExecOutcome::failure(
        {QStringLiteral("The statement left a transaction open; it was rolled back."), QString()});
}

void Database::log(const Statement& statement, qint64 microseconds, const QString& outcome,
                   const QString& driverMessage)
{
    if (m_log)
        m_log->record(statement, microseconds, outcome, driverMessage);
}
