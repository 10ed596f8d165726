#include "shell/LoginSteps.h"

#include "shell/LoginStatements.h"
#include "store/Batch.h"
#include "store/Database.h"
#include "store/LoginState.h"
#include "store/Lookups.h"

namespace {

LoginSteps::Outcome passed()
{
    return {};
}

LoginSteps::Outcome failed(const QString& error)
{
    return {LoginSteps::Status::Failed, error};
}

} // namespace

LoginSteps::LoginSteps(Database& db, LoginState& state) : m_db(db), m_state(state) {}

LoginSteps::Outcome LoginSteps::openConnection()
{
    QString error;
    return m_db.open(&error) ? passed() : failed(error);
}

LoginSteps::Outcome LoginSteps::runChecks(const QString& userName, const QString& password)
{
    Batch checks;
    const int versionStep = checks.query(LoginStatements::activeVersion());
    const int userStep = checks.query(LoginStatements::userByCredentials(userName, password));
    const int dateStep = checks.query(Lookups::serverDateStatement());
    const BatchOutcome answer = m_db.run(checks);
    // Judged in order: a user of a refused version is not taken in.
    if (const Outcome version = judgeVersion(answer.query(versionStep)); version.status != Status::Passed)
        return version;
    if (const Outcome found = takeUser(answer.query(userStep)); found.status != Status::Passed)
        return found;
    return takeServerDate(answer.query(dateStep));
    return passed();
}

LoginSteps::Outcome LoginSteps::judgeVersion(const QueryOutcome& stored)
{
    if (!stored.ok())
        return failed(stored.error().text);
    if (stored.value().isEmpty()) {
        const ExecOutcome inserted =
            m_db.execute(LoginStatements::insertActiveVersion(m_state.appVersionNumber));
        return inserted.ok() ? passed() : failed(inserted.error().text);
    }
    const QVariant version = stored.value().value(0, 0);
    if (version.isNull())
        return passed();
    bool isNumber = false;
    const double number = version.toDouble(&isNumber);
    if (!isNumber)
        return failed(QStringLiteral("The active version in tblActiveVersion is not a number."));
    return number == m_state.appVersionNumber ? passed() : Outcome{Status::VersionRefused, {}};
}

LoginSteps::Outcome LoginSteps::takeUser(const QueryOutcome& found)
{
    if (!found.ok())
        return failed(found.error().text);
    const QueryResult& user = found.value();
    if (user.isEmpty())
        return {Status::NoSuchUser, {}};

    for (const char* needed : {"DealerID", "DistributorID", "userName", "Role"}) {
        if (user.value(0, QLatin1String(needed)).isNull())
            return failed(QStringLiteral("The user's row in tblUser has no %1.").arg(QLatin1String(needed)));
    }
    m_state.currentDealerId = user.value(0, QStringLiteral("DealerID")).toInt();
    m_state.currentDistributorId = user.value(0, QStringLiteral("DistributorID")).toInt();
    m_state.currentUserName = user.value(0, QStringLiteral("userName")).toString();
    m_state.currentDealerName = m_state.currentUserName;
    m_state.currentRole = user.value(0, QStringLiteral("Role")).toString();
    m_state.loginRole = m_state.currentRole;
    m_displayName = user.value(0, QStringLiteral("NAmeof"));
    return passed();
}

LoginSteps::Outcome LoginSteps::takeServerDate(const QueryOutcome& answer)
{
    const DbOutcome<QDate> today = Lookups::serverDateIn(answer);
    if (!today.ok())
        return failed(today.error().text);
    m_state.serverDate = today.value();
    return passed();
}

Statement LoginSteps::dealerNameStatement() const
{
    return LoginStatements::dealerOfUser(m_state.currentDealerId);
}

LoginSteps::Outcome LoginSteps::readDealerName()
{
    return takeDealerName(m_db.query(dealerNameStatement()));
}

LoginSteps::Outcome LoginSteps::takeDealerName(const QueryOutcome& dealer)
{
    if (!dealer.ok())
        return failed(dealer.error().text);
    if (dealer.value().isEmpty())
        return passed();
    const QVariant name = dealer.value().value(0, QStringLiteral("DealerName"));
    if (name.isNull())
        return failed(QStringLiteral("The dealer %1 has no name in tblDealer.").arg(m_state.currentDealerId));
    m_state.currentDealerName = name.toString();
    return passed();
}
