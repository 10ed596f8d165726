// The registration desk on a large distribution: 1,000,000 CD keys, of which 20,000 are free and
// held by 1,000 dealers of one distributor. Prints, in one run:
//   - the statements the desk's set-up and its "<ALL CDKEYS>" list send (one name lookup per
//     dealer at most), and their times against the plain list query;
//   - the product counts of a dealer and of the distributor with the free-key partial indexes and
//     on a copy of the database without them.

#include "BenchSupport.h"

#include "binding/MessageService.h"
#include "binding/Session.h"
#include "desk/DeskStatements.h"
#include "desk/frmregnOnline.h"
#include "store/Database.h"
#include "store/LoginState.h"
#include "store/StatementLog.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace {

const int keyCount = 1000000;
const int freeKeyCount = 20000;
const int dealersWithFreeKeys = 1000;
const int distributorId = 100;
// Also the first of the dealers with free keys, whose ids run from 1001 to 2000.
const int busyDealerId = 1001; // also holds 200,000 registered keys
const char* const products[] = {"Pellmark Accounts",  "Pellmark Billing",   "Pellmark Payroll",
                                "Pellmark Inventory", "Pellmark GST Suite", "Pellmark Retail POS"};

// The three paths are set in main before a benchmark runs; the benchmarks and statementsOf read
// them from here.
QString withIndexes;
QString withoutIndexes;
QString logPath;

// The dealer of key i: the free keys go round the 1,000 dealers of the distribution; of the
// registered keys, 200,000 are the busy dealer's, 300,000 other dealers' of the distribution
// and the rest those of 48 other distributions.
struct Holder
{
    int dealerId, distributorId;
};
// Derives the holder from the key's number alone, so each run builds the same distribution. Key
// 1005 is free and goes to dealer 1001 + 5 = 1006; every one of the 1,000 dealers gets 20 free
// keys. Key 520000 is registered number 500000: distribution 101 + 32 = 133, dealer 13300 + 62 =
// 13362.
Holder holderOf(int i)
{
    if (i < freeKeyCount)
        return {busyDealerId + i % dealersWithFreeKeys, distributorId};
    const int registered = i - freeKeyCount;
    if (registered < 200000)
        return {busyDealerId, distributorId};
    // Takes the remainder by 999 and starts at 1002, so the busy dealer is passed over and keeps
    // exactly 200,000 registered keys. Registered number 200000 leaves 200 and falls to dealer
    // 1202.
    if (registered < 500000)
        return {busyDealerId + 1 + registered % (dealersWithFreeKeys - 1), distributorId};
    const int distribution = 101 + registered % 48;
    return {distribution * 100 + registered % 97, distribution};
}

// Fills an existing schema through SQLite's own interface, with the keys, dealers and cities in
// one transaction. The ok flag carries the first failure past the later steps, so COMMIT is
// reached only when all rows are in; otherwise closing the connection rolls them back.
bool writeKeys(const QString& path, QString* error)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    // Closes the connection on every return path. sqlite3_close refuses while a statement is still
    // open, so the insert must be finalized before this goes out of scope.
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> closer(db, sqlite3_close);
    sqlite3_stmt* insert = nullptr;
    bool ok =
        runSql(db, "BEGIN", error) &&
        sqlite3_prepare_v2(db,
                           "INSERT INTO tblClientDetails (CDKey, ProductName, LIcenseDetails, CreationDate, "
                           "ExpiryDate, DealerID, DistributorID, OrganisationName) VALUES (?, ?, ?, ?, ?, ?, "
                           "?, ?)",
                           -1, &insert, nullptr) == SQLITE_OK;
    for (int i = 0; ok && i < keyCount; ++i) {
        const Holder holder = holderOf(i);
        const QByteArray n = QByteArray::number(i);
        const QByteArray key = "PACC-" + n.rightJustified(7, '0') + "-91QZ";
        const QByteArray po = "PO-2026-" + n;
        // SQLITE_TRANSIENT makes SQLite copy the text, because key and po die at the end of each
        // pass while the binding lasts until the next one. The literals outlive the statement and
        // can be bound as SQLITE_STATIC without a copy.
        sqlite3_bind_text(insert, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, products[i % 6], -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, po.constData(), int(po.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, "2026-01-01 10:00:00", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 5, "2027-01-01 00:00:00", -1, SQLITE_STATIC);
        sqlite3_bind_int(insert, 6, holder.dealerId);
        sqlite3_bind_int(insert, 7, holder.distributorId);
        // The organisation name is what tells the two kinds apart in the table: null for a free
        // key, filled for a registered one.
        if (i < freeKeyCount)
            sqlite3_bind_null(insert, 8);
        else
            sqlite3_bind_text(insert, 8, "0A1B2C3D", -1, SQLITE_STATIC);
        // The statement has to be reset before the next pass can bind new values to it.
        ok = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
    }
    // runSql fills in the error itself, but a failed prepare or step does not. The connection's
    // message is read before the finalize and the later calls can replace it.
    if (!ok && error->isEmpty())
        *error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(insert);
    // The recursive query yields ids 1001 to 2000, one active dealer for each holder of free keys.
    // Its bounds are written out in the SQL and must follow busyDealerId and dealersWithFreeKeys
    // if those change.
    ok = ok && runSql(db,
                      "INSERT INTO tblDealer (DealerID, DealerName, Active) "
                      "WITH RECURSIVE n(id) AS (SELECT 1001 UNION ALL SELECT id + 1 FROM n WHERE id < 2000) "
                      "SELECT id, 'Dealer ' || id, 1 FROM n",
                      error);
    ok = ok &&
         runSql(db, "INSERT INTO tblCities (City, state) VALUES ('Kochi', 'Kerala'), ('Kollam', 'Kerala')",
                error);
    return ok && runSql(db, "COMMIT", error) && runSql(db, "ANALYZE", error);
}

// Builds the indexed database first, then copies the finished file and drops the two partial
// indexes from the copy. Both therefore hold the same rows, and a difference in times comes from
// the indexes.
bool makeDatabases(QString* error)
{
    {
        // Opened in a block of its own so that this connection is closed before writeKeys fills
        // the tables through another one.
        Database schemaOnly(embeddedSettings(withIndexes));
        if (!schemaOnly.open(error))
            return false;
    }
    if (!writeKeys(withIndexes, error) || !QFile::copy(withIndexes, withoutIndexes))
        return false;
    sqlite3* db = nullptr;
    sqlite3_open(withoutIndexes.toUtf8().constData(), &db);
    // ANALYZE runs again so that the planner's statistics describe the indexes that remain.
    const bool ok = runSql(
        db,
        "DROP INDEX IX_tblClientDetails_FreeByDealer; DROP INDEX IX_tblClientDetails_FreeByDistributor;"
        " ANALYZE",
        error);
    sqlite3_close(db);
    return ok;
}

// The desk as a distributor opens it, on its own connection.
struct DeskSession
{
    explicit DeskSession(const QString& path, StatementLog* log = nullptr)
        : database(embeddedSettings(path), log), session{database, login, messages,
                                                         PackedFields(QStringLiteral("bench"))}
    {
        QString error;
        if (!database.open(&error))
            qFatal("cannot open %s: %s", qPrintable(path), qPrintable(error));
        // The distributor is logged in under its own id as dealer too, so both ids are 100.
        login.currentDealerId = distributorId;
        login.currentDistributorId = distributorId;
        login.currentDealerName = QStringLiteral("Malabar Distributors");
        login.currentRole = Role::Distributor;
    }

    // Members are constructed in this order whatever the initializer list says. The session is
    // built from the three above it, so it must stay last.
    Database database;
    LoginState login;
    SilentMessages messages;
    Session session;
};

void showAllKeys(frmregnOnline& desk)
{
    auto* productList = desk.findChild<QListWidget*>(QStringLiteral("lstProducts"));
    // From the second call on, row 0 is still selected. Without the clearing, choosing it again
    // would leave the selection unchanged and emit no selection signal.
    productList->clearSelection();
    productList->setCurrentRow(0); // "<ALL CDKEYS>"
}

// The statements `work` sends, counted in the statement log of a separate, untimed run.
int statementsOf(const std::function<void(DeskSession&)>& work)
{
    // An old log would add its lines to the count, so each call starts without one.
    QFile::remove(logPath);
    StatementLog log(logPath);
    DeskSession desk(withIndexes, &log);
    work(desk);
    QFile file(logPath);
    file.open(QIODevice::ReadOnly);
    return int(file.readAll().count('\n'));
}

void deskSetUp(benchmark::State& state)
{
    DeskSession desk(withIndexes);
    // Each pass builds and destroys a desk window, and both are timed; the connection is opened
    // once, outside the loop.
    for (auto _ : state)
        frmregnOnline window(desk.session);
    // Runs after the timed loop on a session of its own, so logging does not slow the measured
    // passes.
    state.counters["statements"] = statementsOf([](DeskSession& d) { frmregnOnline window(d.session); });
}

void allKeysList(benchmark::State& state)
{
    DeskSession desk(withIndexes);
    frmregnOnline window(desk.session);
    auto* keys = window.findChild<QListWidget*>(QStringLiteral("lstAllotedCDKeys"));
    for (auto _ : state)
        showAllKeys(window);
    state.counters["entries"] = keys->count();
    state.counters["statements"] = statementsOf([](DeskSession& d) {
        frmregnOnline window(d.session);
        QFile::resize(logPath, 0); // the set-up's statements are counted above
        showAllKeys(window);
    });
}

// The baseline for the list benchmark: the same kind of query for the distributor, sent straight
// to the database with no window or list widget to fill.
void plainListQuery(benchmark::State& state)
{
    DeskSession desk(withIndexes);
    const Statement list =
        DeskStatements::freeKeysOfProduct(StockScope::Distributor, distributorId, std::nullopt);
    for (auto _ : state) {
        const QueryOutcome rows = desk.database.query(list);
        state.counters["rows"] = rows.value().rowCount();
    }
}

// The path comes as a pointer to one of the globals above, which is stored at registration and
// followed when the benchmark runs.
void productCounts(benchmark::State& state, const QString* path, StockScope scope)
{
    DeskSession desk(*path);
    // The busy dealer is the telling case: only 20 of its 200,020 keys are free. For the
    // distributor it is 20,000 of 520,000.
    const Statement counts =
        DeskStatements::productCounts(scope, scope == StockScope::Dealer ? busyDealerId : distributorId);
    for (auto _ : state) {
        const QueryOutcome rows = desk.database.query(counts);
        benchmark::DoNotOptimize(rows.value().rowCount());
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Has to precede QApplication, which picks its platform on construction.
    useOffscreenPlatformByDefault();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    withIndexes = dir.filePath(QStringLiteral("desk.db"));
    withoutIndexes = dir.filePath(QStringLiteral("desk-without-partial-indexes.db"));
    logPath = dir.filePath(QStringLiteral("statements.log"));
    QString error;
    // The databases are built once, before any benchmark runs, so their cost is in no measured
    // time.
    if (!makeDatabases(&error)) {
        qCritical("cannot make the benchmark's databases: %s", qPrintable(error));
        return 1;
    }

    // Each benchmark is repeated three times and only the aggregates are reported. The
    // slash-separated names put each indexed case beside its counterpart without the indexes.
    for (auto* run : {benchmark::RegisterBenchmark("desk_setup/distributor", deskSetUp),
                      benchmark::RegisterBenchmark("all_cdkeys_list/distributor", allKeysList),
                      benchmark::RegisterBenchmark("plain_list_query/distributor", plainListQuery),
                      benchmark::RegisterBenchmark("product_counts/dealer/partial_index", productCounts,
                                                   &withIndexes, StockScope::Dealer),
                      benchmark::RegisterBenchmark("product_counts/dealer/without", productCounts,
                                                   &withoutIndexes, StockScope::Dealer),
                      benchmark::RegisterBenchmark("product_counts/distributor/partial_index", productCounts,
                                                   &withIndexes, StockScope::Distributor),
                      benchmark::RegisterBenchmark("product_counts/distributor/without", productCounts,
                                                   &withoutIndexes, StockScope::Distributor)})
        run->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
    // QApplication has already removed the arguments it knows; the benchmark library now takes its
    // own, such as a filter.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
