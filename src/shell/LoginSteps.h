#pragma once

#include "store/QueryResult.h"
#include "store/Statement.h"

#include <QString>
#include <QVariant>

class Database;
struct LoginState;

// The data steps of the login, each run on its own so that the window can offer to run a
// failing step again.
class LoginSteps
{
public:
    enum class Status
    {
        Passed,
        Failed,
        VersionRefused,
        NoSuchUser
    };
    struct Outcome
    {
        Status status = Status::Passed;
        QString error; // with Failed: what went wrong, in the driver's words where it has them
    };

    LoginSteps(Database& db, LoginState& state);

    // Opens the connection unless it is open already.
    Outcome openConnection();
    // The checks, asked in one request and judged in this order: another version than the one
    // recorded is refused (where none is recorded, this one is, in a request of its own); the user
    // is looked up and, when found, fills the login state from his row; the server's date is read.
    Outcome runChecks(const QString& userName, const QString& password);

    // The statement that reads the current dealer's name from tblDealer, to be sent with the main
    // window's load, and what its answer does: the login state's dealer name becomes the one the
    // table holds, if it holds the dealer.
    Statement dealerNameStatement() const;
    Outcome takeDealerName(const QueryOutcome& answer);
    // The same, asked on its own.
    Outcome readDealerName();

    // The display name (NAmeof) of the user found by runChecks; NULL when the row has none.
    QVariant displayName() const { return m_displayName; }

private:
    Outcome judgeVersion(const QueryOutcome& stored);
    Outcome takeUser(const QueryOutcome& found);
    Outcome takeServerDate(const QueryOutcome& answer);

    Database& m_db;
    LoginState& m_state;
    QVariant m_displayName;
};
