/*
 * Decides from a count of free keys and a threshold whether a list entry is running out, and puts
 * the mark on it.
 */
#include "desk/LowStockMarks.h"

#include <QApplication>
#include <QListWidgetItem>
#include <QStyle>

bool LowStockMarks::isLow(qint64 freeKeys, int threshold)
{
    // With a threshold of 5, a count of 5 is marked and 6 is not; a negative threshold marks
    // nothing either.
    return threshold > 0 && freeKeys <= threshold;
}

QString LowStockMarks::toolTip(qint64 freeKeys)
{
    if (freeKeys <= 0)
        return QStringLiteral("No keys left");
    if (freeKeys == 1)
        return QStringLiteral("1 key left");
    return QStringLiteral("%1 keys left").arg(freeKeys);
}

void LowStockMarks::mark(QListWidgetItem* item, qint64 freeKeys)
{
    item->setIcon(QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning));
    item->setBackground(QColor(0xff, 0xc8, 0x7a));
    item->setForeground(QColor(0x80, 0x00, 0x00));
    item->setToolTip(toolTip(freeKeys));
}
