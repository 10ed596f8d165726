#include "shell/RegistrationQueue.h"

#include "shell/MainWindowStatements.h"
#include "store/Database.h"
#include "store/LoginState.h"

namespace {

qint32 scopeIdOf(const LoginState& login)
{
    return stockScopeOf(login.currentRole) == StockScope::Distributor ? login.currentDistributorId
                                                                      : login.currentDealerId;
}

QDate firstDayFor(const LoginState& login)
{
    return RegistrationQueue::firstDay(login.serverDate.isValid() ? login.serverDate : QDate::currentDate());
}

} // namespace

QDate RegistrationQueue::firstDay(const QDate& serverDate)
{
    return serverDate.addDays(-(days - 1));
}

Statement RegistrationQueue::countStatement(const LoginState& login)
{
    return MainWindowStatements::queueCounts(stockScopeOf(login.currentRole), scopeIdOf(login),
                                             firstDayFor(login));
}

DbOutcome<QueueCounts> RegistrationQueue::countsIn(const QueryOutcome& answer)
{
    if (!answer.ok())
        return DbOutcome<QueueCounts>::failure(answer.error());
    QueueCounts counts;
    if (!answer.value().isEmpty()) {
        counts.waiting = answer.value().value(0, QStringLiteral("Waiting")).toLongLong();
        counts.authorised = answer.value().value(0, QStringLiteral("Authorised")).toLongLong();
    }
    return DbOutcome<QueueCounts>::success(counts);
}

DbOutcome<QueueCounts> RegistrationQueue::count(Database& database, const LoginState& login)
{
    return countsIn(database.query(countStatement(login)));
}

Statement RegistrationQueue::rows(const PackedFields& packing, const LoginState& login)
{
    return MainWindowStatements::queueRows(packing, stockScopeOf(login.currentRole), scopeIdOf(login),
                                           firstDayFor(login));
}

QString RegistrationQueue::lineText(const QueueCounts& counts)
{
    return QStringLiteral("Registrations of the last %1 days: %2 waiting for authorisation, %3 authorised. "
                          "Click to list them.")
        .arg(days)
        .arg(counts.waiting)
        .arg(counts.authorised);
}

QString RegistrationQueue::failureText()
{
    return QStringLiteral(
               "The registrations of the last %1 days could not be counted. Use Refresh to try again.")
        .arg(days);
}
