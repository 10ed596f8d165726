#include "GridTexts.h"
#include "HostileText.h"
#include "RefusedChange.h"
#include "ScriptedMessages.h"
#include "TestDatabase.h"
#include "WireServer.h"

#include "binding/ClickableLabel.h"
#include "binding/Session.h"
#include "shell/FrmMain.h"
#include "shell/RegistrationQueue.h"
#include "store/LoginState.h"

#include <QTest>

#include <sqlite3.h>

Q_DECLARE_METATYPE(LoginState)

// The count of the last 30 days' registrations under the main window's grid, and their list, on
// the embedded database and over the wire on the test SQL Server holding the same rows.
class TestRegistrationQueue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void countsAndRows_data();
    void countsAndRows();
    void clickListsThemInTheGrid();
    void failedCountSaysSoOnTheLine();
    void failureToolTipShowsTheEngineWordsAsWritten_data();
    void failureToolTipShowsTheEngineWordsAsWritten();
    void lostConnectionAtTheCountResumesQuietly();
    void countWhileTheFileRefusesChanges_data();
    void countWhileTheFileRefusesChanges();

private:
    std::unique_ptr<TestDatabase> m_embedded;
    std::unique_ptr<WireServer> m_server;
    std::unique_ptr<Database> m_sqlServer;
};

namespace {

const QDate today(2026, 12, 13); // the server's date in every case but one

// One key row; `organisation` empty: the key is free.
Statement key(const QString& cdKey, int dealerId, int distributorId, const QString& organisation,
              const QVariant& status, const QVariant& installed)
{
    Statement s{QStringLiteral("INSERT INTO tblClientDetails (CDKey, ProductName, DealerID, DistributorID, "
                               "CreationDate, Status, InstallationDate, CustCode, OrganisationName) VALUES "
                               "(?, 'Accounts', ?, ?, ?, ?, ?, "),
                {cdKey, dealerId, distributorId, QDateTime(QDate(2026, 1, 2), QTime(8, 0), Qt::UTC), status,
                 installed}};
    if (organisation.isEmpty()) {
        s.text += QStringLiteral("NULL, NULL)");
    } else {
        const QString code = TestDatabase::packing().packValue(QStringLiteral("CL-") + cdKey, s.values);
        const QString name = TestDatabase::packing().packValue(organisation, s.values);
        s.text += code + QStringLiteral(", ") + name + QStringLiteral(")");
    }
    return s;
}

const QString waiting = QStringLiteral("WAITING FOR AUTHORISATION");
const QVariant none = QVariant(QMetaType::fromType<QString>());
const QVariant noDate = QVariant(QMetaType::fromType<QDate>());

QList<Statement> rows()
{
    return {
        key("K1", 101, 100, "Café € Ltd", waiting, today),                          // today
        key("K2", 101, 100, "Anna Stores", QStringLiteral("AUTHORISED"), QDate(2026, 11, 14)),     // the first of the 30 days
        key("K3", 101, 100, "Old Shop", waiting, QDate(2026, 11, 13)),             // a day too old
        key("K4", 101, 100, "", none, noDate),                                     // free
        key("K5", 101, 100, "No Status Ltd", none, QDate(2026, 12, 1)),            // any other status
        key("K6", 101, 100, "Ravi & Sons", QStringLiteral("waiting for authorisation "), QDate(2026, 12, 10)),
        key("K7", 102, 100, "Trivandrum Textiles", waiting, QDate(2026, 12, 5)),   // another dealer
        key("K8", 103, 200, "Calicut Prints", QStringLiteral("AUTHORISED"), QDate(2026, 12, 12)), // another distribution
        key("K9", 101, 100, "Blocked Bakery", QStringLiteral("BLOCKED"), QDate(2026, 12, 11)),
        key("K10", 101, 100, "", QStringLiteral("AUTHORISED"), QDate(2026, 12, 12)), // free, a status left over
    };
}

LoginState loginOf(const QString& role, qint32 dealerId, qint32 distributorId, const QDate& serverDate = today)
{
    LoginState login;
    login.currentRole = role;
    login.loginRole = role;
    login.currentDealerId = dealerId;
    login.currentDistributorId = distributorId;
    login.serverDate = serverDate;
    return login;
}

QStringList keysOf(const QueryResult& result)
{
    QStringList keys;
    for (int r = 0; r < result.rowCount(); ++r)
        keys << result.value(r, QStringLiteral("CDKey")).toString();
    return keys;
}

} // namespace

void TestRegistrationQueue::initTestCase()
{
    m_embedded = std::make_unique<TestDatabase>(rows());
    m_server = std::make_unique<WireServer>();
    m_sqlServer = std::make_unique<Database>(m_server->settings(), m_server->statementLog());
    QString error;
    QVERIFY2(m_sqlServer->open(&error), qPrintable(error));
    const ExecOutcome filled = m_sqlServer->executeAll(rows());
    QVERIFY2(filled.ok(), qPrintable(filled.error().text));
}

void TestRegistrationQueue::countsAndRows_data()
{
    QTest::addColumn<LoginState>("login");
    QTest::addColumn<qint64>("waiting");
    QTest::addColumn<qint64>("authorised");
    QTest::addColumn<QStringList>("newestFirst");

    QTest::newRow("dealer") << loginOf(Role::Dealer, 101, 100) << qint64(2) << qint64(3)
                            << QStringList{"K1", "K9", "K6", "K5", "K2"};
    QTest::newRow("distributor: the whole distribution")
        << loginOf(Role::Distributor, 100, 100) << qint64(3) << qint64(3)
        << QStringList{"K1", "K9", "K6", "K7", "K5", "K2"};
    LoginState actingFor = loginOf(Role::Dealer, 102, 102);
    actingFor.loginRole = Role::Company;
    QTest::newRow("head office acting for a dealer") << actingFor << qint64(1) << qint64(0) << QStringList{"K7"};
    QTest::newRow("head office before choosing: its distribution")
        << loginOf(Role::Company, 1, 200) << qint64(0) << qint64(1) << QStringList{"K8"};
    QTest::newRow("dealer without registrations") << loginOf(Role::Dealer, 104, 100) << qint64(0) << qint64(0)
                                                  << QStringList{};
    QTest::newRow("a month later nothing is recent")
        << loginOf(Role::Dealer, 101, 100, QDate(2027, 1, 20)) << qint64(0) << qint64(0) << QStringList{};
}

void TestRegistrationQueue::countsAndRows()
{
    QFETCH(LoginState, login);
    QFETCH(qint64, waiting);
    QFETCH(qint64, authorised);
    QFETCH(QStringList, newestFirst);

    for (Database* engine : {&m_embedded->db(), m_sqlServer.get()}) {
        const bool wire = engine == m_sqlServer.get();
        if (wire)
            m_server->markRequests();
        const DbOutcome<QueueCounts> counts = RegistrationQueue::count(*engine, login);
        QVERIFY2(counts.ok(), qPrintable(counts.error().text));
        QCOMPARE(counts.value().waiting, waiting);
        QCOMPARE(counts.value().authorised, authorised);

        const QueryOutcome listed = engine->query(RegistrationQueue::rows(TestDatabase::packing(), login));
        QVERIFY2(listed.ok(), qPrintable(listed.error().text));
        QCOMPARE(keysOf(listed.value()), newestFirst);
        if (!newestFirst.isEmpty()) { // the client's fields come unpacked
            QCOMPARE(listed.value().value(0, QStringLiteral("CustCode")).toString(),
                     QStringLiteral("CL-") + newestFirst.first());
        }
        if (wire) // one request each, the values bound
            QCOMPARE(m_server->requests().size(), 2);
    }
}

void TestRegistrationQueue::clickListsThemInTheGrid()
{
    LoginState login = loginOf(Role::Dealer, 101, 100);
    ScriptedMessages messages;
    Session session{m_embedded->db(), login, messages, TestDatabase::packing()};
    FrmMain window(session);
    window.load();
    window.showQueueCounts();
    window.show();

    auto* line = window.findChild<ClickableLabel*>(QStringLiteral("lblQueue"));
    QCOMPARE(line->text(), RegistrationQueue::lineText({2, 3}));
    QVERIFY(line->text().contains(QLatin1String("2 waiting for authorisation, 3 authorised")));
    QTest::mouseClick(line, Qt::LeftButton);

    const ResultGrid& grid = *window.findChild<ResultGrid*>(QStringLiteral("msg"));
    QCOMPARE(shownTexts(grid, 1, 1), (QStringList{"K1", "K9", "K6", "K5", "K2"}));
    QCOMPARE(grid.colWidth(0), 0); // the row id stays hidden
    QStringList organisations = shownTexts(grid, 4, 1);
    QCOMPARE(organisations.first(), QStringLiteral("Café € Ltd"));
    QVERIFY(messages.shown.isEmpty());
}

void TestRegistrationQueue::failedCountSaysSoOnTheLine()
{
    // The main window stays usable: the line says what did not happen and what to do, the
    // engine's words go into its tooltip.
    LoginState login = loginOf(Role::Dealer, 101, 100);
    ScriptedMessages messages;
    Database unreachable(TestDatabase::unreachableServer());
    Session session{unreachable, login, messages, TestDatabase::packing()};
    FrmMain window(session);
    window.showQueueCounts();

    auto* line = window.findChild<ClickableLabel*>(QStringLiteral("lblQueue"));
    QCOMPARE(line->text(), RegistrationQueue::failureText());
    QVERIFY(!line->toolTip().isEmpty());
    QVERIFY(messages.shown.isEmpty());
}

void TestRegistrationQueue::failureToolTipShowsTheEngineWordsAsWritten_data()
{
    addHostileTextRows();
}

void TestRegistrationQueue::failureToolTipShowsTheEngineWordsAsWritten()
{
    // An engine's words may quote the database's text (SQL Server's conversion errors quote the
    // value); here the name of the table that the keys' view reads, which is gone, holds it.
    QFETCH(QString, value);
    TestDatabase t;
    t.db().close();
    sqlite3* handle = nullptr;
    QCOMPARE(sqlite3_open(t.path().toUtf8().constData(), &handle), SQLITE_OK);
    const QString table = QLatin1Char('[') + value + QLatin1Char(']');
    const QString sql = QStringLiteral("CREATE TABLE %1 (x); DROP TABLE tblClientDetails; "
                                       "CREATE VIEW tblClientDetails AS SELECT * FROM %1; DROP TABLE %1;")
                            .arg(table);
    const int rc = sqlite3_exec(handle, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    sqlite3_close(handle);
    QCOMPARE(rc, SQLITE_OK);
    QString error;
    QVERIFY2(t.db().open(&error), qPrintable(error));

    LoginState login = loginOf(Role::Dealer, 101, 100);
    ScriptedMessages messages;
    Session session{t.db(), login, messages, TestDatabase::packing()};
    FrmMain window(session);
    window.showQueueCounts();

    auto* line = window.findChild<ClickableLabel*>(QStringLiteral("lblQueue"));
    QCOMPARE(line->text(), RegistrationQueue::failureText());
    QVERIFY2(shownToolTip(line->toolTip()).contains(value), qPrintable(line->toolTip()));
}

void TestRegistrationQueue::lostConnectionAtTheCountResumesQuietly()
{
    // The server drops the connection instead of answering the count: the line says so, and the
    // Refresh it asks for works at once, without a message.
    SKIP_UNLESS_OUR_SERVER("it cuts the connection at a request");
    LoginState login = loginOf(Role::Dealer, 101, 100);
    ScriptedMessages messages;
    Database connection(m_server->settings());
    QString error;
    QVERIFY2(connection.open(&error), qPrintable(error));
    Session session{connection, login, messages, TestDatabase::packing()};
    FrmMain window(session);
    window.load();
    window.show();
    auto* line = window.findChild<ClickableLabel*>(QStringLiteral("lblQueue"));

    m_server->closeAtRequest(1);
    window.showQueueCounts();
    QCOMPARE(line->text(), RegistrationQueue::failureText());

    QTest::mouseClick(window.findChild<ClickableLabel*>(QStringLiteral("cmdRefresh")), Qt::LeftButton);
    QCOMPARE(line->text(), RegistrationQueue::lineText({2, 3}));
    QVERIFY2(messages.shown.isEmpty(), qPrintable(messages.shown.value(0).text));
}

void TestRegistrationQueue::countWhileTheFileRefusesChanges_data()
{
    RefusedChange::addRows();
}

void TestRegistrationQueue::countWhileTheFileRefusesChanges()
{
    // Another copy of the program writing, a read-only file or a full disk stop changes, not reading.
    QFETCH(QString, failure);
    TestDatabase t(rows());
    const RefusedChange refusing(t, failure);
    const DbOutcome<QueueCounts> counts = RegistrationQueue::count(t.db(), loginOf(Role::Dealer, 101, 100));
    QVERIFY2(counts.ok(), qPrintable(counts.error().text));
    QCOMPARE(counts.value().waiting, 2);
    QCOMPARE(counts.value().authorised, 3);
}

QTEST_MAIN(TestRegistrationQueue)
#include "TestRegistrationQueue.moc"
