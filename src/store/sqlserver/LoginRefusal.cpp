#include "store/sqlserver/LoginRefusal.h"

#include "store/QueryResult.h"

std::optional<QString> LoginRefusal::advice(const DbError& failure, const Context& c)
{
    const QString notLoggedIn =
        QStringLiteral("The program did not log in to the database server %1: ").arg(c.address);
    // The specific numbers first: SQL Server follows several of them with 18456.
    if (failure.hasNativeCode(18486))
        return notLoggedIn +
               QStringLiteral(
                   "the server has locked the login %1 out, after too many tries with a wrong "
                   "password. Ask the server's administrator to unlock it, and check that "
                   "database/password in %2 is the login's password, so that it is not locked again.")
                   .arg(c.login, c.settingsFile);
    if (failure.hasNativeCode(18487))
        return notLoggedIn +
               QStringLiteral(
                   "the password of the login %1 has expired. Ask the server's administrator to set "
                   "a new one, then put it in database/password in %2.")
                   .arg(c.login, c.settingsFile);
    if (failure.hasNativeCode(18488))
        return notLoggedIn +
               QStringLiteral(
                   "the server requires the password of the login %1 to be changed before it is "
                   "used, which the program does not do. Ask the server's administrator to set a new "
                   "password, then put it in database/password in %2.")
                   .arg(c.login, c.settingsFile);
    if (failure.hasNativeCode(911))
        return notLoggedIn +
               QStringLiteral("the database %1 does not exist on it. Check database/catalog in %2.")
                   .arg(c.catalog, c.settingsFile);
    if (failure.hasNativeCode(4060))
        return notLoggedIn +
               QStringLiteral(
                   "it cannot open the database %1 for the login %2: the database does not exist "
                   "there, or the login has no user in it. Check database/catalog in %3, or ask the "
                   "server's administrator to give the login a user in that database.")
                   .arg(c.catalog, c.login, c.settingsFile);
    if (failure.hasNativeCode(4064))
        return notLoggedIn +
               QStringLiteral(
                   "it cannot open the default database of the login %1. Set database/catalog in %2 "
                   "to the program's database, or ask the server's administrator to give the login "
                   "a default database it can open.")
                   .arg(c.login, c.settingsFile);
    if (failure.hasNativeCode(18456))
        return notLoggedIn +
               QStringLiteral("the server refused the login %1 with its password. Check database/login and "
                              "database/password in %2.")
                   .arg(c.login, c.settingsFile);
    return std::nullopt;
}
