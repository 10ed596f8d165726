#include "store/QueryResult.h"

int QueryResult::columnIndex(const QString& name) const
{
    for (int i = 0; i < columns.size(); ++i) {
        if (columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QVariant QueryResult::value(int row, const QString& column) const
{
    return value(row, columnIndex(column));
}

QVariant QueryResult::value(int row, int column) const
{
    if (row < 0 || row >= rows.size() || column < 0 || column >= columns.size())
        return {};
    return rows[row].value(column);
}

bool DbError::isConnectionLoss() const
{
    if (sqlState.startsWith(QLatin1String("08")) || sqlState == QLatin1String("HYT00") ||
        sqlState == QLatin1String("S1T00"))
        return true;
    static const char* const lostConnectionTexts[] = {"connection failure", "communication link failure",
                                                      "timeout expired",    "login timeout",
                                                      "server failed",      "unable to connect"};
    for (const char* fragment : lostConnectionTexts) {
        if (text.contains(QLatin1String(fragment), Qt::CaseInsensitive))
            return true;
    }
    return false;
}
