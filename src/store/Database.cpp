#include "store/Database.h"

#include "store/EmbeddedQuery.h"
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
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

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

// SQL Server's name for an ODBC column type, as SQLDescribeCol reports it.
QString sqlServerTypeName(const QSqlField& field)
{
    static const QHash<int, QString> names = {
        {1, QStringLiteral("char")},       {12, QStringLiteral("varchar")},
        {-1, QStringLiteral("text")},      {-8, QStringLiteral("nchar")},
        {-9, QStringLiteral("nvarchar")},  {-10, QStringLiteral("ntext")},
        {2, QStringLiteral("numeric")},    {3, QStringLiteral("decimal")},
        {4, QStringLiteral("int")},        {5, QStringLiteral("smallint")},
        {-6, QStringLiteral("tinyint")},   {-5, QStringLiteral("bigint")},
        {-7, QStringLiteral("bit")},       {6, QStringLiteral("float")},
        {8, QStringLiteral("float")},      {7, QStringLiteral("real")},
        {9, QStringLiteral("datetime")},   {11, QStringLiteral("datetime")},
        {93, QStringLiteral("datetime")},  {91, QStringLiteral("date")},
        {92, QStringLiteral("time")},      {-11, QStringLiteral("uniqueidentifier")},
        {-2, QStringLiteral("varbinary")}, {-3, QStringLiteral("varbinary")},
        {-4, QStringLiteral("varbinary")},
    };
    const int odbcType = field.typeID();
    if (odbcType == 3 && field.length() == 19 && field.precision() == 4)
        return QStringLiteral("money"); // money arrives as decimal(19, 4)
    return names.value(odbcType, QStringLiteral("sql_variant"));
}

} // namespace

Database::Database(ConnectionSettings settings, StatementLog* log)
    : m_settings(std::move(settings)),
      m_engine(m_settings.usesEmbeddedDatabase() ? Engine::Embedded : Engine::SqlServer), m_log(log),
      m_connectionName(nextConnectionName())
{
    QSqlDatabase::addDatabase(
        m_engine == Engine::Embedded ? QStringLiteral("QSQLITE") : QStringLiteral("QODBC"), m_connectionName);
}

Database::~Database()
{
    close();
    QSqlDatabase::removeDatabase(m_connectionName);
}

bool Database::isOpen() const
{
    return QSqlDatabase::database(m_connectionName, false).isOpen();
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
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (db.isOpen())
        db.close();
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
    m_ownTransaction = transactionStep("BEGIN IMMEDIATE", &QSqlDatabase::transaction, &failure);
    if (!m_ownTransaction && error)
        *error = failure;
    return m_ownTransaction;
}

bool Database::commit(DbError* error)
{
    DbError failure;
    const bool committed = transactionStep("COMMIT", &QSqlDatabase::commit, &failure);
    if (!committed) {
        rollback(); // a failed COMMIT leaves the transaction open on SQLite and on SQL Server
        if (error)
            *error = failure;
    }
    m_ownTransaction = false;
    return committed;
}

bool Database::transactionStep(const char* embeddedSql, bool (QSqlDatabase::*serverStep)(), DbError* failure)
{
    if (!isOpen()) {
        *failure = closedConnectionError();
        return false;
    }
    if (m_engine == Engine::Embedded)
        return runEmbedded(embeddedSql, failure);
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if ((db.*serverStep)())
        return true;
    *failure = {scrubbed(db.lastError().text()), db.lastError().nativeErrorCode()};
    return false;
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
    QSqlDatabase::database(m_connectionName, false).rollback();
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

QString Database::connectionString() const
{
    QString password = m_settings.password;
    password.replace(QLatin1Char('}'), QLatin1String("}}"));
    const bool freeTds = m_settings.odbcDriver.contains(QLatin1String("FreeTDS"), Qt::CaseInsensitive);
    const QString server =
        freeTds ? QStringLiteral("SERVER=%1;PORT=%2;").arg(m_settings.host).arg(m_settings.port)
                : QStringLiteral("SERVER=%1,%2;").arg(m_settings.host).arg(m_settings.port);
    QString text = QStringLiteral("DRIVER={%1};%2DATABASE=%3;UID=%4;PWD={%5};")
                       .arg(m_settings.odbcDriver, server, m_settings.catalog, m_settings.login, password);
    text += freeTds ? QStringLiteral("TDS_Version=7.4;ClientCharset=UTF-8;")
                    : QStringLiteral("Encrypt=Optional;");
    return text;
}

QString Database::scrubbed(QString text) const
{
    if (!m_settings.password.isEmpty())
        text.replace(m_settings.password, QStringLiteral("***"));
    return text;
}

bool Database::openSqlServer(QString* error)
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!db.isValid()) {
        *error = QStringLiteral("The ODBC database driver is not installed.");
        return false;
    }
    db.setDatabaseName(connectionString());
    db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1;SQL_ATTR_CONNECTION_TIMEOUT=%2;"
                                        "SQL_ATTR_ODBC_VERSION=SQL_OV_ODBC3")
                             .arg(m_settings.loginTimeoutSeconds)
                             .arg(m_settings.connectionTimeoutSeconds));
    if (db.open())
        return true;
    const QSqlError e = db.lastError();
    *error = scrubbed(e.databaseText().isEmpty() ? e.text() : e.databaseText());
    return false;
}

bool Database::openEmbedded(QString* error)
{
    const QString path = m_settings.embeddedPath;
    const QString shownPath = QDir::toNativeSeparators(path);
    // A 0-byte file (left by a crash or a full disk) holds nothing: it is filled like a new one.
    const bool isNew = !QFileInfo::exists(path) || QFileInfo(path).size() == 0;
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
    if (!prepareEmbeddedConnection(&problem) || (isNew && !createEmbeddedSchema(&problem))) {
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

bool Database::prepareAndRun(QSqlQuery& query, const Statement& statement, DbError* error)
{
    if (!isOpen()) {
        *error = closedConnectionError();
        return false;
    }
    query.setForwardOnly(true);
    if (!query.prepare(statement.text)) {
        *error = errorOf(query);
        return false;
    }
    for (const QVariant& value : statement.values)
        query.addBindValue(value);
    if (!query.exec()) {
        *error = errorOf(query);
        return false;
    }
    return true;
}

QVector<ColumnInfo> Database::describeColumns(QSqlQuery& query) const
{
    const QSqlRecord record = query.record();
    QVector<ColumnInfo> columns(record.count());
    for (int i = 0; i < record.count(); ++i)
        columns[i] = {record.fieldName(i), sqlServerTypeName(record.field(i))};
    return columns;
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

DbError Database::errorOf(const QSqlQuery& query) const
{
    const QSqlError e = query.lastError();
    QString text = e.databaseText().trimmed();
    if (text.isEmpty())
        text = e.driverText().trimmed();
    return {scrubbed(text), e.nativeErrorCode()};
}

QueryOutcome Database::query(const Statement& statement)
{
    QElapsedTimer timer;
    timer.start();
    if (m_engine == Engine::Embedded) {
        const QueryOutcome outcome =
            isOpen() ? EmbeddedQuery::run(embeddedHandle(), SqliteDialect::fromSqlServer(statement.text),
                                          statement.values)
                     : QueryOutcome::failure(closedConnectionError());
        m_busyWait.finished();
        if (outcome.ok())
            log(statement, timer.nsecsElapsed() / 1000,
                QStringLiteral("ok, %1 rows").arg(outcome.value().rowCount()));
        else
            log(statement, timer.nsecsElapsed() / 1000, QStringLiteral("failed:"), outcome.error().text);
        return outcome;
    }
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    DbError error;
    if (!prepareAndRun(q, statement, &error)) {
        log(statement, timer.nsecsElapsed() / 1000, QStringLiteral("failed:"), error.text);
        return QueryOutcome::failure(error);
    }
    QueryResult result;
    result.columns = describeColumns(q);
    const int columnCount = result.columnCount();
    CompactRows& rows = result.storage();
    while (q.next()) {
        rows.beginRow(columnCount);
        for (int c = 0; c < columnCount; ++c)
            rows.addValue(q.value(c)); // a date keeps its wall-clock date and time
        rows.endRow();
    }
    if (q.lastError().isValid()) {
        error = errorOf(q);
        log(statement, timer.nsecsElapsed() / 1000, QStringLiteral("failed while reading:"), error.text);
        return QueryOutcome::failure(error);
    }
    q.finish();
    log(statement, timer.nsecsElapsed() / 1000, QStringLiteral("ok, %1 rows").arg(result.rowCount()));
    return QueryOutcome::success(std::move(result));
}

ExecOutcome Database::execute(const Statement& statement)
{
    QElapsedTimer timer;
    timer.start();
    if (m_engine == Engine::Embedded) {
        const ExecOutcome outcome = closeStrayTransaction(
            isOpen() ? EmbeddedQuery::execute(embeddedHandle(), SqliteDialect::fromSqlServer(statement.text),
                                              statement.values)
                     : ExecOutcome::failure(closedConnectionError()));
        m_busyWait.finished();
        if (outcome.ok())
            log(statement, timer.nsecsElapsed() / 1000,
                QStringLiteral("ok, %1 affected").arg(outcome.value()));
        else
            log(statement, timer.nsecsElapsed() / 1000, QStringLiteral("failed:"), outcome.error().text);
        return outcome;
    }
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    DbError error;
    if (!prepareAndRun(q, statement, &error)) {
        log(statement, timer.nsecsElapsed() / 1000, QStringLiteral("failed:"), error.text);
        return ExecOutcome::failure(error);
    }
    const qint64 affected = q.numRowsAffected();
    q.finish();
    log(statement, timer.nsecsElapsed() / 1000, QStringLiteral("ok, %1 affected").arg(affected));
    return ExecOutcome::success(affected);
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
