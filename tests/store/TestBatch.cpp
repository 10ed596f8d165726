#include "TestDatabase.h"
#include "WireServer.h"

#include "store/Database.h"
#include "store/StatementLog.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// A batch on each engine, the SQL Server one over the wire: the statements of an action answer
// in order from one request, a failure ends the batch there, and a transaction changes
// everything or nothing.
class TestBatch : public QObject
{
    Q_OBJECT

private slots:
    void answersInOrderFromOneRequest_data() { engines(); }
    void answersInOrderFromOneRequest();
    void failureEndsTheBatch_data();
    void failureEndsTheBatch();

private:
    void engines();
    // A database of the engine holding dealers 101 and 102, and its statement log.
    struct Engine
    {
        std::unique_ptr<TestDatabase> embedded;
        std::unique_ptr<WireServer> server;
        std::unique_ptr<Database> sqlServer;
        QTemporaryDir logDir;
        std::unique_ptr<StatementLog> ownLog;
        StatementLog* log = nullptr; // the server's, where it reads the requests from one

        Database& db() { return sqlServer ? *sqlServer : embedded->db(); }
        QVariant scalar(const QString& sql) { return db().query({sql, {}}).value().value(0, 0); }
        QStringList logFields(int index) const
        {
            QFile file(log->path());
            if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
                return {};
            QStringList fields;
            for (const QByteArray& line : file.readAll().split('\n'))
                if (!line.isEmpty())
                    fields << QString::fromUtf8(line.split('\t').value(index));
            return fields;
        }
        QStringList logOutcomes() const
        {
            QStringList outcomes = logFields(3);
            for (QString& outcome : outcomes)
                outcome = outcome.section(QLatin1Char(' '), 0, 2);
            return outcomes;
        }
    };
    std::unique_ptr<Engine> engine(const QString& name);
};

namespace {

const QList<Statement> twoDealers = {TestDatabase::dealer(101, QStringLiteral("Cochin Computers")),
                                     TestDatabase::dealer(102, QStringLiteral("Trivandrum Systems"))};

Statement nameOf(int dealer)
{
    return {QStringLiteral("Select DealerName from tblDealer where DealerID=") + QString::number(dealer), {}};
}

Statement rename(int dealer, const QString& name)
{
    return {QStringLiteral("UPDATE tblDealer SET DealerName = ? WHERE DealerID = ") + QString::number(dealer),
            {name}};
}

Statement dealerCount()
{
    return {QStringLiteral("Select count(*) AS n from tblDealer"), {}};
}

} // namespace

void TestBatch::engines()
{
    QTest::addColumn<QString>("engineName");
    QTest::newRow("embedded") << QStringLiteral("embedded");
    QTest::newRow("SQL Server over the wire") << QStringLiteral("sqlserver");
}

std::unique_ptr<TestBatch::Engine> TestBatch::engine(const QString& name)
{
    auto e = std::make_unique<Engine>();
    e->ownLog = std::make_unique<StatementLog>(e->logDir.filePath(QStringLiteral("statements.log")));
    e->log = e->ownLog.get();
    if (name == QLatin1String("embedded")) {
        e->embedded = std::make_unique<TestDatabase>(twoDealers, e->log);
    } else {
        e->server = std::make_unique<WireServer>();
        if (e->server->statementLog())
            e->log = e->server->statementLog();
        e->sqlServer = std::make_unique<Database>(e->server->settings(), e->log);
        QString error;
        if (!e->sqlServer->open(&error) || !e->sqlServer->executeAll(twoDealers).ok())
            qFatal("the test server cannot be set up: %s", qPrintable(error));
    }
    QFile::remove(e->log->path());
    if (e->server)
        e->server->markRequests();
    return e;
}

void TestBatch::answersInOrderFromOneRequest()
{
    QFETCH(QString, engineName);
    const std::unique_ptr<Engine> e = engine(engineName);

    Batch batch;
    const int before = batch.query(nameOf(101));
    const int renamed = batch.change(rename(101, QStringLiteral("Cochin Computers & Co")));
    const int none = batch.change(rename(999, QStringLiteral("nobody")));
    const int after = batch.query(nameOf(101));
    const int other = batch.query(nameOf(102));
    const BatchOutcome outcome = e->db().run(batch);

    QVERIFY2(outcome.ok(), qPrintable(outcome.error().text));
    QCOMPARE(outcome.query(before).value().value(0, 0).toString(), QStringLiteral("Cochin Computers"));
    QCOMPARE(outcome.change(renamed).value(), 1);
    QCOMPARE(outcome.change(none).value(), 0);
    QCOMPARE(outcome.query(after).value().value(0, 0).toString(), QStringLiteral("Cochin Computers & Co"));
    QCOMPARE(outcome.query(other).value().value(0, 0).toString(), QStringLiteral("Trivandrum Systems"));
    QCOMPARE(e->logOutcomes(),
             QStringList({"ok, 1 rows", "ok, 1 affected", "ok, 0 affected", "ok, 1 rows", "ok, 1 rows"}));
    // Which statements went together, for whoever counts the round trips in the log.
    QCOMPARE(e->logFields(2), QStringList({"0 bound, 1 of 5", "1 bound, 2 of 5", "1 bound, 3 of 5",
                                           "0 bound, 4 of 5", "0 bound, 5 of 5"}));
    if (e->server)
        QCOMPARE(e->server->requests().size(), 1);
}

void TestBatch::failureEndsTheBatch_data()
{
    QTest::addColumn<QString>("engineName");
    QTest::addColumn<bool>("transaction");
    for (const bool transaction : {false, true}) {
        for (const char* name : {"embedded", "sqlserver"})
            QTest::addRow("%s, %s", name, transaction ? "one transaction" : "no transaction")
                << QString::fromLatin1(name) << transaction;
    }
}

void TestBatch::failureEndsTheBatch()
{
    QFETCH(QString, engineName);
    QFETCH(bool, transaction);
    const std::unique_ptr<Engine> e = engine(engineName);

    // The second statement adds a dealer that exists; the third would have changed a name.
    Batch batch = transaction ? Batch::transaction() : Batch();
    const int renamed = batch.change(rename(101, QStringLiteral("Renamed")));
    const int duplicate = batch.change(TestDatabase::dealer(102, QStringLiteral("Twice")));
    const int later = batch.change(rename(102, QStringLiteral("Never")));
    const BatchOutcome outcome = e->db().run(batch);

    QVERIFY(!outcome.ok());
    QCOMPARE(outcome.steps.at(duplicate).state, StepOutcome::State::Failed);
    QCOMPARE(outcome.error().text, outcome.steps.at(duplicate).error.text);
    QCOMPARE(outcome.steps.at(later).state, StepOutcome::State::NotRun);
    QVERIFY(!outcome.change(later).ok());
    QCOMPARE(e->scalar(nameOf(102).text).toString(), QStringLiteral("Trivandrum Systems"));
    QCOMPARE(e->scalar(dealerCount().text).toInt(), 2);
    // Without a transaction the first change stands; in one, nothing does.
    QCOMPARE(e->scalar(nameOf(101).text).toString(),
             transaction ? QStringLiteral("Cochin Computers") : QStringLiteral("Renamed"));
    QCOMPARE(outcome.change(renamed).ok(), !transaction);
    QVERIFY(!e->db().inTransaction());
    const QStringList logged = e->logOutcomes().mid(0, 3);
    QCOMPARE(logged.at(1).left(7), QStringLiteral("failed:"));
    QCOMPARE(logged.at(2), QStringLiteral("not run"));
    // The connection works on: the next batch runs whole.
    Batch next = Batch::transaction();
    next.change(rename(102, QStringLiteral("Next")));
    QVERIFY(e->db().run(next).ok());
    QCOMPARE(e->scalar(nameOf(102).text).toString(), QStringLiteral("Next"));
}

QTEST_MAIN(TestBatch)
#include "TestBatch.moc"
