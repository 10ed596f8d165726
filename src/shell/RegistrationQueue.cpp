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

DbOutcome<QueueCounts> RegistrationQueue::count(Database& database, const LoginState& login)
{
    const QueryOutcome outcome = database.query(MainWindowStatements::queueCounts(
        stockScopeOf(login.currentRole), scopeIdOf(login), firstDayFor(login)));
    if (!outcome.ok())
        return DbOutcome<QueueCounts>::failure(outcome.error());
    QueueCounts counts;
    if (!outcome.value().isEmpty()) {
        counts.waiting = outcome.value().value(0, QStringLiteral("Waiting")).toLongLong();
        counts.authorised = outcome.value().value(0, QStringLiteral("Authorised")).toLongLong();
    }
    return DbOutcome<QueueCounts>::success(counts);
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
