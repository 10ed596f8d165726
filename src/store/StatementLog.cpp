#include "store/StatementLog.h"

#include "store/Statement.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

StatementLog::StatementLog(QString path) : m_path(std::move(path)) {}

void StatementLog::record(const Statement& statement, qint64 microseconds, const QString& outcome)
{
    QFile file(m_path);
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    if (!file.open(QIODevice::Append | QIODevice::Text))
        return; // the log is a help for support; working on without it is right
    QString text = statement.text;
    text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    QString cleanOutcome = withoutValues(outcome, statement);
    cleanOutcome.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString line = QStringLiteral("%1\t%2 ms\t%3 bound\t%4\t%5\n")
                             .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs))
                             .arg(double(microseconds) / 1000.0, 0, 'f', 3)
                             .arg(statement.values.size())
                             .arg(cleanOutcome, text);
    file.write(line.toUtf8());
}

QString StatementLog::withoutValues(QString text, const Statement& statement)
{
    for (const QVariant& value : statement.values) {
        const QString shown = value.toString();
        if (value.typeId() == QMetaType::QString && !shown.isEmpty())
            text.replace(shown, QStringLiteral("?"));
    }
    return text;
}
