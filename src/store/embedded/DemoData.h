#pragma once

#include "store/PackedFields.h"
#include "store/Statement.h"

#include <QDate>
#include <QList>

// Rows of the embedded demo database: users, dealers, cities and about two hundred CD keys.
// The same `today` always gives the same statements; every date is counted back from it.
namespace DemoData {

QList<Statement> statements(const PackedFields& packing, const QDate& today);

} // namespace DemoData
