#include "desk/DeskStock.h"

#include "desk/StockEntries.h"
#include "store/Database.h"
#include "store/LoginState.h"
#include "store/Lookups.h"

#include <QHash>

namespace {

// The dealer label of a key: the holding dealer's name when a distribution's key has been passed
// on to a dealer, otherwise "NOT ASSIGNED". Names are looked up once per dealer.
class DealerLabels
{
public:
    DealerLabels(Database& database, StockScope scope) : m_database(database), m_scope(scope) {}

    DbOutcome<QString> labelOf(const QVariant& dealerId, const QVariant& distributorId)
    {
        if (m_scope == StockScope::Dealer || dealerId.isNull() || distributorId.isNull() ||
            dealerId.toLongLong() == distributorId.toLongLong())
            return DbOutcome<QString>::success(StockEntries::notAssigned);
        const qint32 id = dealerId.toInt();
        if (const auto known = m_names.constFind(id); known != m_names.cend())
            return DbOutcome<QString>::success(*known);
        const DbOutcome<QString> name = Lookups::dealerName(m_database, id);
        if (name.ok())
            m_names.insert(id, name.value());
        return name;
    }

private:
    Database& m_database;
    StockScope m_scope;
    QHash<qint32, QString> m_names;
};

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

DbOutcome<QStringList> DeskStock::productEntries() const
{
    const QueryOutcome outcome = m_database.query(DeskStatements::productCounts(scope(), scopeId()));
    if (!outcome.ok())
        return DbOutcome<QStringList>::failure(outcome.error());
    const QueryResult& rows = outcome.value();
    const int name = rows.columnIndex(QStringLiteral("ProductName"));
    const int count = rows.columnIndex(QStringLiteral("CountOF"));
    QStringList entries{StockEntries::allKeys};
    for (int r = 0; r < rows.rowCount(); ++r)
        entries << StockEntries::productEntry(rows.value(r, name), rows.value(r, count).toLongLong());
    return DbOutcome<QStringList>::success(entries);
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
    const QueryOutcome outcome = m_database.query(statement);
    if (!outcome.ok())
        return DbOutcome<QStringList>::failure(outcome.error());
    const QueryResult& rows = outcome.value();
    const auto column = [&rows](const char* name) { return rows.columnIndex(QLatin1String(name)); };
    const int key = column("CdKey"), expiry = column("ExpiryDate"), dealer = column("DealerID"),
              distributor = column("DistributorID"), details = column("LIcenseDetails"),
              created = column("CreationDate"),
              organisation = column(form == EntryForm::Full ? "OrganisationName1" : "OrganisationName");

    DealerLabels labels(m_database, scope());
    QStringList entries;
    entries.reserve(rows.rowCount());
    for (int r = 0; r < rows.rowCount(); ++r) {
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
