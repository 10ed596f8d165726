#include "shell/MainWindowStatements.h"

#include "store/PackedFields.h"
#include "store/SqlLiteral.h"

Statement MainWindowStatements::dropView()
{
    return {QStringLiteral(" DROP VIEW VwCustDetails  "), {}};
}

Statement MainWindowStatements::defineView(const PackedFields& packing, const QString& verb)
{
    const QString key = packing.keyLiteral();
    return {QStringLiteral(
                " %1 view VwCustDetails  as SELECT      InstID, CDKey, LIcenseDetails AS PODetails, "
                "dbo.Pack_Receive(%2, CustCode) AS CustCode, OLDCDKEY, CreationDate, (SELECT     "
                "dbo.Pack_Receive(%2, CustCode) AS CustCode From tblClientDetails  WHERE      (CDKey = "
                "RTRIM(LTRIM(tblClientDetails_1.OLDCDKEY)))) AS OLDclientNAme,DealerID FROM         "
                "tblClientDetails AS tblClientDetails_1  ")
                .arg(verb, key),
            {}};
}

Statement MainWindowStatements::viewExists()
{
    return {QStringLiteral("SELECT CASE WHEN OBJECT_ID(N'dbo.VwCustDetails', N'V') IS NULL THEN 0 ELSE 1 END "
                           "AS ViewExists"),
            {}};
}

Statement MainWindowStatements::createViewWhereMissing(const PackedFields& packing)
{
    // Through EXEC: a view's definition must stand alone in its batch.
    return {QStringLiteral("IF OBJECT_ID(N'dbo.VwCustDetails', N'V') IS NULL EXEC(N'") +
                SqlLiteral::doubledQuotes(defineView(packing, QStringLiteral("Create")).text) +
                QStringLiteral("')"),
            {}};
}

Statement MainWindowStatements::recentKeys(qint32 dealerId, const QString& filter)
{
    Statement statement{QStringLiteral(" Select TOP (100) * from  VwCustDetails Where (DealerID = ") +
                            QString::number(dealerId),
                        {}};
    if (!filter.isEmpty()) {
        statement.text +=
            QStringLiteral(" and ISNULL(CdKey, '') + ISNULL(PODetails, '') + ISNULL(CustCode, '') + "
                           "ISNULL(OLDCDKEY, '') + ISNULL(OLDclientNAme, '') like ?");
        statement.values.append(QStringLiteral("%") + filter + QStringLiteral("%"));
    }
    statement.text += QStringLiteral(" )  ORDER BY CreationDate DESC");
    return statement;
}

namespace {

const QString waitingStatus = QStringLiteral("UPPER(LTRIM(RTRIM(Status))) = 'WAITING FOR AUTHORISATION'");

// The registrations of the scope since a date; the scope's id and the date are bound.
Statement queueOf(StockScope scope, qint32 scopeId, const QDate& since)
{
    const QString scopeColumn =
        scope == StockScope::Distributor ? QStringLiteral("DistributorID") : QStringLiteral("DealerID");
    return {QStringLiteral(" from tblClientDetails where %1 = ? and OrganisationName IS NOT NULL and "
                           "InstallationDate >= ?")
                .arg(scopeColumn),
            {scopeId, since}};
}

} // namespace

Statement MainWindowStatements::queueCounts(StockScope scope, qint32 scopeId, const QDate& since)
{
    Statement statement = queueOf(scope, scopeId, since);
    statement.text = QStringLiteral("Select COUNT(CASE WHEN %1 THEN 1 END) AS Waiting, "
                                    "COUNT(CASE WHEN %1 THEN NULL ELSE 1 END) AS Authorised")
                         .arg(waitingStatus) +
                     statement.text;
    return statement;
}

Statement MainWindowStatements::queueRows(const PackedFields& packing, StockScope scope, qint32 scopeId,
                                          const QDate& since)
{
    Statement statement = queueOf(scope, scopeId, since);
    statement.text = QStringLiteral("Select InstID, CDKey, ProductName, ") +
                     packing.unpackColumn(QStringLiteral("CustCode")) + QStringLiteral(" AS CustCode, ") +
                     packing.unpackColumn(QStringLiteral("OrganisationName")) +
                     QStringLiteral(" AS OrganisationName, InstallationDate, Status, DealerID") +
                     statement.text + QStringLiteral(" ORDER BY InstallationDate DESC, InstID DESC");
    return statement;
}
