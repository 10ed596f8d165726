#include "shell/MainWindowStatements.h"

#include "store/PackedFields.h"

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
