#pragma once

#include <QString>

struct DbError;

// A failed change told as the user needs it: first what did not happen, then the database's own
// reason, then what to do where that is plain (a locked or full database).
QString storeFailureText(const QString& whatDidNotHappen, const DbError& error);
