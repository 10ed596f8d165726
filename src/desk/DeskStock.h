#pragma once

#include "desk/DeskStatements.h"
#include "store/QueryResult.h"

#include <QStringList>

#include <optional>

// One entry of the product list; the number of free keys for a named product's entry only.
struct ProductEntry
{
    QString text;
    std::optional<qint64> freeKeys;
};

class Database;
class PackedFields;
struct LoginState;

// Reads the desk's stock lists and turns their rows into list entries. Each list is read whole
// before any dealer's name is looked up, and each dealer's name once per list.
class DeskStock
{
public:
    DeskStock(Database& database, const PackedFields& packing, const LoginState& login);

    // The products of the scope with their numbers of free keys; the list's entries in its answer:
    // "<ALL CDKEYS>", then each product with its number of free keys.
    Statement productCountsStatement() const;
    static DbOutcome<QList<ProductEntry>> productEntriesIn(const QueryOutcome& answer);
    // Short entries of the free keys: of every product (nullopt) or of the products whose name
    // contains the text.
    DbOutcome<QStringList> freeKeysOfProduct(const std::optional<QString>& product) const;
    // Short entries of the free keys whose key contains the text.
    DbOutcome<QStringList> freeKeysContaining(const QString& part) const;
    // Full entries of every key of the current dealer, registered or not.
    DbOutcome<QStringList> allKeysOfDealer() const;

private:
    enum class EntryForm
    {
        Short,
        Full
    };
    DbOutcome<QStringList> keyEntries(const Statement& statement, EntryForm form) const;
    StockScope scope() const;
    qint32 scopeId() const;

    Database& m_database;
    const PackedFields& m_packing;
    const LoginState& m_login;
};
