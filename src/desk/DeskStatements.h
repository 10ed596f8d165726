#pragma once

#include "store/LoginState.h"
#include "store/Statement.h"

#include <QDate>

#include <optional>

class PackedFields;

// What the recording writes into a CD key's row, as typed.
struct ClientDetails
{
    QString clientCode;
    QString organisationName;
    QString contactPerson;
    QString address;
    QString landPhone;
    QString regCode;
    QString businessType;
    QString email;
    QString mobileNumber;
    QString area;
};

// Who records, from where and on which day.
struct RecordingContext
{
    QString warningNote; // "Online by " and the user's name
    QString computerName;
    qint32 dealerId = 0;
    QString dealerName;
    QDate serverDate;
    bool overwriteRegistered = false; // the vendor's staff may record over a registered key
};

// The statements the registration desk sends.
namespace DeskStatements {

// The products of the scope with their numbers of free keys, by product name.
Statement productCounts(StockScope scope, qint32 scopeId);
Statement keralaCities();
// The free keys of the scope: of every product, or of the products whose name contains `product`.
Statement freeKeysOfProduct(StockScope scope, qint32 scopeId, const std::optional<QString>& product);
// The free keys of the scope whose key contains `part`.
Statement freeKeysContaining(StockScope scope, qint32 scopeId, const QString& part);
// Every key of the dealer, registered or not, with the unpacked organisation name first.
Statement allKeysOfDealer(const PackedFields& packing, qint32 dealerId);

// The names of the dealers that hold the keys of a list (one of the statements above), sent with
// the list in one request: "Select DealerID, DealerName from tblDealer where DealerID in (Select
// DealerID from tblClientDetails where ...)", with the list's own condition and values.
Statement dealerNamesOfList(const Statement& list);

// One key's row with its client's fields unpacked.
Statement keyRow(const PackedFields& packing, const QString& cdKey);
// The first row of another key that holds the client code.
Statement clientCodeHolder(const PackedFields& packing, const QString& clientCode, const QString& ownCdKey);

// Writes the client into the key's row; a key that already has a client only for the vendor's staff.
Statement recordClient(const PackedFields& packing, const ClientDetails& client,
                       const RecordingContext& context, const QString& cdKey);

} // namespace DeskStatements
