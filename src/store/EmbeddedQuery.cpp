#include "store/EmbeddedQuery.h"

#include <QDateTime>

#include <cctype>
#include <cstring>
#include <optional>

#include <sqlite3.h>

namespace {

// SQLite's declared column type, spelled as SQL Server names it ("VARCHAR(50)" gives varchar).
QString declaredTypeName(const char* declared)
{
    QString name = QString::fromUtf8(declared).trimmed().toLower();
    name = name.left(name.indexOf(QLatin1Char('('))).trimmed();
    if (name == QLatin1String("integer"))
        return QStringLiteral("int");
    return name;
}

bool isDateType(const QString& typeName)
{
    return typeName == QLatin1String("datetime") || typeName == QLatin1String("date") ||
           typeName == QLatin1String("smalldatetime");
}

// Reads `count` digits at `pos`; -1 when they are not all digits.
int digits(QByteArrayView text, qsizetype pos, int count)
{
    if (pos + count > text.size())
        return -1;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

QDateTime parseDate(QByteArrayView text)
{
    text = text.trimmed();
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    if (year < 0 || month < 0 || day < 0 || text.size() < 10 || text[4] != '-' || text[7] != '-')
        return {};
    const QDate date(year, month, day);
    if (text.size() == 10)
        return QDateTime(date, QTime(0, 0), Qt::UTC);
    if (text[10] != ' ' && text[10] != 'T')
        return {};
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = text.size() >= 19 ? digits(text, 17, 2) : 0;
    if (hour < 0 || minute < 0 || second < 0 || text[13] != ':')
        return {};
    int milliseconds = 0;
    if (text.size() > 20 && text[19] == '.') {
        for (qsizetype i = 20, scale = 100; i < text.size() && i < 23; ++i, scale /= 10) {
            const int d = digits(text, i, 1);
            if (d < 0)
                return {};
            milliseconds += d * int(scale);
        }
    }
    return QDateTime(date, QTime(hour, minute, second, milliseconds), Qt::UTC);
}

// What SQLite stores for a bound value: dates as text that sorts and compares like the date.
QVariant storedValue(const QVariant& value)
{
    if (value.isNull())
        return value;
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (value.typeId() == QMetaType::QDate)
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd 00:00:00"));
    return value;
}

bool bindAll(sqlite3_stmt* statement, const QVariantList& values)
{
    for (int i = 0; i < values.size(); ++i) {
        const QVariant value = storedValue(values[i]);
        const int index = i + 1;
        int rc = SQLITE_OK;
        if (value.isNull()) {
            rc = sqlite3_bind_null(statement, index);
        } else {
            switch (value.typeId()) {
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
            case QMetaType::Short:
            case QMetaType::Bool:
                rc = sqlite3_bind_int64(statement, index, value.toLongLong());
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                rc = sqlite3_bind_double(statement, index, value.toDouble());
                break;
            case QMetaType::QByteArray: {
                const QByteArray bytes = value.toByteArray();
                rc = sqlite3_bind_blob(statement, index, bytes.constData(), int(bytes.size()),
                                       SQLITE_TRANSIENT);
                break;
            }
            default: {
                const QByteArray text = value.toString().toUtf8();
                rc =
                    sqlite3_bind_text(statement, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            }
            }
        }
        if (rc != SQLITE_OK)
            return false;
    }
    return true;
}

QVariant columnValue(sqlite3_stmt* statement, int column, bool isDate)
{
    if (isDate && sqlite3_column_type(statement, column) == SQLITE_TEXT) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        return QVariant(parseDate(QByteArrayView(text, sqlite3_column_bytes(statement, column))));
    }
    if (isDate && sqlite3_column_type(statement, column) == SQLITE_NULL)
        return QVariant(QMetaType(QMetaType::QDateTime));
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(statement, column));
    case SQLITE_NULL:
        return QVariant(QMetaType(QMetaType::QString));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, column)),
                                   sqlite3_column_bytes(statement, column)));
    default: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(statement, column)));
    }
    }
}

// Columns that SQLite cannot name a type for (expressions) take it from their first value.
void inferUndeclaredTypes(QueryResult& result)
{
    for (int c = 0; c < result.columnCount(); ++c) {
        ColumnInfo& column = result.columns[c];
        if (!column.typeName.isEmpty())
            continue;
        column.typeName = QStringLiteral("varchar");
        for (const QVariantList& row : result.rows) {
            const QVariant& v = row[c];
            if (v.isNull())
                continue;
            if (v.typeId() == QMetaType::LongLong)
                column.typeName = QStringLiteral("int");
            else if (v.typeId() == QMetaType::Double)
                column.typeName = QStringLiteral("float");
            else if (EmbeddedQuery::parseStoredDate(v.toString()).isValid())
                column.typeName = QStringLiteral("datetime");
            break;
        }
    }
}

// Turns the texts of columns found to hold dates (by inferUndeclaredTypes) into date-times.
void convertDates(QueryResult& result, const QVector<bool>& readAsDates)
{
    for (int c = 0; c < result.columnCount(); ++c) {
        if (readAsDates[c] || !isDateType(result.columns[c].typeName))
            continue;
        for (QVariantList& row : result.rows) {
            QVariant& v = row[c];
            v = v.isNull() ? QVariant(QMetaType(QMetaType::QDateTime))
                           : QVariant(EmbeddedQuery::parseStoredDate(v.toString()));
        }
    }
}

DbError lastError(sqlite3* handle)
{
    return {QString::fromUtf8(sqlite3_errmsg(handle)), QString::number(sqlite3_extended_errcode(handle))};
}

// Only blanks, semicolons and comments may follow the statement.
bool holdsNothingMore(const char* tail)
{
    for (const char* p = tail; *p;) {
        if (*p == ';' || std::isspace(static_cast<unsigned char>(*p))) {
            ++p;
        } else if (p[0] == '-' && p[1] == '-') {
            while (*p && *p != '\n')
                ++p;
        } else if (p[0] == '/' && p[1] == '*') {
            const char* end = std::strstr(p + 2, "*/");
            if (!end)
                return true; // an unfinished comment: SQLite reads it as the end of the text
            p = end + 2;
        } else {
            return false;
        }
    }
    return true;
}

// Prepares exactly one statement with exactly as many value marks as values: anything else
// would run part of the text, or run it with values missing, and still report success.
std::optional<DbError> prepareOne(sqlite3* handle, const QString& sqliteText, const QVariantList& values,
                                  sqlite3_stmt** statement)
{
    const QByteArray text = sqliteText.toUtf8();
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(handle, text.constData(), int(text.size()), statement, &tail) != SQLITE_OK)
        return lastError(handle);
    QString problem;
    if (!*statement)
        problem = QStringLiteral("The statement text is empty.");
    else if (!holdsNothingMore(tail))
        problem = QStringLiteral("The statement text holds more than one statement.");
    else if (sqlite3_bind_parameter_count(*statement) != values.size())
        problem = QStringLiteral("The statement has %1 value marks but %2 values were given.")
                      .arg(sqlite3_bind_parameter_count(*statement))
                      .arg(values.size());
    if (problem.isEmpty())
        return std::nullopt;
    sqlite3_finalize(*statement);
    *statement = nullptr;
    return DbError{problem, QString()};
}

} // namespace

QDateTime EmbeddedQuery::parseStoredDate(QStringView text)
{
    return text.size() > 40 ? QDateTime() : parseDate(text.toLatin1());
}

QueryOutcome EmbeddedQuery::run(sqlite3* handle, const QString& sqliteText, const QVariantList& values)
{
    sqlite3_stmt* statement = nullptr;
    if (const std::optional<DbError> refused = prepareOne(handle, sqliteText, values, &statement))
        return QueryOutcome::failure(*refused);
    if (!bindAll(statement, values)) {
        const DbError error = lastError(handle);
        sqlite3_finalize(statement);
        return QueryOutcome::failure(error);
    }

    QueryResult result;
    const int columnCount = sqlite3_column_count(statement);
    result.columns.resize(columnCount);
    QVector<bool> isDate(columnCount, false);
    for (int c = 0; c < columnCount; ++c) {
        result.columns[c].name = QString::fromUtf8(sqlite3_column_name(statement, c));
        if (const char* declared = sqlite3_column_decltype(statement, c))
            result.columns[c].typeName = declaredTypeName(declared);
        isDate[c] = isDateType(result.columns[c].typeName);
    }
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        QVariantList row;
        row.reserve(columnCount);
        for (int c = 0; c < columnCount; ++c)
            row.append(columnValue(statement, c, isDate[c]));
        result.rows.append(std::move(row));
    }
    const DbError error = rc == SQLITE_DONE ? DbError{} : lastError(handle);
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE)
        return QueryOutcome::failure(error);

    inferUndeclaredTypes(result);
    convertDates(result, isDate);
    return QueryOutcome::success(std::move(result));
}

ExecOutcome EmbeddedQuery::execute(sqlite3* handle, const QString& sqliteText, const QVariantList& values)
{
    // The change counter counts only the rows of INSERT, UPDATE and DELETE, so a DDL statement gives 0.
    const qint64 before = sqlite3_total_changes64(handle);
    const QueryOutcome outcome = run(handle, sqliteText, values);
    if (!outcome.ok())
        return ExecOutcome::failure(outcome.error());
    return ExecOutcome::success(sqlite3_total_changes64(handle) - before);
}
