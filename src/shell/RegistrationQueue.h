#pragma once

#include "store/QueryResult.h"
#include "store/Statement.h"

#include <QDate>

class Database;
class PackedFields;
struct LoginState;

// The registrations of the last days that the vendor has and has not yet authorised.
struct QueueCounts
{
    qint64 waiting = 0;    // status "WAITING FOR AUTHORISATION"
    qint64 authorised = 0; // any other status
};

namespace RegistrationQueue {

// Today and the 29 days before it, by the server's date.
inline constexpr int days = 30;
QDate firstDay(const QDate& serverDate);

// The counts for the user's scope: the dealer's own registrations, or a distributor's whole
// distribution. One statement.
DbOutcome<QueueCounts> count(Database& database, const LoginState& login);
// The statement behind count(), and the counts in its answer.
Statement countStatement(const LoginState& login);
DbOutcome<QueueCounts> countsIn(const QueryOutcome& answer);
// The statement that lists those registrations, newest first.
Statement rows(const PackedFields& packing, const LoginState& login);

// The line under the main window's grid, and what it says when the counts cannot be read (the
// reason goes into its tooltip).
QString lineText(const QueueCounts& counts);
QString failureText();

} // namespace RegistrationQueue
