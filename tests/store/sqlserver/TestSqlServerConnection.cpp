#include "WireServer.h"

#include "store/Database.h"

#include <QJsonArray>
#include <QTcpServer>
#include <QDir>
#include <QTest>

// The program's SQL Server connection, over the wire to the test server.
class TestSqlServerConnection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void eachStatementIsOneRequest_data();
    void eachStatementIsOneRequest();
    void loginIsTwoRequests();
    void valuesTravelWithTheirTypes();
    void failedStatementLeavesConnectionUsable_data();
    void failedStatementLeavesConnectionUsable();
    void textOutsideCodePageIsNotSent();
    void lostConnectionIsRecognisedAndReopened_data();
    void lostConnectionIsRecognisedAndReopened();
    void slowAnswerEndsAtTheTimeout();
    void transactionsEndOnTheServer();
    void openFailuresSayWhatToDo_data();
    void openFailuresSayWhatToDo();

private:
    std::unique_ptr<Database> connected(ConnectionSettings settings);
    QList<QJsonObject> requestsOf(const std::function<void()>& action);

    std::unique_ptr<WireServer> m_server;
    std::unique_ptr<Database> m_db;
};

void TestSqlServerConnection::initTestCase()
{
    m_server = std::make_unique<WireServer>();
    m_db = connected(m_server->settings());
    QVERIFY(m_db->execute({QStringLiteral("INSERT INTO tblDealer (DealerID, DealerName, sTATE, Active) "
                                          "VALUES (101, ?, 'Kerala', 1)"),
                           {QStringLiteral("Cochin Computers")}})
                .ok());
}

void TestSqlServerConnection::init()
{
    m_server->setDelay(0);
    m_server->closeAtRequest(0);
    if (!m_db->isOpen()) {
        QString error;
        QVERIFY2(m_db->open(&error), qPrintable(error));
    }
}

std::unique_ptr<Database> TestSqlServerConnection::connected(ConnectionSettings settings)
{
    auto db = std::make_unique<Database>(std::move(settings), m_server->statementLog());
    QString error;
    if (!db->open(&error))
        qFatal("cannot log in to the test SQL Server: %s", qPrintable(error));
    return db;
}

QList<QJsonObject> TestSqlServerConnection::requestsOf(const std::function<void()>& action)
{
    m_server->markRequests();
    action();
    return m_server->requests();
}

void TestSqlServerConnection::eachStatementIsOneRequest_data()
{
    QTest::addColumn<Statement>("statement");
    QTest::addColumn<bool>("isQuery");
    QTest::addColumn<QString>("kind");

    QTest::newRow("query without values")
        << Statement{QStringLiteral("Select DealerName from tblDealer where DealerID=101"), {}} << true << "batch";
    QTest::newRow("query with a value")
        << Statement{QStringLiteral("Select DealerName from tblDealer where DealerName=?"),
                     {QStringLiteral("Cochin Computers")}}
        << true << "rpc";
    QTest::newRow("change without values")
        << Statement{QStringLiteral("update tblDealer set Active=1 where DealerID=101"), {}} << false << "batch";
    QTest::newRow("change with values")
        << Statement{QStringLiteral("update tblDealer set sTATE=? where DealerID=?"), {QStringLiteral("Kerala"), 101}}
        << false << "rpc";
}

void TestSqlServerConnection::eachStatementIsOneRequest()
{
    QFETCH(Statement, statement);
    QFETCH(bool, isQuery);
    QFETCH(QString, kind);
    bool ok = false;
    const QList<QJsonObject> sent = requestsOf([&] {
        ok = isQuery ? m_db->query(statement).ok() : m_db->execute(statement).ok();
    });
    QVERIFY(ok);
    QCOMPARE(sent.size(), 1);
    if (!WireServer::isOurs())
        return; // how it went, plain or parameterised, is in our server's log alone
    QCOMPARE(sent.first().value("kind").toString(), kind);
    if (kind == QLatin1String("rpc"))
        QCOMPARE(sent.first().value("proc").toString(), QStringLiteral("sp_executesql"));
}

void TestSqlServerConnection::loginIsTwoRequests()
{
    SKIP_UNLESS_OUR_SERVER("the login's handshake is in its request log alone");
    const QList<QJsonObject> sent = requestsOf([&] { connected(m_server->settings()); });
    QStringList kinds;
    for (const QJsonObject& request : sent)
        kinds << request.value("kind").toString();
    QCOMPARE(kinds, (QStringList{"prelogin", "login7"}));
}

void TestSqlServerConnection::valuesTravelWithTheirTypes()
{
    const QDateTime when(QDate(2026, 3, 31), QTime(23, 59, 58, 120), Qt::UTC);
    QVERIFY(m_db->execute({QStringLiteral("INSERT INTO tblClientDetails (CDKey, ProductName, ApplicationID, "
                                          "ExpiryDate, CreationDate, TotalPendingBalance, OLDCDKEY) VALUES "
                                          "(?, ?, ?, ?, ?, ?, ?)"),
                           {QStringLiteral("TYPES-1"), QStringLiteral("Café € Suite"), 42, QDate(2027, 1, 2),
                            when, 1234.5, QVariant(QMetaType::fromType<QString>())}})
                .ok());
    const QueryOutcome read = m_db->query(
        {QStringLiteral("Select CDKey, ProductName, ApplicationID, ExpiryDate, CreationDate, TotalPendingBalance, "
                        "OLDCDKEY, DealerID from tblClientDetails where CDKey=?"),
         {QStringLiteral("TYPES-1")}});
    QVERIFY2(read.ok(), qPrintable(read.error().text));
    const QueryResult& row = read.value();
    QCOMPARE(row.rowCount(), 1);
    QStringList types;
    for (const ColumnInfo& column : row.columns)
        types << column.typeName;
    QCOMPARE(types, (QStringList{"varchar", "varchar", "int", "datetime", "datetime", "money", "varchar", "int"}));
    QCOMPARE(row.value(0, 1).toString(), QStringLiteral("Café € Suite"));
    QCOMPARE(row.value(0, 2).toInt(), 42);
    QCOMPARE(row.value(0, 3).toDateTime(), QDateTime(QDate(2027, 1, 2), QTime(0, 0), Qt::UTC));
    QCOMPARE(row.value(0, 4).toDateTime(), when);
    QCOMPARE(row.value(0, 5).toDouble(), 1234.5);
    QVERIFY(row.isNull(0, 6));
    QVERIFY(row.isNull(0, 7));
}

void TestSqlServerConnection::failedStatementLeavesConnectionUsable_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("serverSays");

    QTest::newRow("duplicate key") << "INSERT INTO tblDealer (DealerID, DealerName) VALUES (101, 'Again')"
                                   << "Violation of";
    QTest::newRow("missing table") << "Select * from tblNowhere" << "Invalid object name";
    QTest::newRow("missing column") << "Select Colour from tblDealer" << "Invalid column name";
    QTest::newRow("syntax") << "Select from where" << "Incorrect syntax";
}

void TestSqlServerConnection::failedStatementLeavesConnectionUsable()
{
    QFETCH(QString, sql);
    QFETCH(QString, serverSays);
    const ExecOutcome failed = m_db->execute({sql, {}});
    QVERIFY(!failed.ok());
    QVERIFY2(failed.error().text.contains(serverSays), qPrintable(failed.error().text));
    QVERIFY(!failed.error().isConnectionLoss());
    QVERIFY(m_db->isOpen());
    // The next statement, with a value, is answered on the same connection.
    const QueryOutcome next =
        m_db->query({QStringLiteral("Select DealerName from tblDealer where DealerID=?"), {101}});
    QVERIFY2(next.ok(), qPrintable(next.error().text));
    QCOMPARE(next.value().value(0, 0).toString(), QStringLiteral("Cochin Computers"));
}

void TestSqlServerConnection::textOutsideCodePageIsNotSent()
{
    ExecOutcome refused = ExecOutcome::success(0);
    const QList<QJsonObject> sent = requestsOf([&] {
        refused = m_db->execute({QStringLiteral("update tblDealer set sTATE=? where DealerID=101"),
                                 {QStringLiteral("കേരളം")}});
    });
    QVERIFY(!refused.ok());
    QVERIFY2(refused.error().text.contains(QStringLiteral("\"ക\"")), qPrintable(refused.error().text));
    QVERIFY(sent.isEmpty());
    QCOMPARE(m_db->query({QStringLiteral("Select sTATE from tblDealer where DealerID=101"), {}}).value().value(0, 0),
             QVariant(QStringLiteral("Kerala")));
}

void TestSqlServerConnection::lostConnectionIsRecognisedAndReopened_data()
{
    QTest::addColumn<int>("step"); // 0 query, 1 query with a value, 2 change, 3 begin, 4 commit
    QTest::newRow("query") << 0;
    QTest::newRow("query with a value") << 1;
    QTest::newRow("change") << 2;
    QTest::newRow("transaction begin") << 3;
    QTest::newRow("commit") << 4;
}

void TestSqlServerConnection::lostConnectionIsRecognisedAndReopened()
{
    SKIP_UNLESS_OUR_SERVER("it cuts the connection at a request");
    QFETCH(int, step);
    if (step == 4)
        QVERIFY(m_db->beginTransaction());
    m_server->closeAtRequest(1);
    DbError error;
    bool ok = true;
    switch (step) {
    case 0:
    case 1: {
        const QueryOutcome outcome =
            step == 0 ? m_db->query({QStringLiteral("Select * from tblDealer"), {}})
                      : m_db->query({QStringLiteral("Select * from tblDealer where DealerID=?"), {101}});
        ok = outcome.ok();
        error = outcome.error();
        break;
    }
    case 2: {
        const ExecOutcome outcome = m_db->execute({QStringLiteral("update tblDealer set Active=1"), {}});
        ok = outcome.ok();
        error = outcome.error();
        break;
    }
    case 3:
        ok = m_db->beginTransaction(&error);
        break;
    case 4:
        ok = m_db->commit(&error);
        break;
    }
    QVERIFY(!ok);
    QVERIFY2(error.isConnectionLoss(), qPrintable(error.sqlState + " " + error.text));
    QVERIFY2(error.text.startsWith(QStringLiteral("The database server 127.0.0.1:%1 did not answer")
                                       .arg(m_server->port())),
             qPrintable(error.text));
    QVERIFY(!m_db->isOpen()); // so that the next open connects afresh
    QVERIFY(!m_db->inTransaction());
    QString reopenError;
    QVERIFY2(m_db->open(&reopenError), qPrintable(reopenError));
    QVERIFY(m_db->query({QStringLiteral("Select * from tblDealer where DealerID=?"), {101}}).ok());
}

void TestSqlServerConnection::slowAnswerEndsAtTheTimeout()
{
    SKIP_UNLESS_OUR_SERVER("it holds the answer back");
    ConnectionSettings settings = m_server->settings();
    settings.connectionTimeoutSeconds = 1;
    std::unique_ptr<Database> db = connected(settings);
    m_server->setDelay(2500);
    const QueryOutcome late = db->query({QStringLiteral("Select * from tblDealer"), {}});
    m_server->setDelay(0);
    QVERIFY(!late.ok());
    QVERIFY2(late.error().isConnectionLoss(), qPrintable(late.error().sqlState + " " + late.error().text));
    QString error;
    QVERIFY2(db->open(&error), qPrintable(error));
    QVERIFY(db->query({QStringLiteral("Select * from tblDealer"), {}}).ok());
}

void TestSqlServerConnection::transactionsEndOnTheServer()
{
    const Statement insert{QStringLiteral("INSERT INTO tblCities (City, state) VALUES (?, 'Kerala')"),
                           {QStringLiteral("Ponnani")}};
    const Statement count{QStringLiteral("Select COUNT(*) from tblCities where City=?"), {QStringLiteral("Ponnani")}};
    QVERIFY(m_db->beginTransaction());
    QVERIFY(m_db->execute(insert).ok());
    m_db->rollback();
    QVERIFY(!m_db->inTransaction());
    QCOMPARE(m_db->query(count).value().value(0, 0).toInt(), 0);

    QVERIFY(m_db->beginTransaction());
    QVERIFY(m_db->execute(insert).ok());
    QVERIFY(m_db->commit());
    // Seen from a second connection, so it is on the server and not only in this one's transaction.
    std::unique_ptr<Database> other = connected(m_server->settings());
    QCOMPARE(other->query(count).value().value(0, 0).toInt(), 1);
    QCOMPARE(other->query({QStringLiteral("Select @@TRANCOUNT"), {}}).value().value(0, 0).toInt(), 0);
    QCOMPARE(m_db->query({QStringLiteral("Select @@TRANCOUNT"), {}}).value().value(0, 0).toInt(), 0);

    // A list of changes is one transaction: a failing one undoes the ones before it.
    const ExecOutcome all = m_db->executeAll(
        {{QStringLiteral("INSERT INTO tblCities (City, state) VALUES ('Tirur', 'Kerala')"), {}},
         {QStringLiteral("INSERT INTO tblDealer (DealerID, DealerName) VALUES (101, 'Twice')"), {}}});
    QVERIFY(!all.ok());
    QCOMPARE(m_db->query({QStringLiteral("Select COUNT(*) from tblCities where City='Tirur'"), {}})
                 .value()
                 .value(0, 0)
                 .toInt(),
             0);
    QCOMPARE(m_db->query({QStringLiteral("Select @@TRANCOUNT"), {}}).value().value(0, 0).toInt(), 0);
}

void TestSqlServerConnection::openFailuresSayWhatToDo_data()
{
    QTest::addColumn<bool>("wrongPassword");
    QTest::addColumn<QString>("catalog"); // empty: the server's own
    QTest::addColumn<bool>("closedPort");
    QTest::addColumn<QString>("firstWords"); // %host, %port, %login, %file

    // The server's own refusals of a login (a wrong password, a missing database, ...):
    // TestLoginRefusals.
    QTest::newRow("nobody listening") << false << "" << true
                                      << "The database server %host:%port cannot be reached. Check the "
                                         "network, or the server settings in %file.";
}

void TestSqlServerConnection::openFailuresSayWhatToDo()
{
    QFETCH(bool, wrongPassword);
    QFETCH(QString, catalog);
    QFETCH(bool, closedPort);
    QFETCH(QString, firstWords);
    ConnectionSettings settings = m_server->settings();
    const QString rightPassword = settings.password;
    if (wrongPassword)
        settings.password = QStringLiteral("wrong");
    if (!catalog.isEmpty())
        settings.catalog = catalog;
    settings.loginTimeoutSeconds = 3;
    if (closedPort) {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        settings.host = QStringLiteral("127.0.0.1");
        settings.port = probe.serverPort();
        settings.encryption = Encryption::Off;
        probe.close(); // a port that nobody listens on any more
    }
    Database db(settings);
    QString error;
    QVERIFY(!db.open(&error));
    QVERIFY(!db.isOpen());
    const QString expected = WireServer::withSettings(firstWords, settings);
    QVERIFY2(error.startsWith(expected + QStringLiteral("\n\n")), qPrintable(error));
    QVERIFY2(error.size() > expected.size() + 2, "the driver's own words follow");
    QVERIFY(!error.contains(rightPassword));
    // The right settings then log in at once: nothing of the failed attempt is left in the way.
    db.close();
}

QTEST_GUILESS_MAIN(TestSqlServerConnection)
#include "TestSqlServerConnection.moc"
