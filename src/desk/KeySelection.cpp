#include "desk/KeySelection.h"

#include "binding/CellText.h"
#include "desk/DeskStatements.h"
#include "store/Database.h"

DbOutcome<std::optional<SelectedKey>> KeySelection::read(Database& database, const PackedFields& packing,
                                                         const QString& cdKey)
{
    using Outcome = DbOutcome<std::optional<SelectedKey>>;
    const QueryOutcome outcome = database.query(DeskStatements::keyRow(packing, cdKey));
    if (!outcome.ok())
        return Outcome::failure(outcome.error());
    const QueryResult& row = outcome.value();
    if (row.rowCount() == 0)
        return Outcome::success(std::nullopt);
    const auto text = [&row](const char* column) { return cellText(row.value(0, QLatin1String(column))); };
    const auto unlessNull = [&row](const char* column) -> std::optional<QString> {
        const QVariant value = row.value(0, QLatin1String(column));
        return value.isNull() ? std::nullopt : std::optional(cellText(value));
    };

    SelectedKey key;
    key.productName = text("ProductName");
    key.applicationId = text("ApplicationID");
    key.expiry = text("ExpiryDate");
    key.registered = !row.value(0, QStringLiteral("OrganisationName")).isNull();
    if (key.registered) {
        key.clientCode = unlessNull("CustCode1");
        key.organisationName = unlessNull("OrganisationName1");
        key.contactPerson = text("CustName1");
        key.address = text("address1");
        key.landPhone = text("Phone1");
        key.regCode = text("RegCode1");
        key.businessType = unlessNull("BusinessType").value_or(noBusinessType);
        key.email = text("emailID1");
        key.mobileNumber = text("MobileNo1");
    }
    return Outcome::success(key);
}

DbOutcome<std::optional<QString>> KeySelection::clientCodeRefusal(Database& database,
                                                                  const PackedFields& packing,
                                                                  const QString& clientCode,
                                                                  const QString& ownCdKey)
{
    using Outcome = DbOutcome<std::optional<QString>>;
    const QueryOutcome outcome =
        database.query(DeskStatements::clientCodeHolder(packing, clientCode, ownCdKey));
    if (!outcome.ok())
        return Outcome::failure(outcome.error());
    const QueryResult& holder = outcome.value();
    if (holder.rowCount() == 0)
        return Outcome::success(std::nullopt);
    return Outcome::success(
        QStringLiteral("This Client Code already used  ") +
        cellText(holder.value(0, QStringLiteral("OrganisationName"))) + QStringLiteral("  Customer Name : ") +
        cellText(holder.value(0, QStringLiteral("CustName"))) + QStringLiteral(" cant proceed "));
}
