#include "TestDatabase.h"
#include "shell/RecentKeysView.h"

#include <QTest>

#include <sqlite3.h>

// Changes made while another connection holds the database file: each one either survives
// closing and reopening, or is reported as failed and is not there; no transaction is ever
// left open behind a call.
class TestHeldDatabaseFile : public QObject
{
    Q_OBJECT

private slots:
    void changeSurvivesOrFails_data();
    void changeSurvivesOrFails();
    void failedCommitRollsBack();
    void waitForAWriterIsReported();
};

namespace {

enum class Holder
{
    Reader, // BEGIN; SELECT ... as a backup tool or the sqlite3 shell does
    Writer  // BEGIN IMMEDIATE: another copy of the program in the middle of a change
};

enum class Change
{
    ViewReplacement,
    SeveralStatements,
    SingleChange
};

// A second connection to the same file, standing for another process.
class OtherConnection
{
public:
    explicit OtherConnection(const QString& path) { sqlite3_open(path.toUtf8().constData(), &m_handle); }
    ~OtherConnection()
    {
        sqlite3_exec(m_handle, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(m_handle);
    }
    void hold(Holder holder)
    {
        const char* sql = holder == Holder::Reader ? "BEGIN; SELECT count(*) FROM tblUser;"
                                                   : "BEGIN IMMEDIATE; SELECT count(*) FROM tblUser;";
        QCOMPARE(sqlite3_exec(m_handle, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    }

private:
    sqlite3* m_handle = nullptr;
};

const QList<Statement> twoUsers = {
    TestDatabase::user(QStringLiteral("dealer1"), QStringLiteral("old"), 101, 100, QStringLiteral("DEALER")),
    TestDatabase::user(QStringLiteral("dealer2"), QStringLiteral("old"), 102, 100, QStringLiteral("DEALER")),
};

Statement setPassword(const QString& user, const QString& password)
{
    return {QStringLiteral("Update tblUser set Password=? where UserName=?"), {password, user}};
}

// Makes the change; true when the store reported it done.
bool makeChange(Database& db, Change change)
{
    switch (change) {
    case Change::ViewReplacement:
        return recreateRecentKeysView(db, TestDatabase::packing());
    case Change::SeveralStatements:
        return db
            .executeAll({setPassword(QStringLiteral("dealer1"), QStringLiteral("new")),
                         setPassword(QStringLiteral("dealer2"), QStringLiteral("new"))})
            .ok();
    case Change::SingleChange:
        return db.execute(setPassword(QStringLiteral("dealer1"), QStringLiteral("new"))).ok();
    }
    return false;
}

// Whether the change is in the file, read by a fresh connection.
bool changeIsStored(TestDatabase& t, Change change)
{
    if (change == Change::ViewReplacement)
        return t.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'VwCustDetails'")) ==
               1;
    const int changed =
        t.scalar(QStringLiteral("SELECT count(*) FROM tblUser WHERE Password = 'new'")).toInt();
    return changed == (change == Change::SeveralStatements ? 2 : 1);
}

void reopen(Database& db)
{
    db.close();
    QString error;
    QVERIFY2(db.open(&error), qPrintable(error));
}

} // namespace

void TestHeldDatabaseFile::changeSurvivesOrFails_data()
{
    QTest::addColumn<Holder>("holder");
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("writeAheadLog");
    QTest::addColumn<bool>("mustSucceed");

    const std::pair<Change, const char*> changes[] = {{Change::ViewReplacement, "view replacement"},
                                                      {Change::SeveralStatements, "several statements"},
                                                      {Change::SingleChange, "single change"}};
    for (const auto& [change, name] : changes) {
        // With the write-ahead log a reader never stands in a writer's way.
        QTest::addRow("reader, write-ahead log, %s", name) << Holder::Reader << change << true << true;
        QTest::addRow("reader, old journal, %s", name) << Holder::Reader << change << false << false;
        QTest::addRow("writer, write-ahead log, %s", name) << Holder::Writer << change << true << false;
    }
}

void TestHeldDatabaseFile::changeSurvivesOrFails()
{
    QFETCH(Holder, holder);
    QFETCH(Change, change);
    QFETCH(bool, writeAheadLog);
    QFETCH(bool, mustSucceed);

    TestDatabase t(twoUsers);
    t.db().setEmbeddedBusyTimeout(200);
    QCOMPARE(t.scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    if (!writeAheadLog)
        t.run(QStringLiteral("PRAGMA journal_mode=DELETE"));

    bool reported = false;
    {
        OtherConnection other(t.path());
        other.hold(holder);
        reported = makeChange(t.db(), change);
        QVERIFY2(!t.db().inTransaction(), "a transaction was left open");
    }
    if (mustSucceed)
        QVERIFY(reported);

    reopen(t.db());
    if (change != Change::ViewReplacement || reported) // a failed replacement keeps the old view
        QCOMPARE(changeIsStored(t, change), reported);
    // The connection is usable for the next change, and that one is kept.
    QVERIFY(makeChange(t.db(), change));
    reopen(t.db());
    QVERIFY(changeIsStored(t, change));
}

void TestHeldDatabaseFile::failedCommitRollsBack()
{
    // A deferred constraint is checked at COMMIT: the engine refuses the commit and, left to
    // itself, keeps the transaction open.
    TestDatabase t(twoUsers);
    t.run(QStringLiteral("PRAGMA foreign_keys=ON"));
    t.run(QStringLiteral("CREATE TABLE Parent (id INTEGER PRIMARY KEY)"));
    t.run(QStringLiteral(
        "CREATE TABLE Child (parent INTEGER REFERENCES Parent(id) DEFERRABLE INITIALLY DEFERRED)"));

    const ExecOutcome outcome =
        t.db().executeAll({setPassword(QStringLiteral("dealer1"), QStringLiteral("new")),
                           {QStringLiteral("INSERT INTO Child (parent) VALUES (7)"), {}}});
    QVERIFY(!outcome.ok());
    QVERIFY2(outcome.error().text.contains(QStringLiteral("FOREIGN KEY")), qPrintable(outcome.error().text));
    QVERIFY(!t.db().inTransaction());
    QCOMPARE(t.scalar(QStringLiteral("SELECT count(*) FROM tblUser WHERE Password = 'new'")).toInt(), 0);

    // A later change is not swallowed by a transaction that nobody will commit.
    QVERIFY(t.db().execute(setPassword(QStringLiteral("dealer2"), QStringLiteral("new"))).ok());
    reopen(t.db());
    QCOMPARE(t.scalar(QStringLiteral("SELECT count(*) FROM tblUser WHERE Password = 'new'")).toInt(), 1);
}

void TestHeldDatabaseFile::waitForAWriterIsReported()
{
    TestDatabase t(twoUsers);
    t.db().setEmbeddedBusyTimeout(200);
    QList<bool> reports;
    t.db().setWaitObserver([&reports](bool waiting) { reports << waiting; });

    OtherConnection other(t.path());
    other.hold(Holder::Writer);
    const ExecOutcome outcome = t.db().execute(setPassword(QStringLiteral("dealer1"), QStringLiteral("new")));
    QVERIFY(!outcome.ok());
    QVERIFY2(outcome.error().text.contains(QStringLiteral("locked")), qPrintable(outcome.error().text));
    QCOMPARE(reports, QList<bool>({true, false}));

    reports.clear();
    QVERIFY(t.db().query({QStringLiteral("SELECT count(*) FROM tblUser"), {}}).ok());
    QVERIFY(reports.isEmpty()); // a reader does not wait for the writer
}

QTEST_GUILESS_MAIN(TestHeldDatabaseFile)
#include "TestHeldDatabaseFile.moc"
