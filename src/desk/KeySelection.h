#pragma once

#include "store/QueryResult.h"

#include <optional>

class Database;
class PackedFields;

// What the desk shows of a selected CD key's row.
struct SelectedKey
{
    QString productName;
    QString applicationId;
    QString expiry;
    bool registered = false;
    // The client, for a registered key. A NULL client code or organisation name leaves its box as it was.
    std::optional<QString> clientCode;
    std::optional<QString> organisationName;
    QString contactPerson;
    QString address;
    QString landPhone;
    QString regCode;
    QString businessType; // "<NONE>" when none is stored
    QString email;
    QString mobileNumber;
};

namespace KeySelection {

inline const QString noBusinessType = QStringLiteral("<NONE>");

// The key's row; nullopt when no row has that key.
DbOutcome<std::optional<SelectedKey>> read(Database& database, const PackedFields& packing,
                                           const QString& cdKey);

// The refusal to show when another key's row already holds the client code; nullopt when it is free.
DbOutcome<std::optional<QString>> clientCodeRefusal(Database& database, const PackedFields& packing,
                                                    const QString& clientCode, const QString& ownCdKey);

} // namespace KeySelection
