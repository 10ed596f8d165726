#pragma once

#include "store/Statement.h"

// The statements the login sends, in the order it sends them.
namespace LoginStatements {

Statement activeVersion();
Statement insertActiveVersion(double appVersionNumber);
Statement userByCredentials(const QString& userName, const QString& password);
Statement dealerOfUser(qint32 dealerId);

// The program's version number as the version gate stores it: the major, minor and patch
// numbers written one after the other (1.0.7 gives 107).
double appVersionNumber(int major, int minor, int patch);

} // namespace LoginStatements
