#pragma once

#include "store/Statement.h"

class PackedFields;

// The statements of the reports window.
namespace ReportStatements {

// Every key of the dealer that has no client yet, newest first.
Statement pendingKeys(qint32 dealerId);
// The dealer's 50 newest keys with their client details; only those with a client when
// `registeredOnly`.
Statement recentKeys(const PackedFields& packing, qint32 dealerId, bool registeredOnly);

} // namespace ReportStatements
