#pragma once

#include "store/QueryResult.h"
#include "store/Statement.h"

class QWidget;
struct Session;

// Runs a query and loads its rows into a control, by the control's kind:
//   "ComboBox" (QComboBox), "ListBox" (QListWidget): column 0 a number kept as item data,
//       column 1 the text (its first 100 characters); rows with a NULL text are left out;
//   "ListView" (QTreeWidget): column 0 the item's key, column 1 its text, the rest its sub-items;
//   "MSFlexGrid" (ResultGrid): every column, a header row of column names, "<NULL>" for NULL,
//       column 0 as each row's tag, one empty row and one empty column left at the end.
// Any other control is not filled. Failures are reported here, in a message box; a lost
// connection is re-opened before the user is asked to try again. The caller is not told.
void FillControl(Session& session, QWidget* control, const Statement& statement, bool yieldFirst = false,
                 bool keepEntries = false);
// The same with an answer already received, as part of a batch.
void FillControl(Session& session, QWidget* control, QueryOutcome answer, bool yieldFirst = false,
                 bool keepEntries = false);

// The kind of control as the loader names it; empty for a control it does not fill.
QString controlTypeName(const QWidget* control);

// "Text", "Date" or "Numeric" for a result column (used to key list view headers).
QString ClassifyFieldType(const ColumnInfo& column);

// The leading whole number of a text, 0 when it starts with none ("12abc" gives 12).
qint32 leadingNumber(const QString& text);
