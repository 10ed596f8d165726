#pragma once

class Batch;
class Database;
class PackedFields;

// Puts the current definition of the view VwCustDetails in place without a moment in which the
// view is missing, since every running copy of the program re-creates the one shared view:
// ALTER VIEW where it exists, CREATE VIEW otherwise; on the embedded database, drop and create
// in one transaction. Failures leave the old view; the grid's own query reports what follows.
bool recreateRecentKeysView(Database& db, const PackedFields& packing);

// The same as the first step of a batch that then reads the view: on SQL Server an ALTER VIEW in
// the same request (through EXEC, since a view's definition must stand alone in its batch); when
// it fails, so does the rest of the batch, and RecentKeysLoad settles what the server has. On the
// embedded database the view is replaced at once, in its own transaction, and no step is added.
// Gives the step's index, or -1.
int addRecentKeysView(Batch& batch, Database& db, const PackedFields& packing);
