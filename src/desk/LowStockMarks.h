#pragma once

#include <QString>

class QListWidgetItem;

// The mark on a product entry whose free keys are running out: a colour, a warning icon and a
// tooltip. The entry's text stays as it is.
namespace LowStockMarks {

// Marked at `threshold` free keys or fewer; a threshold of 0 marks nothing.
bool isLow(qint64 freeKeys, int threshold);
// "No keys left", "1 key left", "3 keys left".
QString toolTip(qint64 freeKeys);
void mark(QListWidgetItem* item, qint64 freeKeys);

} // namespace LowStockMarks
