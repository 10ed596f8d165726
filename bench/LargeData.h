#pragma once

#include <QString>

// Writes `rows` CD key rows into the embedded database at `path` (which must already hold the
// schema), through SQLite's own interface so that generating is quick.
bool writeLargeKeyTable(const QString& path, int rows, QString* error);

// The 20 columns the benchmark reads.
QString largeTableColumns();
