#pragma once

#include <QStringList>

class QComboBox;

// The fixed catalogue of business types a client is recorded with: 247 entries in their own
// order (not sorted), two of them listed twice.
const QStringList& businessTypes();

// Appends the catalogue to the combo; it neither empties the combo nor selects an entry.
void FillBusinessTypes(QComboBox* combo);
