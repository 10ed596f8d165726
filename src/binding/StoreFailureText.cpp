#include "binding/StoreFailureText.h"

#include "store/QueryResult.h"

namespace {

// The embedded engine gives its extended result code, where the server gives a SQLSTATE of five
// characters; the primary code is the low byte.
int embeddedPrimaryCode(const DbError& error)
{
    bool isNumber = false;
    const int code = error.sqlState.toInt(&isNumber);
    return isNumber && error.sqlState.size() < 5 ? code & 0xff : -1;
}

QString whatToDo(const DbError& error)
{
    const int busy = 5, locked = 6, full = 13;
    // SQL Server: chosen as a deadlock victim, or a lock request timed out.
    const int code = embeddedPrimaryCode(error);
    if (code == busy || code == locked || error.hasNativeCode(1205) || error.hasNativeCode(1222))
        return QStringLiteral("Please try again.");
    if (code == full)
        return QStringLiteral("Please free some disk space and try again.");
    return {};
}

} // namespace

QString storeFailureText(const QString& whatDidNotHappen, const DbError& error)
{
    QString text = whatDidNotHappen + QLatin1Char('\n') + error.text;
    if (const QString todo = whatToDo(error); !todo.isEmpty())
        text += QLatin1Char('\n') + todo;
    return text;
}
