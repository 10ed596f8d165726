#pragma once

#include <QString>

#include <optional>

struct DbError;

// What a user reads when SQL Server itself refused the login (the server was reached and answered):
// which refusal it was, why, and what to do, naming the setting and the file where a setting is the
// fix. Nothing when the failure is none of the server's login refusals.
namespace LoginRefusal {

struct Context
{
    QString address;      // HOST:PORT
    QString login;        // database/login
    QString catalog;      // database/catalog
    QString settingsFile; // as the user reads it
};

std::optional<QString> advice(const DbError& failure, const Context& context);

} // namespace LoginRefusal
