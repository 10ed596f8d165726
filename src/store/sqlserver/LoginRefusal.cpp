#include "store/sqlserver/LoginRefusal.h"

#include "store/QueryResult.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

struct Refusal
{
    int number;
    const char* text; // %login, %catalog and %file stand for the settings
};

// The specific numbers first: SQL Server follows several of them with 18456.
const std::array<Refusal, 7> refusals{{
    {18486, "the server has locked the login %login out, after too many tries with a wrong password. Ask the "
            "server's administrator to unlock it, and check that database/password in %file is the login's "
            "password, so that it is not locked again."},
    {18487, "the password of the login %login has expired. Ask the server's administrator to set a new one, "
            "then put it in database/password in %file."},
    {18488, "the server requires the password of the login %login to be changed before it is used, which the "
            "program does not do. Ask the server's administrator to set a new password, then put it in "
            "database/password in %file."},
    {911, "the database %catalog does not exist on it. Check database/catalog in %file."},
    {4060, "it cannot open the database %catalog for the login %login: the database does not exist there, or "
           "the login has no user in it. Check database/catalog in %file, or ask the server's administrator "
           "to give the login a user in that database."},
    {4064, "it cannot open the default database of the login %login. Set database/catalog in %file to the "
           "program's database, or ask the server's administrator to give the login a default database it "
           "can open."},
    {18456,
     "the server refused the login %login with its password. Check database/login and database/password "
     "in %file."},
}};

// The text with each placeholder replaced in one pass, so that a setting's value is never read as one.
QString filledIn(const char* text, const LoginRefusal::Context& c)
{
    const std::array<std::pair<QLatin1String, const QString*>, 3> settings{
        {{QLatin1String("%login"), &c.login},
         {QLatin1String("%catalog"), &c.catalog},
         {QLatin1String("%file"), &c.settingsFile}}};
    const QString pattern = QString::fromLatin1(text);
    QString filled;
    for (qsizetype i = 0; i < pattern.size();) {
        const auto setting = std::find_if(settings.cbegin(), settings.cend(), [&](const auto& s) {
            return QStringView(pattern).mid(i).startsWith(s.first);
        });
        if (setting == settings.cend()) {
            filled += pattern.at(i++);
            continue;
        }
        filled += *setting->second;
        i += setting->first.size();
    }
    return filled;
}

} // namespace

std::optional<QString> LoginRefusal::advice(const DbError& failure, const Context& c)
{
    for (const Refusal& refusal : refusals) {
        if (failure.hasNativeCode(refusal.number))
            return QStringLiteral("The program did not log in to the database server %1: ").arg(c.address) +
                   filledIn(refusal.text, c);
    }
    return std::nullopt;
}
