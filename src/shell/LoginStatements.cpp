#include "shell/LoginStatements.h"

Statement LoginStatements::activeVersion()
{
    return {QStringLiteral("Select activeVersionID from tblActiveVersion"), {}};
}

Statement LoginStatements::insertActiveVersion(double appVersionNumber)
{
    return {QStringLiteral("INSERT INTO [tblActiveVersion] ([ActiveVersionID]) Values (") +
                QString::number(appVersionNumber, 'g', 17) + QStringLiteral(")"),
            {}};
}

Statement LoginStatements::userByCredentials(const QString& userName, const QString& password)
{
    return {QStringLiteral("Select * from tblUser where UserName=? and Password=?"), {userName, password}};
}

Statement LoginStatements::dealerOfUser(qint32 dealerId)
{
    return {QStringLiteral("sELECT sTATE,DealerName FROM TBLDEALER WHERE dEALERid=") +
                QString::number(dealerId),
            {}};
}

double LoginStatements::appVersionNumber(int major, int minor, int patch)
{
    return QStringLiteral("%1%2%3").arg(major).arg(minor).arg(patch).toDouble();
}
