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

bool Database::beginTransaction()
{
    return QSqlDatabase::database(m_connectionName, false).transaction();
}

bool Database::commit()
{
    return QSqlDatabase::database(m_connectionName, false).commit();
}

void Database::rollback()
{
    QSqlDatabase::database(m_connectionName, false).rollback();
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
    const bool isNew = !QFileInfo::exists(path);
    if (isNew && !QDir().mkpath(QFileInfo(path).absolutePath())) {
        *error = QStringLiteral("The embedded database %1 cannot be created: its folder cannot be made.")
                     .arg(shownPath);
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    db.setDatabaseName(path);
    if (!db.open()) {
        *error = QStringLiteral("The embedded database %1 cannot be %2: %3")
                     .arg(shownPath, isNew ? QStringLiteral("created") : QStringLiteral("opened"),
                          db.lastError().driverText());
        return false;
    }

    sqlite3* handle = embeddedHandle();
    QString problem = EmbeddedFunctions::install(handle, &m_clock);
    if (problem.isEmpty()) {
        // Reading the catalogue proves the file is a database (opening alone does not read it).
        char* message = nullptr;
        if (sqlite3_exec(handle, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &message) !=
            SQLITE_OK)
            problem = QString::fromUtf8(message);
        sqlite3_free(message);
    }
    if (problem.isEmpty() && isNew && !createEmbeddedSchema(&problem)) {
        db.close();
        QFile::remove(path); // only a file this call made itself
    }
    if (!problem.isEmpty()) {
        *error = QStringLiteral("The embedded database %1 cannot be %2: %3")
                     .arg(shownPath, isNew ? QStringLiteral("created") : QStringLiteral("opened"), problem);
        return false;
    }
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
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    sqlite3* handle = embeddedHandle();
    db.transaction();
    char* message = nullptr;
    if (sqlite3_exec(handle, script.readAll().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        *error = QString::fromUtf8(message);
        sqlite3_free(message);
        db.rollback();
        return false;
    }
    if (m_initializer && !m_initializer(*this, error)) {
        db.rollback();
        return false;
    }
    if (!db.commit()) {
        *error = db.lastError().driverText();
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
        log(statement, timer.nsecsElapsed() / 1000,
            outcome.ok() ? QStringLiteral("ok, %1 rows").arg(outcome.value().rowCount())
                         : QStringLiteral("failed: ") + outcome.error().text);
        return outcome;
    }
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    DbError error;
    if (!prepareAndRun(q, statement, &error)) {
        log(statement, timer.nsecsElapsed() / 1000, QStringLiteral("failed: ") + error.text);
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
        log(statement, timer.nsecsElapsed() / 1000, QStringLiteral("failed while reading: ") + error.text);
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
        const ExecOutcome outcome =
            isOpen() ? EmbeddedQuery::execute(embeddedHandle(), SqliteDialect::fromSqlServer(statement.text),
                                              statement.values)
                     : ExecOutcome::failure(closedConnectionError());
        log(statement, timer.nsecsElapsed() / 1000,
            outcome.ok() ? QStringLiteral("ok, %1 affected").arg(outcome.value())
                         : QStringLiteral("failed: ") + outcome.error().text);
        return outcome;
    }
    QSqlQuery q(QSqlDatabase::database(m_connectionName, false));
    DbError error;
    if (!prepareAndRun(q, statement, &error)) {
        log(statement, timer.nsecsElapsed() / 1000, QStringLiteral("failed: ") + error.text);
        return ExecOutcome::failure(error);
    }
    const qint64 affected = q.numRowsAffected();
    q.finish();
    log(statement, timer.nsecsElapsed() / 1000, QStringLiteral("ok, %1 affected").arg(affected));
    return ExecOutcome::success(affected);
}

ExecOutcome Database::executeAll(const QList<Statement>& statements)
{
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    const bool ownTransaction = db.transaction();
    qint64 total = 0;
    for (const Statement& statement : statements) {
        const ExecOutcome outcome = execute(statement);
        if (!outcome.ok()) {
            if (ownTransaction)
                db.rollback();
            return outcome;
        }
        total += qMax<qint64>(0, outcome.value());
    }
    if (ownTransaction && !db.commit())
        return ExecOutcome::failure({db.lastError().driverText(), db.lastError().nativeErrorCode()});
    return ExecOutcome::success(total);
}

void Database::log(const Statement& statement, qint64 microseconds, const QString& outcome)
{
    if (m_log)
        m_log->record(statement, microseconds, outcome);
}
