#pragma once

class Database;
class PackedFields;

// Puts the current definition of the view VwCustDetails in place without a moment in which the
// view is missing, since every running copy of the program re-creates the one shared view:
// ALTER VIEW where it exists, CREATE VIEW otherwise; on the embedded database, drop and create
// in one transaction. Failures leave the old view; the grid's own query reports what follows.
bool recreateRecentKeysView(Database& db, const PackedFields& packing);
