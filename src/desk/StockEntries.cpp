/*
 * Builds the one-line texts of the desk's product and key lists and cuts the product name or the
 * CD key back out of them. Builders and readers share the separators below, so a change to one
 * side has to fit the other.
 */
#include "desk/StockEntries.h"

#include "binding/CellText.h"

namespace {

// cdKeyOfEntry searches for the bare "<>" within this, so those two characters have to stay.
const QString separator = QStringLiteral(" <> ");
const QString productMarker = QStringLiteral("    (");

QString expiryText(const QVariant& expiry, const QString& prefix)
{
    // The prefix goes before a stored date only; a NULL expiry never reads "Valid Till Expired".
    return expiry.isNull() ? QStringLiteral("Expired") : prefix + cellText(expiry);
}

QString organisationText(const QVariant& organisation)
{
    return cellText(organisation, QStringLiteral("NOT REGISTERED"));
}

} // namespace

QString StockEntries::productEntry(const QVariant& productName, qint64 freeKeys)
{
    return cellText(productName) + productMarker + QString::number(freeKeys) + QLatin1Char(')');
}

QString StockEntries::productOfEntry(const QString& entry)
{
    const qsizetype marker = entry.indexOf(productMarker);
    return marker < 0 ? QString() : entry.left(marker).trimmed();
}

QString StockEntries::shortEntry(const QVariant& cdKey, const QVariant& expiry, const QVariant& organisation,
                                 const QString& dealerLabel)
{
    return cellText(cdKey) + separator + expiryText(expiry, {}) + separator + organisationText(organisation) +
           separator + dealerLabel;
}

QString StockEntries::fullEntry(const QVariant& cdKey, const QVariant& expiry, const QVariant& organisation,
                                const QString& dealerLabel, const QVariant& orderDetails,
                                const QVariant& created)
{
    return cellText(cdKey) + separator + expiryText(expiry, QStringLiteral("Valid Till ")) + separator +
           organisationText(organisation) + separator + dealerLabel + separator + cellText(orderDetails) +
           separator + cellText(created);
}

std::optional<QString> StockEntries::cdKeyOfEntry(const QString& entry)
{
    // "AB12 <> Expired <> ..." gives "AB12". The "<ALL CDKEYS>" entry has no "<>" and so gives no
    // key.
    const qsizetype end = entry.indexOf(QLatin1String("<>"));
    if (end < 0)
        return std::nullopt;
    return entry.left(end).trimmed();
}
