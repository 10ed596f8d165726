#pragma once

#include "store/Statement.h"

class PackedFields;

// The statements of the main window.
namespace MainWindowStatements {

Statement dropView();
// The view the recent CD keys grid reads; `verb` is "Create" or "ALTER".
Statement defineView(const PackedFields& packing, const QString& verb);
// The current dealer's 100 newest CD keys, filtered by a text when it is not empty.
Statement recentKeys(qint32 dealerId, const QString& filter);

} // namespace MainWindowStatements
