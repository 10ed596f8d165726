/*
 * Decides which of three typed texts drives a client search and turns it into one SELECT.
 * chooseSearch settles the kind and the text, then clientDetails adds the matching condition to a
 * shared column list. The typed text travels as a bound value, not as part of the SQL.
 */
#include "search/SearchStatements.h"

#include "store/PackedFields.h"

std::optional<SearchStatements::ClientSearch>
SearchStatements::chooseSearch(const QString& cdKey, const QString& clientCode, const QString& mobileNumber)
{
    // Trimming only tests for blanks. With a cdKey of two spaces and a clientCode of " A1", the
    // result is ClientCode with " A1", leading space included.
    if (!cdKey.trimmed().isEmpty())
        return ClientSearch{SearchKind::CdKey, cdKey};
    if (!clientCode.trimmed().isEmpty())
        return ClientSearch{SearchKind::ClientCode, clientCode};
    if (!mobileNumber.trimmed().isEmpty())
        return ClientSearch{SearchKind::MobileNumber, mobileNumber};
    return std::nullopt;
}

Statement SearchStatements::clientDetails(const PackedFields& packing, const ClientSearch& search)
{
    auto unpacked = [&packing](const char* column) { return packing.unpackColumn(QLatin1String(column)); };
    // Typing 12 gives %12%, which matches those digits anywhere in the field.
    const QString pattern = QStringLiteral("%") + search.text + QStringLiteral("%");
    Statement statement{
        QStringLiteral("SELECT  top 20  instID, ") + unpacked("CustCode") +
            QStringLiteral(" as CustCode , ") + unpacked("OrganisationName") +
            QStringLiteral(" as OrganisationName, ") + unpacked("CustName") +
            QStringLiteral(" as CustName,") + unpacked("address") + QStringLiteral(" as address , ") +
            unpacked("Phone") + QStringLiteral(" as Phone, InstallationDate,  ProductName, CDKey, ") +
            unpacked("MobileNo") + QStringLiteral(" as MobileNo, ") + unpacked("emailID") +
            QStringLiteral(" as emailID,TotalPendingBalance , AMCCharges, WarningStartDate, BlockStartDate, "
                           "WarningMessage, BlockMessage, OLDCDKEY, Status From tblClientDetails where  "),
        {}};
    switch (search.kind) {
    case SearchKind::CdKey:
        statement.text += QStringLiteral("CDKey LIke ?");
        statement.values = {pattern};
        break;
    case SearchKind::ClientCode:
        statement.text += unpacked("CustCode") + QStringLiteral(" LIke ? or ") + unpacked("CustName") +
                          QStringLiteral(" like  ?");
        // One value for each placeholder. The OR is the whole condition, so adding an AND would
        // need parentheses around it.
        statement.values = {pattern, pattern};
        break;
    case SearchKind::MobileNumber:
        // The column is unpacked in the condition too, so the typed digits are compared with the
        // unpacked number and not the stored form.
        statement.text += unpacked("MobileNo") + QStringLiteral(" Like ?");
        statement.values = {pattern};
        break;
    }
    return statement;
}
