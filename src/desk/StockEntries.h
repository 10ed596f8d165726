#pragma once

#include <QString>
#include <QVariant>

#include <optional>

// The texts of the desk's product and CD key list entries, and what is read back from them.
namespace StockEntries {

inline const QString allKeys = QStringLiteral("<ALL CDKEYS>");
inline const QString notAssigned = QStringLiteral("NOT ASSIGNED");

// "NAME    (COUNT)"; a NULL name gives the count alone.
QString productEntry(const QVariant& productName, qint64 freeKeys);
// The product name of an entry: the text before "    (", trimmed; empty without the marker.
QString productOfEntry(const QString& entry);

// Key, expiry ("Expired" when NULL), stored organisation ("NOT REGISTERED" when NULL), dealer label.
QString shortEntry(const QVariant& cdKey, const QVariant& expiry, const QVariant& organisation,
                   const QString& dealerLabel);
// Key, "Valid Till " and the expiry ("Expired" when NULL), organisation, dealer label,
// purchase order details and creation date (empty when NULL).
QString fullEntry(const QVariant& cdKey, const QVariant& expiry, const QVariant& organisation,
                  const QString& dealerLabel, const QVariant& orderDetails, const QVariant& created);

// The CD key an entry begins with, trimmed; nullopt when the entry holds no "<>".
std::optional<QString> cdKeyOfEntry(const QString& entry);

} // namespace StockEntries
