#include "DealerDay.h"
#include "GridTexts.h"
#include "RecordedExports.h"
#include "TestDatabase.h"
#include "WorkbookReader.h"
#include "binding/ResultGrid.h"
#include "desk/StockEntries.h"
#include "desk/frmregnOnline.h"
#include "reports/frmreports.h"
#include "search/frmSearchClient.h"
#include "binding/ActingForBanner.h"
#include "shell/FrmMain.h"
#include "shell/RegistrationQueue.h"
#include "shell/frmchangepwd.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace {

// The handshake (prelogin and login7), the checks, and the main window's load with the count under
// the grid and the dealer's name; a head office login has its list of dealers in place of the load.
// The statement log, from which the requests are counted on a server of the tester's own, does not
// show the handshake.
const int handshake = 2;
int loginBudget()
{
    return WireServer::isOurs() ? 2 + handshake : 2;
}
const int actionBudget = 1; // every action is one request

// A client typed at the desk, with text beyond ASCII that the server's code page (1252) holds.
struct TypedClient
{
    QString code, organisation, contact, address, phone, regCode, email, mobile;
};
const TypedClient newClient{QStringLiteral("CL-WIRE-1"),
                            QStringLiteral("Café € Traders"),
                            QStringLiteral("José Müller"),
                            QStringLiteral("12 Beach Road\r\nKochi é€"),
                            QStringLiteral("0484-2201"),
                            QStringLiteral("RG-WIRE-1"),
                            QStringLiteral("cafe@x.in"),
                            QStringLiteral("9847011122")};

QString kinds(const QList<QJsonObject>& requests)
{
    QStringList list;
    for (const QJsonObject& request : requests)
        list << request.value("kind").toString() + QLatin1Char(':') +
                    (request.value("sql").toString() + request.value("proc").toString()).simplified().left(60);
    return list.join(QStringLiteral(" | "));
}

// The number of requests, with what they were when the budget is exceeded.
#define CHECK_COST(requests, budget)                                                                    \
    QVERIFY2((requests).size() <= (budget),                                                              \
             qPrintable(QStringLiteral("%1 requests: %2").arg((requests).size()).arg(kinds(requests))))

} // namespace

// A dealer's day over the wire: the program's windows on the test SQL Server, logged in as the
// program's own login with the rights of the shipped role script, each action checked for what the
// user sees and for the requests it cost.
class TestDealersDay : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void newPasswordLogsIn();
    void distributorSeesEveryDealersKeys();
    void companyChoosesDealer();
    void firstLoadOnAServerWithoutTheView_data();
    void firstLoadOnAServerWithoutTheView();
    void lostConnection_data();
    void lostConnection();
    // Last: the grid's double click leaves the offscreen platform's mouse button state behind.
    void dealersDay();

private:
    // A fresh server with the demo rows; the program reaches it through `makeConnection`'s settings.
    void startDay(const std::function<ConnectionSettings(ConnectionSettings)>& makeConnection = {});
    QVariant scalar(const QString& sql, const QVariantList& values = {});
    QString unpacked(const QString& cdKey, const char* column);
    // The dealer logged in with the desk open and the first free key of a product selected.
    frmregnOnline* deskWithFreeKey(QString* cdKey);

    std::unique_ptr<DealerDay> m_day;
    std::unique_ptr<Database> m_checker; // reads the server's rows, apart from the program's connection
};

void TestDealersDay::init()
{
    // The test skips on a server of the tester's own, where each day costs a schema and a login.
    if (!WireServer::isOurs() && QByteArray(QTest::currentTestFunction()) == "lostConnection")
        return;
    startDay();
}

void TestDealersDay::startDay(const std::function<ConnectionSettings(ConnectionSettings)>& makeConnection)
{
    m_checker.reset();
    m_day.reset();
    m_day = std::make_unique<DealerDay>(DealerDay::demoRows(QDate::currentDate()), WireServer::Tls{},
                                        makeConnection);
    m_checker = std::make_unique<Database>(m_day->server.settings());
    QString error;
    QVERIFY2(m_checker->open(&error), qPrintable(error));
}

void TestDealersDay::cleanup()
{
    m_checker.reset();
    m_day.reset();
    QVERIFY(!QApplication::overrideCursor());
}

QVariant TestDealersDay::scalar(const QString& sql, const QVariantList& values)
{
    const QueryOutcome outcome = m_checker->query({sql, values});
    if (!outcome.ok())
        qFatal("%s: %s", qPrintable(sql), qPrintable(outcome.error().text));
    return outcome.value().isEmpty() ? QVariant() : outcome.value().value(0, 0);
}

QString TestDealersDay::unpacked(const QString& cdKey, const char* column)
{
    return scalar(QStringLiteral("Select ") + TestDatabase::packing().unpackColumn(QLatin1String(column)) +
                      QStringLiteral(" from tblClientDetails where CDKey=?"),
                  {cdKey})
        .toString();
}

frmregnOnline* TestDealersDay::deskWithFreeKey(QString* cdKey)
{
    if (!m_day->logIn(QStringLiteral("dealer1"), QStringLiteral("dealer1")))
        qFatal("dealer1 cannot log in: %s", qPrintable(m_day->messages.texts().join(" | ")));
    frmregnOnline* desk = m_day->openDesk();
    auto* products = DealerDay::control<QListWidget>(desk, "lstProducts");
    products->setCurrentRow(1); // the first product
    auto* keys = DealerDay::control<QListWidget>(desk, "lstAllotedCDKeys");
    if (keys->count() == 0)
        qFatal("dealer1 has no free key: %d products, row %d, %s", products->count(), products->currentRow(),
               qPrintable(m_day->messages.texts().join(" | ")));
    keys->setCurrentRow(0);
    *cdKey = StockEntries::cdKeyOfEntry(keys->item(0)->text()).value_or(QString());
    return desk;
}

void TestDealersDay::dealersDay()
{
    DealerDay& day = *m_day;

    // Login: the login window's OK through to the main window.
    FrmMain* main = nullptr;
    QList<QJsonObject> sent = day.requestsOf([&] { main = day.logIn("dealer1", "dealer1"); });
    QVERIFY2(main && main->isVisible(), qPrintable(day.messages.texts().join(" | ")));
    QVERIFY(day.messages.shown.isEmpty());
    QCOMPARE(day.state.currentDealerId, 101);
    QVERIFY(DealerDay::control<QLabel>(main, "lblCaption")->text().startsWith("Cochin Computers  "));
    if (WireServer::isOurs())
        QCOMPARE(sent.first().value("kind").toString(), QStringLiteral("prelogin"));
    CHECK_COST(sent, loginBudget());

    // The main window's first load: the dealer's newest keys.
    const int ownKeys = scalar("Select COUNT(*) from tblClientDetails where DealerID=101").toInt();
    FrmMain fresh(day.session);
    sent = day.requestsOf([&] { fresh.load(); });
    auto& freshGrid = DealerDay::control<ResultGrid>(&fresh, "msg")[0];
    QCOMPARE(shownTexts(freshGrid, 1, 1).size(), qMin(ownKeys, 100));
    CHECK_COST(sent, actionBudget);

    // The main filter: part of one key.
    const QString someKey = scalar("Select top 1 CDKey from tblClientDetails where DealerID=101 "
                                   "order by CreationDate desc")
                                .toString();
    auto& grid = DealerDay::control<ResultGrid>(main, "msg")[0];
    sent = day.requestsOf([&] {
        DealerDay::control<QLineEdit>(main, "TXTSEARCH")->setText(someKey.mid(2));
        QTest::keyClick(DealerDay::control<QLineEdit>(main, "TXTSEARCH"), Qt::Key_Return);
    });
    QCOMPARE(shownTexts(grid, 1, 1), QStringList{someKey});
    CHECK_COST(sent, actionBudget);

    // Desk set-up: products with their free keys, cities, business types.
    frmregnOnline* desk = nullptr;
    sent = day.requestsOf([&] { desk = day.openDesk(); });
    auto* products = DealerDay::control<QListWidget>(desk, "lstProducts");
    QVERIFY(products->count() > 1);
    QCOMPARE(products->item(0)->text(), StockEntries::allKeys);
    QVERIFY(DealerDay::control<QComboBox>(desk, "cboCity")->count() > 9);
    CHECK_COST(sent, actionBudget);

    // A product click: its free keys.
    auto* keys = DealerDay::control<QListWidget>(desk, "lstAllotedCDKeys");
    const QString product = StockEntries::productOfEntry(products->item(1)->text());
    sent = day.requestsOf([&] { products->setCurrentRow(1); });
    QVERIFY(keys->count() > 0);
    const QString cdKey = StockEntries::cdKeyOfEntry(keys->item(0)->text()).value_or(QString());
    QCOMPARE(scalar("Select ProductName from tblClientDetails where CDKey=? and OrganisationName IS NULL "
                    "and DealerID=101",
                    {cdKey})
                 .toString(),
             product);
    CHECK_COST(sent, actionBudget);

    // A key selection: the key's row.
    sent = day.requestsOf([&] { keys->setCurrentRow(0); });
    QCOMPARE(DealerDay::control<QLabel>(desk, "txtCDKey")->text(), cdKey.toUpper());
    QCOMPARE(DealerDay::control<QLabel>(desk, "lblProductDetails")->text(), product);
    QVERIFY(DealerDay::control<QPushButton>(desk, "cmdRegister")->isEnabled());
    CHECK_COST(sent, actionBudget);

    // The client code check: a code another key holds is refused and extended.
    const QString usedCode = scalar("Select top 1 " + TestDatabase::packing().unpackColumn("CustCode") +
                                    " from tblClientDetails where CustCode IS NOT NULL")
                                 .toString();
    auto* code = DealerDay::control<QLineEdit>(desk, "txtClientCode");
    code->setText(usedCode);
    sent = day.requestsOf([&] {
        QFocusEvent leaving(QEvent::FocusOut, Qt::TabFocusReason); // the user tabs on
        QApplication::sendEvent(code, &leaving);
    });
    QVERIFY2(day.messages.shown.size() == 1, qPrintable(kinds(sent) + usedCode));
    QVERIFY2(day.messages.texts().first().startsWith("This Client Code already used"),
             qPrintable(day.messages.texts().first()));
    QCOMPARE(code->text(), usedCode + cdKey.toUpper());
    CHECK_COST(sent, actionBudget);

    // Register, then the row as the server holds it.
    code->setText(newClient.code);
    DealerDay::control<QLineEdit>(desk, "txtOrganisationName")->setText(newClient.organisation);
    DealerDay::control<QLineEdit>(desk, "txtContactPerson")->setText(newClient.contact);
    DealerDay::control<QPlainTextEdit>(desk, "txtAddress")->setPlainText(QString(newClient.address).remove('\r'));
    DealerDay::control<QLineEdit>(desk, "txtLandPhone")->setText(newClient.phone);
    DealerDay::control<QLineEdit>(desk, "txtRegCode")->setText(newClient.regCode);
    DealerDay::control<QLineEdit>(desk, "txtemailID")->setText(newClient.email);
    DealerDay::control<QLineEdit>(desk, "txtMobileNumber")->setText(newClient.mobile);
    auto* businessTypes = DealerDay::control<QComboBox>(desk, "cboBusinessType");
    businessTypes->setCurrentIndex(businessTypes->findText("BANK"));
    day.messages.shown.clear();
    day.messages.answerNext(MessageAnswer::Yes); // the terms
    sent = day.requestsOf([&] { DealerDay::control<QPushButton>(desk, "cmdRegister")->click(); });
    QCOMPARE(day.messages.shown.size(), 1); // the terms only
    QCOMPARE(scalar("Select Status from tblClientDetails where CDKey=?", {cdKey}).toString(),
             QStringLiteral("WAITING FOR AUTHORISATION"));
    const QList<std::pair<const char*, QString>> fields = {
        {"CustCode", newClient.code}, {"OrganisationName", newClient.organisation},
        {"CustName", newClient.contact}, {"address", newClient.address},
        {"Phone", newClient.phone},      {"RegCode", newClient.regCode},
        {"emailID", newClient.email},    {"MobileNo", newClient.mobile}};
    for (const auto& [column, value] : fields)
        QCOMPARE(unpacked(cdKey, column), value);
    CHECK_COST(sent, actionBudget);
    day.closeDesk();

    // Client search: one keystroke's search finds the registered client.
    frmSearchClient search(day.session, main);
    RecordedExports exports;
    search.setSpreadsheetOutput(exports.output);
    search.show();
    auto* cdKeyBox = DealerDay::control<QLineEdit>(&search, "txtCDKey");
    cdKeyBox->setText(cdKey.left(cdKey.size() - 1));
    sent = day.requestsOf([&] { QTest::keyClick(cdKeyBox, cdKey.back().toLatin1()); });
    auto& found = DealerDay::control<ResultGrid>(&search, "msg")[0];
    QCOMPARE(shownTexts(found, 8, 8), QStringList{cdKey});
    QCOMPARE(shownTexts(found, 2, 8), QStringList{newClient.organisation});
    CHECK_COST(sent, actionBudget);

    // The export of that grid: a workbook with the client's text.
    QVERIFY(QTest::qWaitForWindowExposed(&search));
    QTableView* view = found.view();
    const QPoint cell = view->visualRect(view->model()->index(0, 2)).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell);
    sent = day.requestsOf([&] { QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell); });
    QCOMPARE(exports.opened.size(), 1);
    const WorkbookReader book(exports.opened.first());
    QVERIFY2(book.ok(), qPrintable(book.error));
    QCOMPARE(book.value("C5").toString(), newClient.organisation);
    CHECK_COST(sent, actionBudget);
    search.close();

    // Each report.
    frmreports reports(day.session, main);
    reports.show();
    auto& reportGrid = DealerDay::control<ResultGrid>(&reports, "msg")[0];
    for (const QString& report : {QStringLiteral("Pending CD Keys"), QStringLiteral("Recent PO CD Keys"),
                                  QStringLiteral("Recent Registered CD Keys")}) {
        DealerDay::control<QComboBox>(&reports, "cboReport")->setCurrentText(report);
        sent = day.requestsOf([&] { DealerDay::control<QPushButton>(&reports, "cmdShow")->click(); });
        QVERIFY2(reportGrid.rows() > 2, qPrintable(report)); // the header, rows, the empty row
        CHECK_COST(sent, actionBudget);
    }
    QVERIFY(rowTexts(reportGrid, 0).join(' ').contains("CDKey", Qt::CaseInsensitive));
    QVERIFY(day.messages.shown.size() == 1);
    reports.close();

    // Password change, then a login with the new password.
    frmchangepwd change(day.session, main);
    DealerDay::control<QLineEdit>(&change, "txtPassword")->setText(QStringLiteral("Neu€pässe"));
    sent = day.requestsOf([&] { DealerDay::control<QPushButton>(&change, "cmdSave")->click(); });
    QCOMPARE(day.messages.texts().last(), QStringLiteral("changed"));
    CHECK_COST(sent, actionBudget);
    change.close();
}

void TestDealersDay::newPasswordLogsIn()
{
    DealerDay& day = *m_day;
    FrmMain* main = day.logIn("dealer1", "dealer1");
    QVERIFY(main);
    {
        frmchangepwd change(day.session, main);
        DealerDay::control<QLineEdit>(&change, "txtPassword")->setText(QStringLiteral("Neu€pässe"));
        DealerDay::control<QPushButton>(&change, "cmdSave")->click();
        QCOMPARE(day.messages.texts().last(), QStringLiteral("changed"));
    }
    day.database->close(); // the next day: the program starts afresh
    const QList<QJsonObject> sent = day.requestsOf([&] { main = day.logIn("dealer1", QStringLiteral("Neu€pässe")); });
    QVERIFY2(main && main->isVisible(), qPrintable(day.messages.texts().join(" | ")));
    CHECK_COST(sent, loginBudget());
}

void TestDealersDay::distributorSeesEveryDealersKeys()
{
    DealerDay& day = *m_day;
    QVERIFY(day.logIn("distributor1", "distributor1"));
    frmregnOnline* desk = day.openDesk();
    auto* products = DealerDay::control<QListWidget>(desk, "lstProducts");
    auto* keys = DealerDay::control<QListWidget>(desk, "lstAllotedCDKeys");
    products->setCurrentRow(1); // the first product
    const QList<QJsonObject> sent =
        day.requestsOf([&] { QVERIFY(DealerDay::chooseEntry(products, StockEntries::allKeys)); });
    const int freeKeys =
        scalar("Select COUNT(*) from tblClientDetails where DistributorID=100 and OrganisationName IS NULL")
            .toInt();
    QCOMPARE(keys->count(), freeKeys);
    // Keys of several dealers, each entry with its dealer's name.
    QSet<QString> dealers;
    for (int i = 0; i < keys->count(); ++i)
        dealers << keys->item(i)->text().section(QStringLiteral(" <> "), -1);
    QVERIFY2(dealers.size() > 2, qPrintable(QStringList(dealers.values()).join(" | ")));
    QVERIFY(dealers.contains(QStringLiteral("Trivandrum Systems")) || dealers.contains("Cochin Computers"));
    QVERIFY(day.messages.shown.isEmpty());
    CHECK_COST(sent, actionBudget); // the dealers' names come with the list
}

void TestDealersDay::firstLoadOnAServerWithoutTheView_data()
{
    QTest::addColumn<bool>("mayCreateViews");

    // sa, say, on a server set up before the role script: the program makes the view itself.
    QTest::newRow("a login that may create views") << true;
    // The program's own login may alter the view but not create one (the role script makes it).
    QTest::newRow("the program's login") << false;
}

void TestDealersDay::firstLoadOnAServerWithoutTheView()
{
    QFETCH(bool, mayCreateViews);
    if (mayCreateViews)
        startDay(WireServer::asAdministrator);
    DealerDay& day = *m_day;
    FrmMain* main = day.logIn("dealer1", "dealer1");
    QVERIFY(main);
    QVERIFY(m_checker->execute({QStringLiteral("DROP VIEW VwCustDetails"), {}}).ok());

    // The load's ALTER fails and ends its request; the view is made on its own and the load asked
    // again; the next load is one request again.
    FrmMain fresh(day.session);
    const QList<QJsonObject> first = day.requestsOf([&] { fresh.load(); });
    CHECK_COST(first, 3);
    auto& grid = DealerDay::control<ResultGrid>(&fresh, "msg")[0];
    if (!mayCreateViews) {
        QVERIFY(shownTexts(grid, 1, 1).isEmpty());
        const QStringList texts = day.messages.texts();
        QVERIFY2(texts.size() == 1 &&
                     texts.first().contains("has no view VwCustDetails that this login may read") &&
                     texts.first().endsWith(QStringLiteral("CREATE VIEW permission denied in database '%1'.")
                                                .arg(day.connection.catalog)),
                 qPrintable(texts.join(" | ")));
        return;
    }
    QVERIFY(DealerDay::control<QLabel>(&fresh, "lblQueue")->text().startsWith("Registrations of the last"));
    QCOMPARE(shownTexts(grid, 1, 1).size(),
             qMin(scalar("Select COUNT(*) from tblClientDetails where DealerID=101").toInt(), 100));
    QVERIFY2(day.messages.shown.isEmpty(), qPrintable(day.messages.texts().join(" | ")));
    FrmMain next(day.session);
    const QList<QJsonObject> again = day.requestsOf([&] { next.load(); });
    CHECK_COST(again, actionBudget);
}

void TestDealersDay::companyChoosesDealer()
{
    DealerDay& day = *m_day;
    QList<QJsonObject> untilChoice;
    QList<QJsonObject> choice;
    QStringList offered;
    const QList<QJsonObject> all = day.requestsOf([&] {
        day.logIn("company1", "company1", [&](QWidget* dialog) {
            untilChoice = day.server.requests();
            auto* dealers = DealerDay::control<QComboBox>(dialog, "cboDealer");
            for (int i = 0; i < dealers->count(); ++i)
                offered << dealers->itemText(i);
            dealers->setCurrentIndex(dealers->findText("Trivandrum Systems"));
            day.server.markRequests();
            DealerDay::control<QPushButton>(dialog, "cmdSave")->click();
        });
    });
    choice = all;
    QVERIFY(offered.contains("Trivandrum Systems"));
    QVERIFY(!offered.contains("Calicut Infotech")); // not active
    FrmMain* main = day.mainWindow();
    QVERIFY(main && main->isVisible());
    QCOMPARE(day.state.currentDealerId, 102);
    QVERIFY(DealerDay::control<QLabel>(main, "lblCaption")->text().startsWith("Pellmark Head Office  "));
    auto& grid = DealerDay::control<ResultGrid>(main, "msg")[0];
    QCOMPARE(shownTexts(grid, 1, 1).size(),
             qMin(scalar("Select COUNT(*) from tblClientDetails where DealerID=102").toInt(), 100));
    QCOMPARE(ActingForBanner::of(main)->text(), QStringLiteral("company1 of head office, acting for Trivandrum Systems"));
    const QueueCounts counts = RegistrationQueue::count(*day.database, day.state).value();
    QCOMPARE(DealerDay::control<QLabel>(main, "lblQueue")->text(), RegistrationQueue::lineText(counts));
    QVERIFY(day.messages.shown.isEmpty());
    CHECK_COST(untilChoice, loginBudget()); // with the list of dealers to choose from
    CHECK_COST(choice, actionBudget); // the main window's load, the dealer's name and the count
}

void TestDealersDay::lostConnection_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QStringList>("afterFailure"); // the messages that follow the failure's own text

    const QStringList tryAgain{QStringLiteral("Connection Resumed. Please try again.")};
    QTest::newRow("main window load") << 0 << tryAgain;
    QTest::newRow("desk product click") << 1 << tryAgain;
    QTest::newRow("key selection") << 2 << QStringList();
    QTest::newRow("Register") << 3 << QStringList{QStringLiteral("Connection Resumed. Please press Register again.")};
    QTest::newRow("search") << 4 << tryAgain;
    QTest::newRow("report") << 5 << tryAgain;
}

void TestDealersDay::lostConnection()
{
    SKIP_UNLESS_OUR_SERVER("it cuts the connection at a request");
    QFETCH(int, step);
    QFETCH(QStringList, afterFailure);
    DealerDay& day = *m_day;
    QString cdKey;
    frmregnOnline* desk = deskWithFreeKey(&cdKey);
    FrmMain* main = day.mainWindow();
    auto* products = DealerDay::control<QListWidget>(desk, "lstProducts");
    auto* keys = DealerDay::control<QListWidget>(desk, "lstAllotedCDKeys");
    frmSearchClient search(day.session, main);
    frmreports reports(day.session, main);
    FrmMain fresh(day.session);
    if (step == 3) {
        DealerDay::control<QLineEdit>(desk, "txtClientCode")->setText(newClient.code);
        for (const auto& [name, text] : {std::pair{"txtOrganisationName", newClient.organisation},
                                         {"txtContactPerson", newClient.contact},
                                         {"txtLandPhone", newClient.phone},
                                         {"txtRegCode", newClient.regCode},
                                         {"txtemailID", newClient.email},
                                         {"txtMobileNumber", newClient.mobile}})
            DealerDay::control<QLineEdit>(desk, name)->setText(text);
        DealerDay::control<QPlainTextEdit>(desk, "txtAddress")->setPlainText("Beach Road");
        auto* businessTypes = DealerDay::control<QComboBox>(desk, "cboBusinessType");
        businessTypes->setCurrentIndex(businessTypes->findText("BANK"));
    }
    // The action, and whether what it shows is there.
    const auto act = [&](int attempt) -> bool {
        switch (step) {
        case 0:
            fresh.load();
            return shownTexts(DealerDay::control<ResultGrid>(&fresh, "msg")[0], 1, 1).size() > 0;
        case 1: {
            // Another entry each time; an entry shows its number of free keys: "NAME    (n)".
            products->setCurrentRow(attempt + 1);
            const QString entry = products->item(attempt + 1)->text();
            return keys->count() == entry.section('(', -1).chopped(1).toInt();
        }
        case 2:
            keys->setCurrentRow(attempt % 2 ? 1 : 0);
            return !DealerDay::control<QLabel>(desk, "lblProductDetails")->text().isEmpty();
        case 3:
            day.messages.answerNext(MessageAnswer::Yes);
            DealerDay::control<QPushButton>(desk, "cmdRegister")->click();
            return scalar("Select Status from tblClientDetails where CDKey=?", {cdKey}).toString() ==
                   QLatin1String("WAITING FOR AUTHORISATION");
        case 4:
            DealerDay::control<QLineEdit>(&search, "txtCDKey")->setText(cdKey.left(4 + attempt));
            return !shownTexts(DealerDay::control<ResultGrid>(&search, "msg")[0], 8, 8).isEmpty();
        case 5:
            DealerDay::control<QPushButton>(&reports, "cmdShow")->click();
            return DealerDay::control<ResultGrid>(&reports, "msg")[0].rows() > 2;
        }
        return false;
    };

    day.messages.shown.clear();
    day.server.closeAtRequest(1);
    QVERIFY(!act(1));
    QStringList texts = day.messages.texts();
    if (step == 3)
        texts.removeFirst(); // the terms
    const QString lost = QStringLiteral("The database server 127.0.0.1:%1 did not answer").arg(day.server.port());
    if (step == 2) {
        QVERIFY2(texts.isEmpty(), qPrintable(texts.join(" | "))); // the key stays in view, unread
        QCOMPARE(DealerDay::control<QLabel>(desk, "txtCDKey")->text().isEmpty(), false);
    } else {
        // A failed recording says first that the client was not recorded, then why.
        QVERIFY2(!texts.isEmpty() && (texts.first().contains(lost) ||
                                      texts.first() == QLatin1String("The connection to the database is closed.")),
                 qPrintable(texts.join(" | ")));
        QCOMPARE(texts.mid(1), afterFailure);
    }

    // The next try works, and says nothing more.
    day.messages.shown.clear();
    QVERIFY2(act(2), qPrintable(day.messages.texts().join(" | ")));
    if (step == 3)
        QCOMPARE(day.messages.shown.size(), 1); // the terms
    else
        QVERIFY2(day.messages.shown.isEmpty(), qPrintable(day.messages.texts().join(" | ")));
}

QTEST_MAIN(TestDealersDay)
#include "TestDealersDay.moc"
