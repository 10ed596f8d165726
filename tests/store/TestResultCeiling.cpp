#include "TestDatabase.h"
#include "WireServer.h"

#include "store/Database.h"
#include "store/StatementLog.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

// How much of an answer the program takes, on either engine (the SQL Server one over the wire to
// the test server): an answer past the ceiling fails with a message that says so, its statement
// log line says the same, and the connection serves the next statement.
class TestResultCeiling : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void answerPastTheCeilingFails_data();
    void answerPastTheCeilingFails();
    void transactionPastTheCeilingKeepsItsChange_data();
    void transactionPastTheCeilingKeepsItsChange();
    void serverThatDoesNotStopLosesItsConnection();

private:
    std::unique_ptr<Database> connected(const QString& engine, int maxRows, int maxMiB,
                                        StatementLog* log = nullptr);
    QString ceilingText(int maxRows, int maxMiB) const;

    std::unique_ptr<TestDatabase> m_embedded;
    std::unique_ptr<WireServer> m_server;
};

namespace {

const QString embedded = QStringLiteral("embedded");
const QString sqlServer = QStringLiteral("SQL Server");
const QString settingsFile = QStringLiteral("/home/dealer/.config/Pellmark/DealerClient/pellmark.ini");

// Eleven keys, KEY-01 to KEY-11, each with an address of 1,000 characters.
QList<Statement> elevenKeys()
{
    QList<Statement> rows;
    for (int key = 1; key <= 11; ++key)
        rows << Statement{
            QStringLiteral("INSERT INTO tblClientDetails (CDKey, address) VALUES (?, ?)"),
            {QStringLiteral("KEY-%1").arg(key, 2, 10, QLatin1Char('0')), QString(1000, QLatin1Char('a'))}};
    return rows;
}

const QString allKeys = QStringLiteral("SELECT CDKey FROM tblClientDetails");
const QString tenKeys = QStringLiteral("SELECT CDKey FROM tblClientDetails WHERE CDKey <> 'KEY-11'");
const QString sixKeys = QStringLiteral("SELECT CDKey FROM tblClientDetails WHERE CDKey <= 'KEY-06'");
const QString oneKey = QStringLiteral("SELECT CDKey FROM tblClientDetails WHERE CDKey = 'KEY-01'");
// 121 rows of 2,000 characters (about 240 KB), and 1,331 rows of 3,000 (about 4 MB).
const QString addressPairs =
    QStringLiteral("SELECT a.address, b.address FROM tblClientDetails a, tblClientDetails b");
const QString addressTriples = QStringLiteral(
    "SELECT a.address, b.address, c.address FROM tblClientDetails a, tblClientDetails b, tblClientDetails c");

// "rows:N" for a query that answered, "failed", "not run".
QStringList describe(const BatchOutcome& outcome)
{
    QStringList steps;
    for (const StepOutcome& step : outcome.steps) {
        if (step.state == StepOutcome::State::Succeeded)
            steps << QStringLiteral("rows:%1").arg(step.rows.rowCount());
        else
            steps << (step.state == StepOutcome::State::Failed ? QStringLiteral("failed")
                                                               : QStringLiteral("not run"));
    }
    return steps;
}

} // namespace

void TestResultCeiling::initTestCase()
{
    m_embedded = std::make_unique<TestDatabase>(elevenKeys());
    m_server = std::make_unique<WireServer>();
    Database db(m_server->settings());
    QString error;
    QVERIFY2(db.open(&error), qPrintable(error));
    const ExecOutcome filled = db.executeAll(elevenKeys());
    QVERIFY2(filled.ok(), qPrintable(filled.error().text));
}

std::unique_ptr<Database> TestResultCeiling::connected(const QString& engine, int maxRows, int maxMiB,
                                                       StatementLog* log)
{
    ConnectionSettings settings;
    if (engine == sqlServer) {
        settings = m_server->settings();
    } else {
        settings.embeddedPath = m_embedded->path();
        settings.settingsFile = settingsFile;
    }
    settings.resultMaxRows = maxRows;
    settings.resultMaxMiB = maxMiB;
    if (!log && engine == sqlServer)
        log = m_server->statementLog(); // where the requests are read on a server of the tester's own
    auto db = std::make_unique<Database>(settings, log);
    QString error;
    if (!db->open(&error))
        qFatal("%s: %s", qPrintable(engine), qPrintable(error));
    return db;
}

QString TestResultCeiling::ceilingText(int maxRows, int maxMiB) const
{
    return QStringLiteral(
               "The result was not shown: it is larger than the program takes (more than %1 rows or "
               "%2 MiB; the settings database/result_max_rows and database/result_max_mib in %3). "
               "Narrow the search, or raise the settings.")
        .arg(QLocale(QLocale::English).toString(maxRows))
        .arg(maxMiB)
        .arg(QDir::toNativeSeparators(settingsFile));
}

void TestResultCeiling::answerPastTheCeilingFails_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("maxRows");
    QTest::addColumn<int>("maxMiB");
    QTest::addColumn<QStringList>("queries"); // one batch, not a transaction
    QTest::addColumn<QStringList>("expected");

    for (const QString& engine : {embedded, sqlServer}) {
        const auto row = [&](const char* name) -> QTestData& {
            return QTest::newRow(qPrintable(engine + QStringLiteral(": ") + QLatin1String(name)));
        };
        row("eleven rows past a ceiling of ten")
            << engine << 10 << 256 << QStringList{allKeys} << QStringList{"failed"};
        row("ten rows at a ceiling of ten")
            << engine << 10 << 256 << QStringList{tenKeys} << QStringList{"rows:10"};
        row("two results of six rows, together past a ceiling of ten")
            << engine << 10 << 256 << QStringList{sixKeys, sixKeys, oneKey}
            << QStringList{"rows:6", "failed", "not run"};
        row("about 4 MB of rows past a ceiling of 1 MiB")
            << engine << 1000000 << 1 << QStringList{addressTriples} << QStringList{"failed"};
        row("about 240 KB of rows under a ceiling of 1 MiB")
            << engine << 1000000 << 1 << QStringList{addressPairs} << QStringList{"rows:121"};
    }
    // The test server sends no value longer than 8,000 bytes.
    QTest::newRow("embedded: one value of 2 MB past a ceiling of 1 MiB")
        << embedded << 1000000 << 1 << QStringList{QStringLiteral("SELECT hex(zeroblob(1000000))")}
        << QStringList{"failed"};
}

void TestResultCeiling::answerPastTheCeilingFails()
{
    QFETCH(QString, engine);
    QFETCH(int, maxRows);
    QFETCH(int, maxMiB);
    QFETCH(QStringList, queries);
    QFETCH(QStringList, expected);
    QTemporaryDir logFolder;
    StatementLog log(logFolder.filePath(QStringLiteral("statements.log")));
    std::unique_ptr<Database> db = connected(engine, maxRows, maxMiB, &log);
    Batch batch;
    for (const QString& query : queries)
        batch.query({query, {}});
    m_server->markRequests();

    const BatchOutcome outcome = db->run(batch);

    QCOMPARE(describe(outcome), expected);
    const bool fails = expected.contains(QStringLiteral("failed"));
    QCOMPARE(outcome.ok(), !fails);
    QFile logged(log.path());
    QVERIFY(logged.open(QIODevice::ReadOnly));
    const QString logText = QString::fromUtf8(logged.readAll());
    if (fails) {
        QCOMPARE(outcome.error().text, ceilingText(maxRows, maxMiB));
        QVERIFY(outcome.error().resultTooLarge);
        QVERIFY(!outcome.error().isConnectionLoss());
        QVERIFY2(logText.contains(
                     QStringLiteral("failed: The result was not shown: it is larger than the program")),
                 qPrintable(logText));
    }
    // The same connection answers the next statement: nothing of the abandoned answer is left on it.
    QVERIFY(db->isOpen());
    const QueryOutcome next = db->query({QStringLiteral("SELECT COUNT(*) FROM tblClientDetails"), {}});
    QVERIFY2(next.ok(), qPrintable(next.error().text));
    QCOMPARE(next.value().value(0, 0).toInt(), 11);
    if (engine == sqlServer && WireServer::isOurs()) {
        // The server was told to stop (an attention right after the request), and no new login was
        // needed: in our server's log alone.
        QStringList kinds;
        for (const QJsonObject& request : m_server->requests())
            kinds << request.value("kind").toString();
        QCOMPARE(kinds,
                 fails ? QStringList({"batch", "attention", "batch"}) : QStringList({"batch", "batch"}));
    }
}

void TestResultCeiling::transactionPastTheCeilingKeepsItsChange_data()
{
    QTest::addColumn<QString>("engine");
    QTest::newRow("embedded") << embedded;
    QTest::newRow("SQL Server") << sqlServer;
}

// On SQL Server the server may have committed before the program sees the rows pass the
// ceiling: on either engine the change stands, and the outcome says so.
void TestResultCeiling::transactionPastTheCeilingKeepsItsChange()
{
    QFETCH(QString, engine);
    std::unique_ptr<Database> db = connected(engine, 10, 256);
    const QString city = QStringLiteral("Ponnani ") + engine;
    Batch batch = Batch::transaction();
    const int insert =
        batch.change({QStringLiteral("INSERT INTO tblCities (City, state) VALUES (?, 'Kerala')"), {city}});
    const int keys = batch.query({allKeys, {}});
    m_server->markRequests();

    const BatchOutcome outcome = db->run(batch);

    if (engine == sqlServer) {
        // Read to its end, not cancelled: only the end of the answer tells whether it committed.
        const QList<QJsonObject> sent = m_server->requests();
        QCOMPARE(sent.size(), 1);
        if (WireServer::isOurs())
            QCOMPARE(sent.first().value("kind").toString(), QStringLiteral("rpc"));
    }
    QVERIFY(!outcome.ok());
    QVERIFY(outcome.error().resultTooLarge);
    QVERIFY(!outcome.undone());
    QCOMPARE(outcome.change(insert).value(), 1);
    QVERIFY(!outcome.query(keys).ok());
    const QueryOutcome count =
        db->query({QStringLiteral("SELECT COUNT(*) FROM tblCities WHERE City = ?"), {city}});
    QVERIFY2(count.ok(), qPrintable(count.error().text));
    QCOMPARE(count.value().value(0, 0).toInt(), 1);
    if (engine == sqlServer)
        QCOMPARE(db->query({QStringLiteral("SELECT @@TRANCOUNT"), {}}).value().value(0, 0).toInt(), 0);
    else
        QVERIFY(!db->inTransaction());
}

// Told to stop, the server goes silent instead of acknowledging: the connection, in a state nobody
// knows, is given up at the statement time-out and the next statement meets a fresh one.
void TestResultCeiling::serverThatDoesNotStopLosesItsConnection()
{
    SKIP_UNLESS_OUR_SERVER("it leaves the cancel unacknowledged");
    ConnectionSettings settings = m_server->settings();
    settings.resultMaxRows = 10;
    settings.connectionTimeoutSeconds = 1;
    Database db(settings);
    QString error;
    QVERIFY2(db.open(&error), qPrintable(error));
    m_server->acknowledgeAttention(false);
    m_server->markRequests();

    const QueryOutcome refused = db.query({allKeys, {}});
    m_server->acknowledgeAttention(true);

    QVERIFY(!refused.ok());
    QCOMPARE(refused.error().text, ceilingText(10, 256));
    const QueryOutcome next = db.query({QStringLiteral("SELECT COUNT(*) FROM tblClientDetails"), {}});
    QVERIFY2(next.ok(), qPrintable(next.error().text));
    QCOMPARE(next.value().value(0, 0).toInt(), 11);
    QStringList kinds;
    for (const QJsonObject& request : m_server->requests())
        kinds << request.value("kind").toString();
    QCOMPARE(kinds, (QStringList{"batch", "attention", "prelogin", "login7", "batch"}));
}

QTEST_GUILESS_MAIN(TestResultCeiling)
#include "TestResultCeiling.moc"
