#pragma once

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
    // Refuses another version than the one recorded; records this one where none is.
    Outcome checkVersion();
    // Looks the user up and, when found, fills the login state from his row.
    Outcome verifyUser(const QString& userName, const QString& password);
    Outcome readServerDate();
    // Replaces the dealer name with the one tblDealer holds for the current dealer, if any.
    Outcome readDealerName();

    // The display name (NAmeof) of the user found by verifyUser; NULL when the row has none.
    QVariant displayName() const { return m_displayName; }

private:
    Database& m_db;
    LoginState& m_state;
    QVariant m_displayName;
};
