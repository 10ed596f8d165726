#pragma once

#include <QDate>
#include <QString>

// Who is working, for whom and on which day. One instance for the whole run, owned by the
// application and passed to each window.
struct LoginState
{
    qint32 currentDealerId = 0;
    qint32 currentDistributorId = 0;
    QString currentDealerName;
    QString currentUserName;
    QString currentRole;
    QString loginRole; // the role of the user's own row; stays when a dealer is chosen
    QDate serverDate;  // the database server's date; null until the login reads it
    double appVersionNumber = 0;
};

// The roles of tblUser, compared exactly (case-sensitive, whole text).
namespace Role {
inline const QString Dealer = QStringLiteral("DEALER");
inline const QString Distributor = QStringLiteral("DISTRIBUTOR");
inline const QString Company = QStringLiteral("COMPANY");
} // namespace Role

// Whose keys a user sees: the dealer's own (by DealerID), or the whole distribution's (by DistributorID).
enum class StockScope
{
    Dealer,
    Distributor
};

// Distributors and the vendor's staff ("DISTRIBUTOR", "COMPANY", compared exactly) see the
// distribution; every other role its dealer's keys.
inline StockScope stockScopeOf(const QString& role)
{
    return role == Role::Distributor || role == Role::Company ? StockScope::Distributor : StockScope::Dealer;
}

// The banner's text while a head-office user works for a dealer chosen in the dealer choice:
// "<user> of head office, acting for <dealer>"; empty otherwise.
inline QString actingForText(const LoginState& login)
{
    if (login.loginRole != Role::Company || login.currentRole != Role::Dealer)
        return {};
    return QStringLiteral("%1 of head office, acting for %2")
        .arg(login.currentUserName, login.currentDealerName);
}
