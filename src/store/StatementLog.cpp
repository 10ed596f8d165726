#include "store/StatementLog.h"

#include "store/PackedFields.h"
#include "store/Statement.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
// Shorter values would blank ordinary letters and words of the message, and hide little.
constexpr int ShortestHiddenValue = 4;

QString oneLine(QString text)
{
    return text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
}
} // namespace

StatementLog::StatementLog(QString path, const QString& packingKey) : m_path(std::move(path))
{
    if (!packingKey.isEmpty())
        m_keyLiteral = PackedFields(packingKey).keyLiteral();
}

void StatementLog::record(const Statement& statement, qint64 microseconds, const QString& outcome,
                          const QString& driverMessage)
{
    QFile file(m_path);
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    const bool isNew = !file.exists();
    if (!file.open(QIODevice::Append | QIODevice::Text))
        return; // the log is a help for support; working on without it is right
    if (isNew)
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    QString text = oneLine(statement.text);
    if (!m_keyLiteral.isEmpty())
        text.replace(m_keyLiteral, QStringLiteral("N'***'"));
    QString shownOutcome = outcome;
    if (!driverMessage.isEmpty())
        shownOutcome += QLatin1Char(' ') + oneLine(withoutValues(driverMessage, statement));
    const QString line = QStringLiteral("%1\t%2 ms\t%3 bound\t%4\t%5\n")
                             .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs))
                             .arg(double(microseconds) / 1000.0, 0, 'f', 3)
                             .arg(statement.values.size())
                             .arg(shownOutcome, text);
    file.write(line.toUtf8());
}

QString StatementLog::withoutValues(QString driverMessage, const Statement& statement)
{
    for (const QVariant& value : statement.values) {
        const QString shown = value.toString();
        if (value.typeId() == QMetaType::QString && shown.size() >= ShortestHiddenValue)
            driverMessage.replace(shown, QStringLiteral("?"));
    }
    return driverMessage;
}
