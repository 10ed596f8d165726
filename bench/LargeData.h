#pragma once

#include <QString>

// The shape of a generated database of CD keys. The same shape always gives the same database.
struct LargeDataShape
{
    int keys = 1000000;
    int dealers = 1000; // DealerID 101, 102, ...
    int distributors = 50;
    int products = 20;
    int freePercent = 40;    // keys without a client
    int upgradedPercent = 5; // keys that replace an older key of the same dealer (OLDCDKEY)
    quint32 seed = 20261213;
};

// The first dealer's id; the keys are spread evenly over the dealers.
constexpr int firstLargeDealerId = 101;

// Creates the embedded database at `path` with the program's schema and fills it with the shape's
// dealers, a user for each (user name "dealer<id>", password the same) and its CD keys, through
// SQLite's own interface, so that a million keys take seconds. The client fields of registered keys
// are packed with `packingKey`, as the database's Pack_Send packs them.
bool writeLargeDatabase(const QString& path, const LargeDataShape& shape, const QString& packingKey,
                        QString* error);

// The 20 columns of tblClientDetails that the grid benchmark reads.
QString largeTableColumns();
