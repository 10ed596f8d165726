#pragma once

#include "store/LoginState.h"
#include "store/Statement.h"

#include <QDate>

class PackedFields;

// The statements of the main window.
namespace MainWindowStatements {

Statement dropView();
// The view the recent CD keys grid reads; `verb` is "Create" or "ALTER".
Statement defineView(const PackedFields& packing, const QString& verb);
// One row, ViewExists: 1 when the view VwCustDetails is there for this login to see (SQL Server
// shows a login only the objects it holds a permission on), 0 otherwise.
Statement viewExists();
// The view created on SQL Server where this login sees none; nothing where it sees one.
Statement createViewWhereMissing(const PackedFields& packing);
// The current dealer's 100 newest CD keys, filtered by a text when it is not empty.
Statement recentKeys(qint32 dealerId, const QString& filter);

// The scope's registrations recorded on or after `since`: how many wait for authorisation
// ("Waiting") and how many have any other status ("Authorised").
Statement queueCounts(StockScope scope, qint32 scopeId, const QDate& since);
// Those registrations, newest first, with their clients' codes and organisations unpacked.
Statement queueRows(const PackedFields& packing, StockScope scope, qint32 scopeId, const QDate& since);

} // namespace MainWindowStatements
