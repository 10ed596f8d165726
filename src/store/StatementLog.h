#pragma once

#include <QString>

struct Statement;

// The support log: one line per statement with its time, duration, number of bound values,
// outcome and SQL text. Bound values are never written.
class StatementLog
{
public:
    explicit StatementLog(QString path);

    void record(const Statement& statement, qint64 microseconds, const QString& outcome);
    QString path() const { return m_path; }

    // The error text with every bound text value in it replaced by "?", since drivers may
    // quote a value in their message.
    static QString withoutValues(QString text, const Statement& statement);

private:
    QString m_path;
};
