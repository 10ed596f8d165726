#pragma once

#include "store/Statement.h"

// The statement the password change sends.
namespace PasswordStatements {

// Gives every user of that name the new password.
Statement updatePassword(const QString& userName, const QString& password);

} // namespace PasswordStatements
