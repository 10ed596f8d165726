#include "GridTexts.h"
#include "ScriptedMessages.h"
#include "TestDatabase.h"
#include "WireServer.h"
#include "binding/ResultGrid.h"
#include "binding/Session.h"
#include "shell/FrmMain.h"
#include "shell/MainWindowStatements.h"
#include "store/LoginState.h"
#include "store/StatementLog.h"

#include <QApplication>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

// The main window's first load puts the view VwCustDetails in place and reads the dealer's keys
// through it, whatever the server lets the login do with the view: over the wire under the
// program's own login (and the administrator's), and on the embedded database.
class TestRecentKeysView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void firstLoad_data();
    void firstLoad();

private:
    void arrangeView(const QString& view);

    std::unique_ptr<WireServer> m_server;
    std::unique_ptr<Database> m_administrator;
};

namespace {

const QStringList dealersKeys{QStringLiteral("VIEW-K3"), QStringLiteral("VIEW-K2"),
                              QStringLiteral("VIEW-K1")};

QList<Statement> keyRows()
{
    QList<Statement> rows;
    for (int i = 0; i < dealersKeys.size(); ++i)
        rows << Statement{
            QStringLiteral("INSERT INTO tblClientDetails (CDKey, LIcenseDetails, CreationDate, "
                           "DealerID) VALUES (?, 'PO 1', ?, 101)"),
            {dealersKeys.at(dealersKeys.size() - 1 - i), QDateTime(QDate(2026, 11, 1 + i), QTime(9, 0))}};
    rows << Statement{QStringLiteral("INSERT INTO tblClientDetails (CDKey, LIcenseDetails, CreationDate, "
                                     "DealerID) VALUES ('OTHER-K1', 'PO 2', '20261120', 102)"),
                      {}};
    return rows;
}

QString packingKey()
{
    return TestDatabase::packing().keyLiteral().mid(2).chopped(1);
}

} // namespace

void TestRecentKeysView::initTestCase()
{
    m_server = std::make_unique<WireServer>();
    m_administrator = std::make_unique<Database>(m_server->settings());
    QString error;
    QVERIFY2(m_administrator->open(&error), qPrintable(error));
    QVERIFY(m_administrator->executeAll(keyRows()).ok());
}

void TestRecentKeysView::arrangeView(const QString& view)
{
    // Made afresh, as the administrator: a dropped view takes its permissions with it.
    QVERIFY(m_administrator
                ->execute(
                    {QStringLiteral("IF OBJECT_ID(N'dbo.VwCustDetails') IS NOT NULL DROP VIEW VwCustDetails"),
                     {}})
                .ok());
    if (view == QLatin1String("missing"))
        return;
    // An older definition, which the load replaces where it may.
    QVERIFY(
        m_administrator
            ->execute({QStringLiteral("CREATE VIEW VwCustDetails AS SELECT InstID, CDKey, LIcenseDetails AS "
                                      "PODetails, CDKey AS CustCode, OLDCDKEY, CreationDate, CDKey AS "
                                      "OLDclientNAme, DealerID FROM tblClientDetails"),
                       {}})
            .ok());
    const QString rights = view == QLatin1String("alterable")  ? QStringLiteral("SELECT, ALTER")
                           : view == QLatin1String("readable") ? QStringLiteral("SELECT")
                                                               : QString();
    if (!rights.isEmpty())
        QVERIFY(m_administrator
                    ->execute(
                        {QStringLiteral("GRANT %1 ON dbo.VwCustDetails TO pellmark_program").arg(rights), {}})
                    .ok());
}

void TestRecentKeysView::firstLoad_data()
{
    QTest::addColumn<bool>("embedded");
    QTest::addColumn<QString>("view");       // alterable, readable (SELECT alone), hidden (no right), missing
    QTest::addColumn<bool>("administrator"); // the login may create views
    QTest::addColumn<bool>("keysShown");
    QTest::addColumn<QString>("message");    // the first words of the one message; empty: none
    QTest::addColumn<QString>("noted");      // the first words of the log's one note; empty: none
    QTest::addColumn<QString>("why");        // the server's words that end the message or the note
    QTest::addColumn<int>("requestsAtMost"); // over the wire

    const ConnectionSettings server = m_server->settings();
    const QString missing =
        QStringLiteral("The recent CD keys were not loaded: the database on the server "
                       "%1:%2 has no view VwCustDetails that this login may read, and "
                       "the login may not create one.\n\nAsk the database's administrator to "
                       "run sqlserver_program_role.sql, which makes the view and lets the "
                       "program's role read it.\n\n")
            .arg(server.host)
            .arg(server.port);
    const QString notAltered =
        QStringLiteral("The view VwCustDetails was not altered, so the recent CD keys are "
                       "read through the view as the database has it: ");
    const QString notAlterable =
        QStringLiteral("Cannot alter the view 'VwCustDetails', because it does not exist "
                       "or you do not have permission.");
    const QString mayNotCreate =
        QStringLiteral("CREATE VIEW permission denied in database '%1'.").arg(server.catalog);
    // clang-format off
    QTest::newRow("altered as the role may") << false << "alterable" << false << true << "" << "" << "" << 1;
    QTest::newRow("not alterable: read as it is") << false << "readable" << false << true << "" << notAltered << notAlterable << 2;
    QTest::newRow("missing, login may not create") << false << "missing" << false << false << missing << "" << mayNotCreate << 2;
    QTest::newRow("hidden from the login") << false << "hidden" << false << false << missing << "" << mayNotCreate << 2;
    QTest::newRow("missing, login may create") << false << "missing" << true << true << "" << "" << "" << 2;
    QTest::newRow("embedded, missing") << true << "missing" << false << true << "" << "" << "" << 0;
    // clang-format on
}

void TestRecentKeysView::firstLoad()
{
    QFETCH(bool, embedded);
    QFETCH(QString, view);
    QFETCH(bool, administrator);
    QFETCH(bool, keysShown);
    QFETCH(QString, message);
    QFETCH(QString, noted);
    QFETCH(QString, why);
    QFETCH(int, requestsAtMost);

    QTemporaryDir logFolder;
    StatementLog log(logFolder.filePath(QStringLiteral("statements.log")), packingKey());
    std::unique_ptr<TestDatabase> embeddedDatabase;
    std::unique_ptr<Database> wire;
    if (embedded) {
        embeddedDatabase = std::make_unique<TestDatabase>(keyRows(), &log);
    } else {
        arrangeView(view);
        wire = std::make_unique<Database>(administrator ? m_server->settings() : m_server->programSettings(),
                                          &log);
        QString error;
        QVERIFY2(wire->open(&error), qPrintable(error));
    }
    Database& db = embedded ? embeddedDatabase->db() : *wire;
    LoginState state;
    state.currentDealerId = 101;
    ScriptedMessages messages;
    Session session{db, state, messages, TestDatabase::packing()};
    FrmMain window(session);
    m_server->markRequests();
    window.load();
    const QList<QJsonObject> requests = m_server->requests();

    auto* grid = window.findChild<ResultGrid*>(QStringLiteral("msg"));
    QCOMPARE(shownTexts(*grid, 1, 1), keysShown ? dealersKeys : QStringList());
    if (message.isEmpty()) {
        QVERIFY2(messages.shown.isEmpty(), qPrintable(messages.texts().join(" | ")));
    } else {
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.shown.first().icon, MessageIcon::Exclamation);
        QCOMPARE(messages.shown.first().parent, &window);
        const QString text = messages.shown.first().text;
        QVERIFY2(text.startsWith(message) && text.endsWith(why), qPrintable(text));
    }
    if (!embedded)
        QVERIFY2(requests.size() <= requestsAtMost, qPrintable(QString::number(requests.size())));

    QFile file(log.path());
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString logged = QString::fromUtf8(file.readAll());
    QStringList notes;
    for (const QString& line : logged.split(QLatin1Char('\n')))
        if (line.contains(QLatin1String("\tnote\tThe view")))
            notes << line.section(QLatin1Char('\t'), 4);
    QCOMPARE(notes.size(), noted.isEmpty() ? 0 : 1);
    if (!noted.isEmpty())
        QVERIFY2(notes.first().startsWith(noted) && notes.first().endsWith(why), qPrintable(notes.first()));
    QVERIFY2(!logged.contains(packingKey()), qPrintable(logged));

    // The next load of a window finds the view in place (where it is there at all) in one request.
    if (!embedded && keysShown) {
        FrmMain next(session);
        m_server->markRequests();
        next.load();
        QCOMPARE(shownTexts(*next.findChild<ResultGrid*>(QStringLiteral("msg")), 1, 1), dealersKeys);
        QVERIFY(m_server->requests().size() <= requestsAtMost);
    }
}

QTEST_MAIN(TestRecentKeysView)
#include "TestRecentKeysView.moc"
