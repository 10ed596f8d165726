/*
 * Builds the two SQL statements that list a dealer's keys from tblClientDetails, without running
 * them. Both select InstID first and CDKey second, an order frmreports relies on when it hides the
 * first column and fixes two.
 */
#include "reports/ReportStatements.h"

#include "store/PackedFields.h"

Statement ReportStatements::pendingKeys(qint32 dealerId)
{
    // ISNULL turns a missing organisation name into the text 'NULL', so a single comparison finds
    // the keys without a client.
    return {
        QStringLiteral("  SELECT     InstID, CDKey, ProductName, CreationDate, ExpiryDate,LIcenseDetails as "
                       "PODetails From tblClientDetails WHERE     (ISNULL(OrganisationName, 'NULL') = "
                       "'NULL') and dealerID=") +
            QString::number(dealerId) + QStringLiteral(" ORDER BY CreationDate DESC"),
        {}};
}

Statement ReportStatements::recentKeys(const PackedFields& packing, qint32 dealerId, bool registeredOnly)
{
    auto unpacked = [&packing](const char* column) { return packing.unpackColumn(QLatin1String(column)); };
    // Both variants end in "dealerID=", ready for the number appended below. The filter applies
    // before the sort and top 50, so a registered-only list is not shortened by pending keys.
    const QString rows =
        registeredOnly
            ? QStringLiteral(
                  ",InstallationDate From tblClientDetails WHERE     (ISNULL(OrganisationName, 'NULL') "
                  "<> 'NULL') and dealerID=")
            : QStringLiteral(",InstallationDate From tblClientDetails WHERE    dealerID=");
    return {QStringLiteral("  SELECT   top 50  InstID, CDKey, ProductName,LIcenseDetails as PODetails , "
                           "CreationDate,") +
                unpacked("CustCode") + QStringLiteral("as CustCode , ") + unpacked("OrganisationName") +
                QStringLiteral(" as OrganisationName, ") + unpacked("CustName") +
                QStringLiteral(" as CustName,") + unpacked("address") + QStringLiteral(" as address, ") +
                unpacked("Phone") + QStringLiteral(" as Phone, ") + unpacked("MobileNo") +
                QStringLiteral("as MobileNo") + rows + QString::number(dealerId) +
                QStringLiteral(" ORDER BY CreationDate DESC"),
            {}};
}
