#include "desk/DeskStatements.h"

#include "store/LoginState.h"
#include "store/PackedFields.h"

#include <QStringList>

namespace {

QString freeKeysOfScope(StockScope scope, qint32 scopeId)
{
    return (scope == StockScope::Distributor
                ? QStringLiteral("Select * from tblClientDetails where  DistributorID=")
                : QStringLiteral("Select * from tblClientDetails where  DealerID=")) +
           QString::number(scopeId) + QStringLiteral(" and OrganisationName IS NULL ");
}

QString containing(const QString& text)
{
    return QStringLiteral("%") + text + QStringLiteral("%");
}

} // namespace

Statement DeskStatements::productCounts(StockScope scope, qint32 scopeId)
{
    const QString head =
        scope == StockScope::Distributor
            ? QStringLiteral("Select tblClientDetails.ProductName, COUNT(tblClientDetails.ProductName) AS "
                             "CountOF  from tblClientDetails where  DistributorID=")
            : QStringLiteral("Select tblClientDetails.ProductName, COUNT(tblClientDetails.ProductName) AS "
                             "CountOF from tblClientDetails where  DealerID=");
    return {head + QString::number(scopeId) +
                QStringLiteral(" and OrganisationName IS NULL group by tblClientDetails.ProductName Order by "
                               "ProductName "),
            {}};
}

Statement DeskStatements::keralaCities()
{
    return {QStringLiteral("Select 0 as ID ,City from tblCities where state='Kerala' Order by State,City "),
            {}};
}

Statement DeskStatements::freeKeysOfProduct(StockScope scope, qint32 scopeId,
                                            const std::optional<QString>& product)
{
    Statement statement{freeKeysOfScope(scope, scopeId), {}};
    if (product) {
        statement.text += QStringLiteral(" and productname LIke ? ");
        statement.values.append(containing(*product));
    }
    statement.text += QStringLiteral(" Order by OrganisationName ");
    return statement;
}

Statement DeskStatements::freeKeysContaining(StockScope scope, qint32 scopeId, const QString& part)
{
    return {freeKeysOfScope(scope, scopeId) + QStringLiteral("and CDkey like ?") +
                (scope == StockScope::Distributor ? QStringLiteral(" Order by OrganisationName ")
                                                  : QStringLiteral("  Order by OrganisationName ")),
            {containing(part)}};
}

Statement DeskStatements::allKeysOfDealer(const PackedFields& packing, qint32 dealerId)
{
    const QString organisation = packing.unpackColumn(QStringLiteral("OrganisationName"));
    return {QStringLiteral("Select ") + organisation +
                QStringLiteral(" as OrganisationName1,* from tblClientDetails where  DealerID=") +
                QString::number(dealerId) + QStringLiteral(" Order by ") + organisation,
            {}};
}

Statement DeskStatements::dealerNamesOfList(const Statement& list)
{
    // Every list reads "Select ... from tblClientDetails where <condition> Order by ...".
    const qsizetype from = list.text.indexOf(QLatin1String("from tblClientDetails"), 0, Qt::CaseInsensitive);
    const qsizetype order = list.text.lastIndexOf(QLatin1String("Order by"), -1, Qt::CaseInsensitive);
    Q_ASSERT(from >= 0 && order > from);
    return {QStringLiteral("Select DealerID, DealerName from tblDealer where DealerID in (Select DealerID ") +
                list.text.mid(from, order - from).trimmed() + QStringLiteral(")"),
            list.values};
}

Statement DeskStatements::keyRow(const PackedFields& packing, const QString& cdKey)
{
    const auto unpacked = [&packing](const char* column) {
        return packing.unpackColumn(QLatin1String(column));
    };
    return {QStringLiteral(" Select Getdate() as MyDay,ExpiryDate,") + unpacked("RegCode") +
                QStringLiteral(" as RegCode1, ") + unpacked("CustCode") + QStringLiteral(" as CustCode1, ") +
                unpacked("OrganisationName") + QStringLiteral(" as OrganisationName1, ") +
                unpacked("CustName") + QStringLiteral(" as CustName1, ") + unpacked("address") +
                QStringLiteral(" as address1 , ") + unpacked("Phone") + QStringLiteral(" as Phone1,") +
                unpacked("emailID") + QStringLiteral(" as emailID1, ") + unpacked("MobileNo") +
                QStringLiteral(" as  MobileNo1, * from tblClientDetails where CDKey=?"),
            {cdKey}};
}

Statement DeskStatements::clientCodeHolder(const PackedFields& packing, const QString& clientCode,
                                           const QString& ownCdKey)
{
    const auto unpacked = [&packing](const char* column) {
        return packing.unpackColumn(QLatin1String(column));
    };
    return {
        QStringLiteral("SELECT  top 1  instID, ") + unpacked("CustCode") + QStringLiteral("as CustCode , ") +
            unpacked("OrganisationName") + QStringLiteral(" as OrganisationName, ") + unpacked("CustName") +
            QStringLiteral(" as CustName,") + unpacked("address") + QStringLiteral(" as address, ") +
            unpacked("Phone") + QStringLiteral(" as Phone, InstallationDate,  ProductName, CDKey, ") +
            unpacked("MobileNo") + QStringLiteral(" as MobileNo , ") + unpacked("emailID") +
            QStringLiteral(" as emailID,TotalPendingBalance , AMCCharges, WarningStartDate, BlockStartDate, "
                           "WarningMessage, BlockMessage, OLDCDKEY, Status From tblClientDetails where ") +
            unpacked("CustCode") + QStringLiteral("=? and CDKey <> ?"),
        {clientCode, ownCdKey}};
}

Statement DeskStatements::recordClient(const PackedFields& packing, const ClientDetails& client,
                                       const RecordingContext& context, const QString& cdKey)
{
    // One piece at a time: each packed value appends its bound value, so the order matters.
    Statement s;
    QString& text = s.text;
    QVariantList& values = s.values;
    const auto packed = [&](const char* piece, const QString& value) {
        text += QLatin1String(piece);
        text += packing.packValue(value, values);
    };
    const auto bound = [&](const char* piece, const QVariant& value) {
        text += QLatin1String(piece);
        values << value;
    };
    bound("  update tblClientDetails set WarningNote=?", context.warningNote);
    bound(", ComputerName=?", context.computerName);
    text += QStringLiteral(",DealerID=") + QString::number(context.dealerId);
    bound(",DealerName=?", context.dealerName);
    packed(",CustCode=", client.clientCode);
    packed(", OrganisationName=", client.organisationName);
    packed(", CustName=", client.contactPerson);
    packed(", address=", client.address);
    packed(", Phone=", client.landPhone);
    bound(", InstallationDate=?", context.serverDate);
    packed(", RegCode=", client.regCode);
    bound(",BusinessType=?", client.businessType);
    packed(" , emailID=", client.email);
    packed(", MobileNo=", client.mobileNumber);
    bound(", PurchaseDate=?", context.serverDate);
    bound(",Status='WAITING FOR AUTHORISATION',Area=?", client.area);
    bound("  where CDKey=?", cdKey);
    text +=
        context.overwriteRegistered ? QStringLiteral(" ") : QStringLiteral(" and OrganisationName IS NULL");
    return s;
}
