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
    QDate serverDate; // the database server's date; null until the login reads it
    double appVersionNumber = 0;
};

// The roles of tblUser, compared exactly (case-sensitive, whole text).
namespace Role {
inline const QString Dealer = QStringLiteral("DEALER");
inline const QString Distributor = QStringLiteral("DISTRIBUTOR");
inline const QString Company = QStringLiteral("COMPANY");
} // namespace Role
