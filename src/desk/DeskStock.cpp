#include "desk/DeskStock.h"

#include "desk/StockEntries.h"
#include "store/Batch.h"
#include "store/Database.h"
#include "store/LoginState.h"

#include <QHash>

#include <algorithm>
#include <numeric>

namespace {

// The dealer label of a key: the holding dealer's name when a distribution's key has been passed
// on to a dealer, otherwise "NOT ASSIGNED". The names of all the list's dealers are read in one
// statement sent with the list, so a distribution of a thousand dealers costs one request.
class DealerLabels
{
public:
    explicit DealerLabels(StockScope scope) : m_scope(scope) {}

    bool isAssigned(const QVariant& dealerId, const QVariant& distributorId) const
    {
        return m_scope == StockScope::Distributor && !dealerId.isNull() && !distributorId.isNull() &&
               dealerId.toLongLong() != distributorId.toLongLong();
    }

    // Takes the names of the dealers that hold the list's keys from their statement's answer.
    std::optional<DbError> takeNames(const QueryOutcome& answer)
    {
        if (!answer.ok())
            return answer.error();
        const QueryResult& names = answer.value();
        for (int r = 0; r < names.rowCount(); ++r)
            m_names.insert(names.value(r, 0).toInt(), names.value(r, 1));
        return std::nullopt;
    }

    // A dealer without a row has an empty name; a row without a name is an error.
    DbOutcome<QString> labelOf(const QVariant& dealerId, const QVariant& distributorId) const
    {
        if (!isAssigned(dealerId, distributorId))
            return DbOutcome<QString>::success(StockEntries::notAssigned);
        const qint32 id = dealerId.toInt();
        const auto known = m_names.constFind(id);
        if (known == m_names.cend())
            return DbOutcome<QString>::success(QString());
        if (known->isNull())
            return DbOutcome<QString>::failure(
                {QStringLiteral("The dealer %1 has no name in tblDealer.").arg(id), {}});
        return DbOutcome<QString>::success(known->toString());
    }

private:
    StockScope m_scope;
    QHash<qint32, QVariant> m_names;
};

// The rows in the order their list asks for, and those it leaves equal (the same organisation name
// without regard to case, or none, as for every free key) by CD key: a SQL Server returns rows of
// equal sort keys in any order, and the user would see the list change from one reading to the next.
QList<int> inListOrder(const QueryResult& rows, int organisation, int key)
{
    QList<int> order(rows.rowCount());
    std::iota(order.begin(), order.end(), 0);
    const auto sameOrganisation = [&rows, organisation](int a, int b) {
        const QVariant x = rows.value(a, organisation);
        const QVariant y = rows.value(b, organisation);
        return x.isNull() == y.isNull() &&
               (x.isNull() || x.toString().compare(y.toString(), Qt::CaseInsensitive) == 0);
    };
    const auto byKey = [&rows, key](int a, int b) {
        const QString x = rows.value(a, key).toString();
        const QString y = rows.value(b, key).toString();
        const int c = x.compare(y, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : x < y;
    };
    for (auto first = order.begin(); first != order.end();) {
        const int head = *first;
        const auto last =
            std::find_if_not(first, order.end(), [&](int r) { return sameOrganisation(head, r); });
        std::sort(first, last, byKey);
        first = last;
    }
    return order;
}

} // namespace

DeskStock::DeskStock(Database& database, const PackedFields& packing, const LoginState& login)
    : m_database(database), m_packing(packing), m_login(login)
{
}

StockScope DeskStock::scope() const
{
    return stockScopeOf(m_login.currentRole);
}

qint32 DeskStock::scopeId() const
{
    return scope() == StockScope::Distributor ? m_login.currentDistributorId : m_login.currentDealerId;
}

Statement DeskStock::productCountsStatement() const
{
    return DeskStatements::productCounts(scope(), scopeId());
}

DbOutcome<QList<ProductEntry>> DeskStock::productEntriesIn(const QueryOutcome& outcome)
{
    if (!outcome.ok())
        return DbOutcome<QList<ProductEntry>>::failure(outcome.error());
    const QueryResult& rows = outcome.value();
    const int name = rows.columnIndex(QStringLiteral("ProductName"));
    const int count = rows.columnIndex(QStringLiteral("CountOF"));
    QList<ProductEntry> entries{{StockEntries::allKeys, std::nullopt}};
    for (int r = 0; r < rows.rowCount(); ++r) {
        const QVariant product = rows.value(r, name);
        const qint64 freeKeys = rows.value(r, count).toLongLong();
        entries.append({StockEntries::productEntry(product, freeKeys),
                        product.isNull() ? std::nullopt : std::optional(freeKeys)});
    }
    return DbOutcome<QList<ProductEntry>>::success(entries);
}

DbOutcome<QStringList> DeskStock::freeKeysOfProduct(const std::optional<QString>& product) const
{
    return keyEntries(DeskStatements::freeKeysOfProduct(scope(), scopeId(), product), EntryForm::Short);
}

DbOutcome<QStringList> DeskStock::freeKeysContaining(const QString& part) const
{
    return keyEntries(DeskStatements::freeKeysContaining(scope(), scopeId(), part), EntryForm::Short);
}

DbOutcome<QStringList> DeskStock::allKeysOfDealer() const
{
    return keyEntries(DeskStatements::allKeysOfDealer(m_packing, m_login.currentDealerId), EntryForm::Full);
}

DbOutcome<QStringList> DeskStock::keyEntries(const Statement& statement, EntryForm form) const
{
    Batch batch;
    const int listStep = batch.query(statement);
    const int namesStep =
        scope() == StockScope::Distributor ? batch.query(DeskStatements::dealerNamesOfList(statement)) : -1;
    BatchOutcome answer = m_database.run(batch);
    const QueryOutcome outcome = answer.takeQuery(listStep);
    if (!outcome.ok())
        return DbOutcome<QStringList>::failure(outcome.error());
    const QueryResult& rows = outcome.value();
    const auto column = [&rows](const char* name) { return rows.columnIndex(QLatin1String(name)); };
    const int key = column("CdKey"), expiry = column("ExpiryDate"), dealer = column("DealerID"),
              distributor = column("DistributorID"), details = column("LIcenseDetails"),
              created = column("CreationDate"),
              organisation = column(form == EntryForm::Full ? "OrganisationName1" : "OrganisationName");

    DealerLabels labels(scope());
    if (namesStep >= 0) {
        if (const std::optional<DbError> failed = labels.takeNames(answer.query(namesStep)))
            return DbOutcome<QStringList>::failure(*failed);
    }
    QStringList entries;
    entries.reserve(rows.rowCount());
    for (const int r : inListOrder(rows, organisation, key)) {
        const DbOutcome<QString> label = labels.labelOf(rows.value(r, dealer), rows.value(r, distributor));
        if (!label.ok())
            return DbOutcome<QStringList>::failure(label.error());
        entries << (form == EntryForm::Full
                        ? StockEntries::fullEntry(rows.value(r, key), rows.value(r, expiry),
                                                  rows.value(r, organisation), label.value(),
                                                  rows.value(r, details), rows.value(r, created))
                        : StockEntries::shortEntry(rows.value(r, key), rows.value(r, expiry),
                                                   rows.value(r, organisation), label.value()));
    }
    return DbOutcome<QStringList>::success(entries);
}
