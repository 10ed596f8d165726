#pragma once

#include "store/QueryResult.h"
#include "store/Statement.h"

#include <QDate>

class Database;

// Small lookups that several windows share.
namespace Lookups {

Statement dealerNameStatement(qint32 dealerId);
// The dealer's name; empty text when the dealer has no row. A NULL name is an error.
DbOutcome<QString> dealerName(Database& db, qint32 dealerId);

Statement serverDateStatement();
// The database server's current date. With an empty tblUser, the local computer's date.
DbOutcome<QDate> serverDate(Database& db);
// The date in the answer to serverDateStatement().
DbOutcome<QDate> serverDateIn(const QueryOutcome& answer);

// This computer's name, as stored with a registration (at most 20 characters); empty when unknown.
QString machineName();

} // namespace Lookups
