#include "store/StatementLog.h"

#include "store/Statement.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {
// A secret this long is hidden wherever it stands; a shorter one only as a word of its own or
// quoted, since hiding it inside words would blank ordinary letters of the message.
constexpr int LongSecret = 4;
const QString Hidden = QStringLiteral("?");

QString oneLine(QString text)
{
    return text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
}

// SQL Server quotes texts in single quotes; the text of a value it had to cut (error 2628) is the
// start of that value, so a quoted text that begins a secret is hidden whole.
QString withoutQuotedSecrets(const QString& message, const QStringList& secrets)
{
    static const QRegularExpression quoted(QStringLiteral("'((?:[^']|'')*)'"));
    QString result;
    qsizetype from = 0;
    for (const QRegularExpressionMatch& match : quoted.globalMatch(message)) {
        const QString inside = match.captured(1).replace(QStringLiteral("''"), QStringLiteral("'"));
        const bool secret =
            !inside.isEmpty() && std::any_of(secrets.begin(), secrets.end(),
                                             [&](const QString& s) { return s.startsWith(inside); });
        result += message.mid(from, match.capturedStart() - from);
        result += secret ? QLatin1Char('\'') + Hidden + QLatin1Char('\'') : match.captured();
        from = match.capturedEnd();
    }
    return result + message.mid(from);
}

QString withoutSecret(QString message, const QString& secret, const QString& hidden = Hidden)
{
    if (secret.size() >= LongSecret)
        return message.replace(secret, hidden);
    const QRegularExpression word(
        QStringLiteral("(?<![\\p{L}\\p{N}_])%1(?![\\p{L}\\p{N}_])").arg(QRegularExpression::escape(secret)),
        QRegularExpression::UseUnicodePropertiesOption);
    return message.replace(word, hidden);
}

// The forms a text takes in SQL and in a server's messages: as it is, between quotes (its quotes
// doubled), inside an EXEC's text (doubled again), and inside an EXEC within that.
QStringList quotings(const QString& secret)
{
    QStringList forms{secret};
    QString form = secret;
    for (int level = 0; level < 3 && form.contains(QLatin1Char('\'')); ++level)
        forms.append(form.replace(QLatin1Char('\''), QLatin1String("''")));
    return forms;
}

// The longest first, so that a short secret inside a long one does not leave the rest showing.
void longestFirst(QStringList& secrets)
{
    std::sort(secrets.begin(), secrets.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
}

QStringList textValues(const Statement& statement)
{
    QStringList texts;
    for (const QVariant& value : statement.values)
        if (!value.isNull() && !value.toString().isEmpty())
            texts.append(value.toString());
    return texts;
}

QString withoutKey(QString text, const QString& key)
{
    if (key.isEmpty())
        return text;
    QStringList forms = quotings(key);
    longestFirst(forms);
    for (const QString& form : std::as_const(forms))
        text = withoutSecret(text, form, QStringLiteral("***"));
    return text;
}

// Opens the log for appending; a new file is made owner-only, and one that has come to allow
// others (made by hand, copied, restored) is made owner-only again.
bool openPrivately(QFile& file)
{
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    if (!file.open(QIODevice::Append | QIODevice::Text, ownerOnly))
        return false;
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    if (file.permissions() & others)
        file.setPermissions(ownerOnly);
    return true;
}
} // namespace

StatementLog::StatementLog(QString path, const QString& packingKey)
    : m_path(std::move(path)), m_key(packingKey)
{
}

void StatementLog::record(const Statement& statement, qint64 microseconds, const QString& outcome,
                          const QString& driverMessage, const QString& request)
{
    // The program binds its values, but a text that carries a bound text (an EXEC of a statement's
    // text, say) must not show it either. Numbers are left alone: the program writes some (a dealer's
    // id, TOP (100)) into its texts, and they are no one's secret.
    QString text = withoutKey(oneLine(statement.text), m_key);
    QStringList values;
    for (const QVariant& value : statement.values)
        if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
            values += quotings(value.toString());
    longestFirst(values);
    for (const QString& value : std::as_const(values))
        text = withoutSecret(text, value);
    QString shownOutcome = outcome;
    if (!driverMessage.isEmpty())
        shownOutcome += QLatin1Char(' ') + oneLine(withoutSecrets(driverMessage, statement, m_key));
    const QString bound = QStringLiteral("%1 bound").arg(statement.values.size()) +
                          (request.isEmpty() ? QString() : QStringLiteral(", ") + request);
    const QString line = QStringLiteral("%1\t%2 ms\t%3\t%4\t%5\n")
                             .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs))
                             .arg(double(microseconds) / 1000.0, 0, 'f', 3)
                             .arg(bound, shownOutcome, text);
    append(line);
}

void StatementLog::note(const QString& text)
{
    append(
        QStringLiteral("%1\t\t\tnote\t%2\n")
            .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs), oneLine(withoutKey(text, m_key))));
}

void StatementLog::append(const QString& line)
{
    QFile file(m_path);
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    if (!openPrivately(file))
        return; // the log is a help for support; working on without it is right
    file.write(line.toUtf8());
}

QString StatementLog::withoutSecrets(QString driverMessage, const Statement& statement,
                                     const QString& packingKey)
{
    QStringList secrets;
    for (const QString& value : textValues(statement))
        secrets += quotings(value);
    if (!packingKey.isEmpty())
        secrets += quotings(packingKey);
    longestFirst(secrets);
    driverMessage = withoutQuotedSecrets(driverMessage, secrets);
    for (const QString& secret : std::as_const(secrets))
        driverMessage = withoutSecret(driverMessage, secret);
    return driverMessage;
}
