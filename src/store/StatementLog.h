#pragma once

#include <QString>

struct Statement;

// The support log: one line per statement with its time, duration, number of bound values,
// outcome and SQL text. Bound values are never written, nor the packing key the text carries, in
// whatever quoting they stand (doubled inside an EXEC's text, doubled again inside a nested one).
// The file is readable and writable by its owner only, whoever made it.
class StatementLog
{
public:
    explicit StatementLog(QString path, const QString& packingKey = {});

    // The outcome is the program's own words; the driver's message follows it with every bound
    // value and the packing key in it hidden, since drivers may quote a value in their message.
    // `request` says where the statement stood in what was sent ("2 of 3": the second statement of
    // one request of three; "not sent": its request never left the program); empty for a request of
    // one statement.
    void record(const Statement& statement, qint64 microseconds, const QString& outcome,
                const QString& driverMessage = {}, const QString& request = {});
    // A line of the program's own about the connection or the database, not about a statement; the
    // packing key is hidden in it too.
    void note(const QString& text);
    QString path() const { return m_path; }

    static QString withoutSecrets(QString driverMessage, const Statement& statement,
                                  const QString& packingKey = {});

private:
    void append(const QString& line);

    QString m_path;
    QString m_key;
};
