#pragma once

#include "store/CompactRows.h"

#include <QString>
#include <QVariant>

// The text a value shows in a list or grid cell: the platform's default form of its type
// (dates in the short date format, with the time when it is not midnight). NULL gives `nullText`.
QString cellText(const QVariant& value, const QString& nullText = QString());

// The same text for a stored cell, made without a QVariant; a grid draws its cells through this.
QString cellText(const StoredCell& cell, const QString& nullText = QString());
