#include "shell/PasswordStatements.h"

Statement PasswordStatements::updatePassword(const QString& userName, const QString& password)
{
    return {QStringLiteral("update tblUser set Password=? where  userName=?"), {password, userName}};
}
