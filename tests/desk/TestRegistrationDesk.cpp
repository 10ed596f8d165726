#include "HostileText.h"
#include "RefusedChange.h"
#include "ScriptedMessages.h"
#include "TestDatabase.h"
#include "WhenModalShows.h"
#include "app/ProgramWindows.h"
#include "binding/ClickableLabel.h"
#include "binding/Session.h"
#include "desk/DeskStatements.h"
#include "desk/frmregnOnline.h"
#include "shell/FrmMain.h"
#include "store/LoginState.h"
#include "store/StatementLog.h"
#include "store/embedded/DemoData.h"

#include <QComboBox>
#include <QDir>
#include <QMenu>
#include "HostProgram.h"
#include "UnderWine.h"
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <sqlite3.h>

namespace {

const QVariant noText{QMetaType::fromType<QString>()};
const QVariant noDate{QMetaType::fromType<QDateTime>()};
const QDate serverDay(2026, 12, 1);

struct Client
{
    QString code, organisation, contact, address, phone, regCode, email, mobile;
    QVariant businessType;
};

// One CD key row; a client makes it registered.
Statement key(const QString& cdKey, const QVariant& product, int dealerId, int distributorId,
              const QVariant& expiry = QDateTime(QDate(2027, 6, 30), QTime(0, 0)),
              const Client* client = nullptr)
{
    Statement s{
        QStringLiteral("INSERT INTO tblClientDetails (CDKey, ProductName, ApplicationID, LIcenseDetails, "
                       "CreationDate, ExpiryDate, DealerID, DistributorID, BusinessType"),
        {cdKey, product, 40, QStringLiteral("PO-") + cdKey, QDateTime(QDate(2026, 1, 5), QTime(9, 30)),
         expiry, dealerId, distributorId, client ? client->businessType : noText}};
    if (!client) {
        s.text += QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        return s;
    }
    s.text +=
        QStringLiteral(", CustCode, OrganisationName, CustName, address, Phone, RegCode, emailID, MobileNo) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?");
    for (const QString& value : {client->code, client->organisation, client->contact, client->address,
                                 client->phone, client->regCode, client->email, client->mobile})
        s.text += QLatin1Char(',') + TestDatabase::packing().packValue(value, s.values);
    s.text += QLatin1Char(')');
    return s;
}

const Client registeredClient{"CL-7",    "D'Cruz & Sons", "Mary O'Brien", "12 Beach Road\r\nKochi",
                              "0484-22", "RG-7",          "dcruz@x.in",   "98470",
                              "BANK"};
const Client noBusinessType{"CL-8", "Sree Durga", "Anil",  "Temple Road", "0471",
                            "RG-8", "sd@x.in",    "94470", noText};

// Dealer 101 and 102 under distributor 100, which also holds keys itself.
QList<Statement> deskRows()
{
    return {
        key("ABC-1", "ABC", 101, 100),
        key("ABC-2", "ABC", 101, 100, noDate),
        key("ABC-3", "ABC", 101, 100, QDateTime(QDate(2027, 1, 2), QTime(14, 5, 9))),
        key("ABCP-1", "ABC PLUS", 101, 100),
        key("ONS-1", "O'Neil Suite", 101, 100),
        key("NUL-1", noText, 101, 100),
        key("reg-7", "ABC", 101, 100, QDateTime(QDate(2027, 6, 30), QTime(0, 0)), &registeredClient),
        key("REG-8", "ABC", 101, 100, noDate, &noBusinessType),
        key("T102-1", "ABC", 102, 100),
        key("T102-2", "XYZ", 102, 100),
        key("DIST-1", "ABC", 100, 100),
        key("OTHER-1", "ABC", 301, 300),
        TestDatabase::dealer(100, QStringLiteral("Malabar Distributors")),
        TestDatabase::dealer(101, QStringLiteral("Cochin Computers")),
        TestDatabase::dealer(102, QStringLiteral("D'Souza Traders")),
        {QStringLiteral(
             "INSERT INTO tblCities (City, state) VALUES ('Kottayam', 'Kerala'), ('Alappuzha', 'kerala'),"
             " ('Chennai', 'Tamil Nadu'), ('Kochi', 'Kerala')"),
         {}},
    };
}

struct Desk
{
    explicit Desk(const QString& role = QStringLiteral("DEALER"), int dealerId = 101, int distributorId = 100,
                  const QList<Statement>& rows = deskRows())
        : log(logDir.filePath(QStringLiteral("statements.log"))),
          t(rows, &log), session{t.db(), state, messages, TestDatabase::packing()}
    {
        state.currentDealerId = dealerId;
        state.currentDistributorId = distributorId;
        state.currentDealerName = QStringLiteral("Cochin Computers");
        state.currentUserName = QStringLiteral("o'neil");
        state.currentRole = role;
        state.serverDate = serverDay;
        ReceiptOutput receipts;
        receipts.folder = receiptDir.filePath(QStringLiteral("Documents")); // made by the first receipt
        receipts.open = [this](const QString& path) {
            openedReceipts << path;
            return receiptOpens;
        };
        receipts.print = [this](const ReceiptContent& content, QWidget*) {
            printedReceipts << content;
            return true;
        };
        window = std::make_unique<frmregnOnline>(session, nullptr, receipts);
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

    template <typename T = QWidget> T* get(const char* name)
    {
        T* widget = window->findChild<T*>(QLatin1String(name));
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }
    QLineEdit* edit(const char* name) { return get<QLineEdit>(name); }
    QString caption(const char* name) { return get<QLabel>(name)->text(); }
    QListWidget* products() { return get<QListWidget>("lstProducts"); }
    QListWidget* keys() { return get<QListWidget>("lstAllotedCDKeys"); }
    QComboBox* businessTypes() { return get<QComboBox>("cboBusinessType"); }
    QComboBox* cities() { return get<QComboBox>("cboCity"); }
    static QStringList texts(const QListWidget* list)
    {
        QStringList result;
        for (int i = 0; i < list->count(); ++i)
            result << list->item(i)->text();
        return result;
    }
    static QStringList texts(const QComboBox* combo)
    {
        QStringList result;
        for (int i = 0; i < combo->count(); ++i)
            result << combo->itemText(i);
        return result;
    }
    QStringList keyList() { return texts(keys()); }
    QStringList listedKeys()
    {
        QStringList result;
        for (const QString& entry : keyList())
            result << entry.section(QStringLiteral(" <> "), 0, 0);
        return result;
    }
    void clickProduct(const QString& startOfEntry)
    {
        for (int i = 0; i < products()->count(); ++i) {
            if (products()->item(i)->text().startsWith(startOfEntry)) {
                products()->setCurrentRow(i);
                return;
            }
        }
        qFatal("no product entry %s", qPrintable(startOfEntry));
    }
    void select(const QString& cdKey)
    {
        for (int i = 0; i < keys()->count(); ++i) {
            if (keys()->item(i)->text().startsWith(cdKey + QStringLiteral(" <>"))) {
                keys()->setCurrentRow(i);
                return;
            }
        }
        qFatal("no key entry %s", qPrintable(cdKey));
    }
    void search(const QString& text)
    {
        edit("txtSearchCDKey")->setText(text);
        QTest::keyClick(edit("txtSearchCDKey"), Qt::Key_Return);
    }
    void type(const Client& client, const QString& businessType = QStringLiteral("BANK"))
    {
        edit("txtClientCode")->setText(client.code);
        edit("txtOrganisationName")->setText(client.organisation);
        edit("txtContactPerson")->setText(client.contact);
        get<QPlainTextEdit>("txtAddress")->setPlainText(client.address);
        edit("txtLandPhone")->setText(client.phone);
        edit("txtRegCode")->setText(client.regCode);
        businessTypes()->setCurrentIndex(businessTypes()->findText(businessType));
        edit("txtemailID")->setText(client.email);
        edit("txtMobileNumber")->setText(client.mobile);
    }
    void registerClient(MessageAnswer terms = MessageAnswer::Yes)
    {
        messages.answerNext(terms);
        get<QPushButton>("cmdRegister")->click();
    }
    QStringList loggedStatements()
    {
        QFile file(log.path());
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QVariant column(const QString& cdKey, const QString& expression)
    {
        return t.scalar(QStringLiteral("SELECT ") + expression +
                            QStringLiteral(" FROM tblClientDetails WHERE CDKey=?"),
                        {cdKey});
    }
    QString unpacked(const QString& cdKey, const char* column)
    {
        return this->column(cdKey, TestDatabase::packing().unpackColumn(QLatin1String(column))).toString();
    }

    QTemporaryDir logDir;
    StatementLog log;
    TestDatabase t;
    LoginState state;
    ScriptedMessages messages;
    Session session;
    QTemporaryDir receiptDir;
    QStringList openedReceipts;
    QList<ReceiptContent> printedReceipts;
    bool receiptOpens = true;
    std::unique_ptr<frmregnOnline> window;
};

const Client typedClient{"CL-NEW",
                         "O'Neil and Sons (Main) 100% _x_ -- ",
                         "ജോസഫ് D'Souza",
                         "1 Main St\r\nCafé Road",
                         "0484-2",
                         "RG'X",
                         "o'neil@x.in",
                         "98470 12345",
                         {}};

} // namespace

Q_DECLARE_METATYPE(Statement)

class TestRegistrationDesk : public QObject
{
    Q_OBJECT
private slots:
    void setUpFillsTheLists();
    void setUpTwiceLeavesNoDuplicates();
    void noKeralaCity();
    void setUpFailure();
    void productClick_data();
    void productClick();
    void mouseClickFillsOnce();
    void search_data();
    void search();
    void otherKeysDoNotSearch();
    void failingListKeepsItsEntries();
    void distributionShowsDealerNamesOncePerDealer();
    void fillAll();
    void fillAllWithoutKeys();
    void widening();
    void selection_data();
    void selection();
    void databaseTextShowsAsWritten_data();
    void databaseTextShowsAsWritten();
    void arrowKeysBrowseTheKeys();
    void selectionOfDeletedKey();
    void selectionWithLostConnection();
    void clientCodeCheck_data();
    void clientCodeCheck();
    void clientCodeCheckWithoutKey();
    void recordingAsked();
    void requiredFieldStopsRecording();
    void recording();
    void recordingHostileTextRoundTrip();
    void recordingIsRefused_data();
    void recordingIsRefused();
    void registerWithoutKeyAsksForOne_data();
    void registerWithoutKeyAsksForOne();
    void companyOverwrites();
    void characterAtTheLimitStaysWhole_data();
    void characterAtTheLimitStaysWhole();
    void recordingFailureKeepsTheForm();
    void twoCopiesRaceForOneKey();
    void recordingWhileAnotherCopyWrites();
    void recordingFailureSaysWhatDidNotHappen_data();
    void recordingFailureSaysWhatDidNotHappen();
    void clearEmptiesTheClient();
    void leavingWithUnrecordedTyping_data();
    void leavingWithUnrecordedTyping();
    void freeKeyListsReadTheirIndex_data();
    void freeKeyListsReadTheirIndex();
    void openedFromTheMainWindow();
    void textTheServerCannotStoreIsNotSent_data();
    void textTheServerCannotStoreIsNotSent();
    void lowStockMarks_data();
    void lowStockMarks();
    void receiptOfTheRecording_data();
    void receiptOfTheRecording();
    void noReceiptWhenNothingWasRecorded();
};

void TestRegistrationDesk::setUpFillsTheLists()
{
    Desk d;
    QCOMPARE(d.edit("txtDealer")->text(), QStringLiteral("Cochin Computers"));
    QVERIFY(!d.edit("txtDealer")->isEnabled());
    QCOMPARE(Desk::texts(d.products()), QStringList({"<ALL CDKEYS>", "    (0)", "ABC    (3)",
                                                     "ABC PLUS    (1)", "O'Neil Suite    (1)"}));
    QCOMPARE(Desk::texts(d.cities()),
             QStringList({"Alappuzha", "Kochi", "Kottayam", "Outside Kerala", "BANGLORE", "MUMBAI", "BAHRIN",
                          "CHENNAI", "OMAN", "DUBAI", "MANDYA", "OTHER AREAS"}));
    QCOMPARE(d.cities()->currentIndex(), 0);
    QCOMPARE(d.businessTypes()->count(), 248);
    QCOMPARE(d.businessTypes()->itemText(0), QStringLiteral("TEXTILE RETAIL"));
    QCOMPARE(d.businessTypes()->itemText(247), QStringLiteral("<NONE>"));
    QCOMPARE(d.businessTypes()->currentIndex(), -1);
    QCOMPARE(d.keys()->count(), 0);
    QVERIFY(d.get<QPushButton>("cmdRegister")->isEnabled());
    QVERIFY(d.messages.shown.isEmpty());

    Desk distributor(QStringLiteral("DISTRIBUTOR"));
    QCOMPARE(Desk::texts(distributor.products()),
             QStringList({"<ALL CDKEYS>", "    (0)", "ABC    (5)", "ABC PLUS    (1)", "O'Neil Suite    (1)",
                          "XYZ    (1)"}));
}

void TestRegistrationDesk::setUpTwiceLeavesNoDuplicates()
{
    Desk d;
    d.t.run(QStringLiteral("DELETE FROM tblClientDetails WHERE CDKey='ABC-1'"));
    d.window->setUp();
    QCOMPARE(Desk::texts(d.products()).count(QStringLiteral("<ALL CDKEYS>")), 1);
    QVERIFY(Desk::texts(d.products()).contains(QStringLiteral("ABC    (2)")));
    QCOMPARE(d.cities()->count(), 12);
    QCOMPARE(d.businessTypes()->count(), 248);
    QCOMPARE(Desk::texts(d.businessTypes()).count(QStringLiteral("<NONE>")), 1);
}

void TestRegistrationDesk::noKeralaCity()
{
    Desk d;
    d.t.run(QStringLiteral("DELETE FROM tblCities WHERE state='Kerala'"));
    d.window->setUp();
    QCOMPARE(d.cities()->count(), 9);
    QCOMPARE(d.cities()->itemText(0), QStringLiteral("Outside Kerala"));
    QCOMPARE(d.cities()->currentIndex(), -1);
}

void TestRegistrationDesk::setUpFailure()
{
    Desk d;
    d.clickProduct(QStringLiteral("ABC "));
    d.t.db().close();
    d.window->setUp();
    QCOMPARE(d.messages.shown.size(), 1);
    QCOMPARE(d.messages.shown.first().icon, MessageIcon::Exclamation);
    QCOMPARE(d.messages.texts().first(), QStringLiteral("The connection to the database is closed."));
    QCOMPARE(d.products()->count(), 5); // the three lists as they were
    QCOMPARE(d.cities()->count(), 12);
    QCOMPARE(d.businessTypes()->count(), 248);
    QCOMPARE(d.keys()->count(), 4);
}

void TestRegistrationDesk::productClick_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("product");
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("substring match") << "DEALER"
                                     << "ABC " << QStringList{"ABC-1", "ABC-2", "ABC-3", "ABCP-1"};
    QTest::newRow("a quote") << "DEALER"
                             << "O'Neil" << QStringList{"ONS-1"};
    QTest::newRow("all keys") << "DEALER"
                              << "<ALL CDKEYS>"
                              << QStringList{"ABC-1", "ABC-2", "ABC-3", "ABCP-1", "NUL-1", "ONS-1"};
    QTest::newRow("no product name: every named product")
        << "DEALER"
        << "    (" << QStringList{"ABC-1", "ABC-2", "ABC-3", "ABCP-1", "ONS-1"};
    QTest::newRow("distribution") << "COMPANY"
                                  << "ABC "
                                  << QStringList{"ABC-1", "ABC-2", "ABC-3", "ABCP-1", "DIST-1", "T102-1"};
}

void TestRegistrationDesk::productClick()
{
    QFETCH(QString, role);
    QFETCH(QString, product);
    QFETCH(QStringList, keys);
    Desk d(role);
    d.clickProduct(product);
    QCOMPARE(d.listedKeys(), keys);
    QCOMPARE(d.keys()->currentRow(), -1);
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY2(d.messages.shown.isEmpty(), qPrintable(d.messages.texts().join(" | ")));
}

void TestRegistrationDesk::mouseClickFillsOnce()
{
    Desk d;
    const QListWidgetItem* abc = d.products()->item(2);
    const QPoint centre = d.products()->visualItemRect(abc).center();
    QTest::mouseClick(d.products()->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseClick(d.products()->viewport(), Qt::LeftButton, {}, centre); // again: a refill
    QCOMPARE(d.loggedStatements().filter(QStringLiteral("productname LIke")).size(), 2);
    QCOMPARE(d.keys()->count(), 4);
}

void TestRegistrationDesk::search_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("keys");
    QTest::newRow("part of a key") << "DEALER"
                                   << "bc-" << QStringList{"ABC-1", "ABC-2", "ABC-3"};
    QTest::newRow("empty: every free key")
        << "DEALER"
        << "" << QStringList{"ABC-1", "ABC-2", "ABC-3", "ABCP-1", "NUL-1", "ONS-1"};
    QTest::newRow("a quote finds nothing, harmlessly") << "DEALER"
                                                       << "x' OR 1=1 --" << QStringList{};
    QTest::newRow("registered keys are not listed") << "DEALER"
                                                    << "REG" << QStringList{};
    QTest::newRow("distribution") << "DISTRIBUTOR"
                                  << "-1"
                                  << QStringList{"ABC-1", "ABCP-1", "DIST-1", "NUL-1", "ONS-1", "T102-1"};
}

void TestRegistrationDesk::search()
{
    QFETCH(QString, role);
    QFETCH(QString, text);
    QFETCH(QStringList, keys);
    Desk d(role);
    d.search(text);
    QCOMPARE(d.listedKeys(), keys);
    QVERIFY(d.messages.shown.isEmpty());
}

void TestRegistrationDesk::otherKeysDoNotSearch()
{
    Desk d;
    d.clickProduct(QStringLiteral("O'Neil"));
    QTest::keyClicks(d.edit("txtSearchCDKey"), QStringLiteral("ABC"));
    QTest::keyClick(d.edit("txtSearchCDKey"), Qt::Key_Tab);
    QCOMPARE(d.listedKeys(), QStringList{"ONS-1"});
}

void TestRegistrationDesk::failingListKeepsItsEntries()
{
    Desk d(QStringLiteral("DISTRIBUTOR"));
    d.clickProduct(QStringLiteral("O'Neil"));
    d.t.run(
        QStringLiteral("UPDATE tblDealer SET DealerName=NULL WHERE DealerID=102")); // its name is an error
    d.clickProduct(QStringLiteral("<ALL CDKEYS>"));
    QCOMPARE(d.messages.texts(), QStringList{"The dealer 102 has no name in tblDealer."});
    QCOMPARE(d.messages.shown.first().icon, MessageIcon::Exclamation);
    QCOMPARE(d.listedKeys(), QStringList{"ONS-1"}); // no half-filled list
    QVERIFY(!QGuiApplication::overrideCursor());

    d.t.db().close();
    d.messages.shown.clear();
    d.search(QString());
    // The list stays as it was; the connection is opened again, so that the next search works.
    QCOMPARE(d.messages.texts(), (QStringList{"The connection to the database is closed.",
                                              "Connection Resumed. Please try again."}));
    QCOMPARE(d.listedKeys(), QStringList{"ONS-1"});
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(d.t.db().isOpen());
}

void TestRegistrationDesk::distributionShowsDealerNamesOncePerDealer()
{
    Desk d(QStringLiteral("DISTRIBUTOR"));
    d.clickProduct(QStringLiteral("<ALL CDKEYS>"));
    const QStringList entries = d.keyList();
    QVERIFY(entries.contains(QStringLiteral("ABC-1 <> ") +
                             QLocale::system().toString(QDate(2027, 6, 30), QLocale::ShortFormat) +
                             QStringLiteral(" <> NOT REGISTERED <> Cochin Computers")));
    QVERIFY(entries.contains(QStringLiteral("ABC-2 <> Expired <> NOT REGISTERED <> Cochin Computers")));
    QVERIFY(
        entries.filter(QStringLiteral("T102-2 <>")).first().endsWith(QStringLiteral(" <> D'Souza Traders")));
    QVERIFY(entries.filter(QStringLiteral("DIST-1 <>")).first().endsWith(QStringLiteral(" <> NOT ASSIGNED")));
    QCOMPARE(entries.size(), 9);
    // The names of the dealers that hold the listed keys: one statement with the list's own
    // condition, sent with it, whatever the number of keys and dealers.
    const QStringList nameLookups = d.loggedStatements().filter(QStringLiteral("from tblDealer"));
    QCOMPARE(nameLookups.size(), 1);
    QVERIFY2(nameLookups.first().endsWith(QStringLiteral(
                 "Select DealerID, DealerName from tblDealer where DealerID in (Select DealerID from "
                 "tblClientDetails where  DistributorID=100 and OrganisationName IS NULL)")),
             qPrintable(nameLookups.first()));

    Desk dealer;
    dealer.clickProduct(QStringLiteral("<ALL CDKEYS>"));
    for (const QString& entry : dealer.keyList())
        QVERIFY(entry.endsWith(QStringLiteral(" <> NOT ASSIGNED")));
    QCOMPARE(dealer.loggedStatements().filter(QStringLiteral("from tblDealer")).size(), 0);
}

void TestRegistrationDesk::fillAll()
{
    Desk d(QStringLiteral("COMPANY")); // the role's dealer labels, although the list is the dealer's
    d.get<QPushButton>("cmdFillAll")->click();
    const QStringList entries = d.keyList();
    QCOMPARE(entries.size(), 8);
    QCOMPARE(entries.filter(QStringLiteral("reg-7 <>")).first(),
             QStringLiteral("reg-7 <> Valid Till ") +
                 QLocale::system().toString(QDate(2027, 6, 30), QLocale::ShortFormat) +
                 QStringLiteral(" <> D'Cruz & Sons <> Cochin Computers <> PO-reg-7 <> ") +
                 QLocale::system().toString(QDate(2026, 1, 5), QLocale::ShortFormat) +
                 QStringLiteral(" 09:30:00"));
    QVERIFY(entries.first().contains(QStringLiteral(" <> NOT REGISTERED <> "))); // unregistered first
    QCOMPARE(entries.last().section(QStringLiteral(" <> "), 0, 0),
             QStringLiteral("REG-8")); // by organisation
    QCOMPARE(d.keys()->currentRow(), 0);
    QCOMPARE(d.caption("lblStatus"), entries.first()); // selected as by a click
    QCOMPARE(d.caption("txtCDKey"), entries.first().section(QStringLiteral(" <> "), 0, 0).toUpper());
    QCOMPARE(d.keys()->width(), 917);
}

void TestRegistrationDesk::fillAllWithoutKeys()
{
    Desk d(QStringLiteral("DEALER"), 999);
    QCOMPARE(Desk::texts(d.products()), QStringList{"<ALL CDKEYS>"});
    d.clickProduct(QStringLiteral("<ALL CDKEYS>"));
    QCOMPARE(d.keys()->count(), 0);
    d.get<QPushButton>("cmdFillAll")->click();
    QCOMPARE(d.keys()->count(), 0);
    QCOMPARE(d.caption("lblStatus"), QString());
    QCOMPARE(d.keys()->width(), 917);
}

void TestRegistrationDesk::widening()
{
    Desk d;
    QCOMPARE(d.keys()->width(), 479);
    d.keys()->setFocus();
    QTRY_COMPARE(d.keys()->width(), 917);
    d.edit("txtClientCode")->setFocus();
    QTRY_COMPARE(d.keys()->width(), 479);
    d.get<QPushButton>("Command3")->click();
    QCOMPARE(d.keys()->width(), 917);
    QCOMPARE(d.keys()->height(), 310); // only the width changes
}

void TestRegistrationDesk::selection_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("cdKey");
    QTest::addColumn<bool>("registerEnabled");
    QTest::addColumn<QString>("clientCode");
    QTest::addColumn<QString>("businessType");
    QTest::newRow("a free key") << "DEALER"
                                << "ABC-3" << true << ""
                                << "";
    QTest::newRow("a registered key, dealer") << "DEALER"
                                              << "reg-7" << false << "CL-7"
                                              << "BANK";
    QTest::newRow("a registered key, distributor") << "DISTRIBUTOR"
                                                   << "reg-7" << false << "CL-7"
                                                   << "BANK";
    QTest::newRow("a registered key, the vendor's staff") << "COMPANY"
                                                          << "reg-7" << true << "CL-7"
                                                          << "BANK";
    QTest::newRow("no business type stored") << "DEALER"
                                             << "REG-8" << false << "CL-8"
                                             << "<NONE>";
}

void TestRegistrationDesk::selection()
{
    QFETCH(QString, role);
    QFETCH(QString, cdKey);
    QFETCH(bool, registerEnabled);
    QFETCH(QString, clientCode);
    QFETCH(QString, businessType);
    Desk d(role);
    d.edit("txtClientCode")->setText(QStringLiteral("left over"));
    d.businessTypes()->setCurrentIndex(3);
    d.edit("txtRegCode")->setEnabled(false); // as a recording leaves it
    d.get<QPushButton>("cmdRegister")->hide();
    d.get("cmdFillAll")->setFocus();
    d.get<QPushButton>("cmdFillAll")->click();
    d.select(cdKey);

    const QString entry = d.keys()->currentItem()->text();
    QCOMPARE(d.caption("lblStatus"), entry);
    QCOMPARE(d.caption("txtCDKey"), cdKey.toUpper());
    QCOMPARE(d.caption("lblProductDetails"), QStringLiteral("ABC"));
    QCOMPARE(d.caption("txtApplicationID"), QStringLiteral("40"));
    QCOMPARE(d.caption("txtExpiry"),
             cdKey == "REG-8"   ? QString()
             : cdKey == "ABC-3" ? QLocale::system().toString(QDate(2027, 1, 2), QLocale::ShortFormat) +
                                      QStringLiteral(" 14:05:09")
                                : QLocale::system().toString(QDate(2027, 6, 30), QLocale::ShortFormat));
    QCOMPARE(d.edit("txtClientCode")->text(), clientCode);
    QCOMPARE(d.businessTypes()->currentText(), businessType);
    auto* registerButton = d.get<QPushButton>("cmdRegister");
    QVERIFY(registerButton->isVisible());
    QCOMPARE(registerButton->isEnabled(), registerEnabled);
    QVERIFY(d.get("Command1")->isVisible());
    QVERIFY(d.edit("txtRegCode")->isEnabled());
    QVERIFY(d.keys()->isEnabled());
    if (cdKey == QLatin1String("reg-7")) {
        QCOMPARE(d.edit("txtOrganisationName")->text(), QStringLiteral("D'Cruz & Sons"));
        QCOMPARE(d.edit("txtContactPerson")->text(), QStringLiteral("Mary O'Brien"));
        QCOMPARE(d.get<QPlainTextEdit>("txtAddress")->toPlainText(), QStringLiteral("12 Beach Road\nKochi"));
        QCOMPARE(d.edit("txtLandPhone")->text(), QStringLiteral("0484-22"));
        QCOMPARE(d.edit("txtRegCode")->text(), QStringLiteral("RG-7"));
        QCOMPARE(d.edit("txtemailID")->text(), QStringLiteral("dcruz@x.in"));
        QCOMPARE(d.edit("txtMobileNumber")->text(), QStringLiteral("98470"));
    }
    QVERIFY(d.messages.shown.isEmpty());
}

void TestRegistrationDesk::databaseTextShowsAsWritten_data()
{
    addHostileTextRows();
}

void TestRegistrationDesk::databaseTextShowsAsWritten()
{
    // A key whose CD key, product and client all hold text that looks like markup.
    QFETCH(QString, value);
    Client client = registeredClient;
    client.organisation = value;
    QList<Statement> rows = deskRows();
    rows << key(value, value, 101, 100, QDateTime(QDate(2027, 6, 30), QTime(0, 0)), &client);
    Desk d(QStringLiteral("DEALER"), 101, 100, rows);
    d.get<QPushButton>("cmdFillAll")->click();
    d.select(value);

    QVERIFY2(d.messages.shown.isEmpty(), qPrintable(d.messages.texts().join(" | ")));
    QVERIFY(d.keys()->currentItem()->text().contains(value));
    const QList<std::pair<const char*, QString>> labels = {
        {"lblProductDetails", value},
        {"txtCDKey", value.toUpper()},
        {"lblStatus", d.keys()->currentItem()->text()},
    };
    for (const auto& [name, text] : labels) {
        const QLabel* label = d.get<QLabel>(name);
        QCOMPARE(label->text(), text);
        QVERIFY2(label->textFormat() == Qt::PlainText, name);
    }
}

void TestRegistrationDesk::arrowKeysBrowseTheKeys()
{
    Desk d;
    d.get<QPushButton>("cmdFillAll")->click();
    QTRY_VERIFY(d.keys()->hasFocus());
    QTest::keyClick(d.keys(), Qt::Key_Down);
    QCOMPARE(d.keys()->currentRow(), 1);
    QCOMPARE(d.caption("lblStatus"), d.keys()->item(1)->text());
    QCOMPARE(d.caption("txtCDKey"),
             d.keys()->item(1)->text().section(QStringLiteral(" <> "), 0, 0).toUpper());
    QVERIFY(d.keys()->hasFocus()); // still browsing, still wide
    QCOMPARE(d.keys()->width(), 917);
}

void TestRegistrationDesk::selectionOfDeletedKey()
{
    Desk d;
    d.get<QPushButton>("cmdFillAll")->click();
    d.select(QStringLiteral("reg-7"));
    d.t.run(QStringLiteral("DELETE FROM tblClientDetails WHERE CDKey='ABC-1'"));
    d.select(QStringLiteral("ABC-1"));
    QCOMPARE(d.caption("lblProductDetails"), QString());
    QCOMPARE(d.caption("txtCDKey"), QString());
    QCOMPARE(d.caption("txtApplicationID"), QString());
    QVERIFY(!d.caption("txtExpiry").isEmpty());                        // kept
    QCOMPARE(d.edit("txtClientCode")->text(), QStringLiteral("CL-7")); // kept
    QVERIFY(d.get<QPushButton>("cmdRegister")->isEnabled());
    QVERIFY(d.messages.shown.isEmpty());
}

void TestRegistrationDesk::selectionWithLostConnection()
{
    for (const QString role : {QStringLiteral("DEALER"), QStringLiteral("COMPANY")}) {
        Desk d(role);
        d.get<QPushButton>("cmdFillAll")->click();
        d.select(QStringLiteral("ABC-1"));
        d.edit("txtClientCode")->setText(QStringLiteral("typed"));
        d.t.db().close();
        d.select(QStringLiteral("reg-7"));
        QCOMPARE(d.caption("txtCDKey"), QStringLiteral("REG-7"));
        QCOMPARE(d.caption("lblProductDetails"), QString());
        QCOMPARE(d.edit("txtClientCode")->text(), QStringLiteral("typed"));
        QCOMPARE(d.get<QPushButton>("cmdRegister")->isEnabled(), role == QLatin1String("COMPANY"));
        QVERIFY(d.keys()->isEnabled());
        QVERIFY(d.messages.shown.isEmpty());
    }
}

void TestRegistrationDesk::clientCodeCheck_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message"); // empty: the code is free
    QTest::newRow("free") << "ABC-1"
                          << "CL-NEW"
                          << "";
    QTest::newRow("used by another key")
        << "ABC-1"
        << "CL-7"
        << "This Client Code already used  D'Cruz & Sons  Customer Name : Mary "
           "O'Brien cant proceed ";
    QTest::newRow("the key's own code") << "reg-7"
                                        << "CL-7"
                                        << "";
    QTest::newRow("a quote") << "ABC-1"
                             << "O'Neil"
                             << "";
    QTest::newRow("blanks are looked up") << "ABC-1"
                                          << "   "
                                          << "";
}

void TestRegistrationDesk::clientCodeCheck()
{
    QFETCH(QString, selected);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    Desk d(QStringLiteral("COMPANY"));
    d.get<QPushButton>("cmdFillAll")->click();
    d.select(selected);
    d.edit("txtClientCode")->setFocus();
    d.edit("txtClientCode")->setText(typed);
    d.edit("txtOrganisationName")->setFocus();
    if (message.isEmpty()) {
        QVERIFY2(d.messages.shown.isEmpty(), qPrintable(d.messages.texts().join(" | ")));
        QCOMPARE(d.edit("txtClientCode")->text(), typed);
        return;
    }
    QCOMPARE(d.messages.texts(), QStringList{message});
    QCOMPARE(d.messages.shown.first().icon, MessageIcon::None);
    QCOMPARE(d.edit("txtClientCode")->text(), typed + selected.toUpper());
    QTRY_VERIFY(d.edit("txtClientCode")->hasFocus());
    d.edit("txtOrganisationName")->setFocus(); // the extended code is free
    QCOMPARE(d.messages.shown.size(), 1);
}

void TestRegistrationDesk::clientCodeCheckWithoutKey()
{
    Desk d;
    d.edit("txtClientCode")->setFocus();
    d.edit("txtClientCode")->setText(QStringLiteral("CL-7"));
    d.edit("txtOrganisationName")->setFocus();
    QCOMPARE(d.messages.shown.size(), 1);
    QCOMPARE(d.edit("txtClientCode")->text(), QStringLiteral("CL-7")); // nothing to append
    QTRY_VERIFY(d.edit("txtClientCode")->hasFocus());
    d.edit("txtOrganisationName")->setFocus();
    QCOMPARE(d.messages.shown.size(), 2); // refused each time until edited

    d.t.db().close();
    d.edit("txtClientCode")->setFocus();
    d.edit("txtOrganisationName")->setFocus();
    QCOMPARE(d.messages.shown.last().icon, MessageIcon::Exclamation);
    QCOMPARE(d.messages.texts().last(), QStringLiteral("The connection to the database is closed."));
    QCOMPARE(d.edit("txtClientCode")->text(), QStringLiteral("CL-7"));
}

void TestRegistrationDesk::recordingAsked()
{
    Desk d;
    d.clickProduct(QStringLiteral("ABC "));
    d.select(QStringLiteral("ABC-1"));
    d.type(typedClient);
    d.registerClient(MessageAnswer::No);
    QCOMPARE(d.messages.shown.size(), 1);
    const Message terms = d.messages.shown.first();
    QCOMPARE(
        terms.text,
        QStringLiteral(" \r\n \r\n \r\n \r\nif you agree with these terms press [YES], Press [NO] to exit "));
    QCOMPARE(terms.icon, MessageIcon::Question);
    QCOMPARE(terms.buttons, MessageButtons::YesNo);
    QVERIFY(d.column("ABC-1", "OrganisationName").isNull());
    QVERIFY(d.get<QPushButton>("cmdRegister")->isVisible());
    QVERIFY(d.edit("txtRegCode")->isEnabled());
    QCOMPARE(d.edit("txtClientCode")->text(), typedClient.code);
}

void TestRegistrationDesk::requiredFieldStopsRecording()
{
    Desk d;
    d.clickProduct(QStringLiteral("ABC "));
    d.select(QStringLiteral("ABC-1"));
    d.type(typedClient);
    d.edit("txtLandPhone")->setText(QStringLiteral("  "));
    d.businessTypes()->setCurrentIndex(-1);
    d.registerClient();
    QCOMPARE(d.messages.texts().last(), QStringLiteral("Please enter Landphone"));
    QCOMPARE(d.messages.shown.last().icon, MessageIcon::Critical);
    d.edit("txtLandPhone")->setText(QStringLiteral("0484"));
    d.registerClient();
    QCOMPARE(d.messages.texts().last(), QStringLiteral("Please enter Business Type"));
    QVERIFY(d.column("ABC-1", "OrganisationName").isNull());
    QVERIFY(d.get<QPushButton>("cmdRegister")->isVisible());
}

void TestRegistrationDesk::recording()
{
    Desk d;
    d.clickProduct(QStringLiteral("ABC "));
    d.select(QStringLiteral("ABC-1"));
    d.type(typedClient, QStringLiteral("<NONE>"));
    d.cities()->setCurrentIndex(-1);
    d.registerClient();
    QCOMPARE(d.messages.shown.size(), 1); // the terms; one changed row is not announced

    QCOMPARE(d.unpacked("ABC-1", "OrganisationName"), typedClient.organisation);
    QCOMPARE(d.column("ABC-1", "Status").toString(), QStringLiteral("WAITING FOR AUTHORISATION"));
    QCOMPARE(d.column("ABC-1", "WarningNote").toString(), QStringLiteral("Online by o'neil"));
    QCOMPARE(d.column("ABC-1", "DealerID").toInt(), 101);
    QCOMPARE(d.column("ABC-1", "DealerName").toString(), QStringLiteral("Cochin Computers"));
    QCOMPARE(d.column("ABC-1", "BusinessType").toString(), QStringLiteral("<NONE>"));
    QCOMPARE(d.column("ABC-1", "Area").toString(), QString());
    QVERIFY(!d.column("ABC-1", "ComputerName").toString().isEmpty());
    QCOMPARE(d.column("ABC-1", "InstallationDate").toDateTime(), QDateTime(serverDay, QTime(0, 0), Qt::UTC));
    QCOMPARE(d.column("ABC-1", "PurchaseDate").toDateTime(), QDateTime(serverDay, QTime(0, 0), Qt::UTC));

    // Locked until the next selection; the counts are fresh, the typed fields and the list stay.
    QVERIFY(!d.get<QPushButton>("cmdRegister")->isVisible());
    QVERIFY(!d.get("Command1")->isVisible());
    QVERIFY(!d.edit("txtRegCode")->isEnabled());
    QVERIFY(Desk::texts(d.products()).contains(QStringLiteral("ABC    (2)")));
    QCOMPARE(d.edit("txtClientCode")->text(), typedClient.code);
    QVERIFY(d.keyList().contains(d.caption("lblStatus")));

    // A second key without closing the desk.
    d.clickProduct(QStringLiteral("ABC "));
    d.select(QStringLiteral("ABC-2"));
    QVERIFY(d.edit("txtRegCode")->isEnabled());
    QVERIFY(d.get<QPushButton>("cmdRegister")->isEnabled());
    d.type({"CL-2", "Second", "B", "C", "D", "E", "F", "G", {}}, QStringLiteral("BANK"));
    d.registerClient();
    QCOMPARE(d.unpacked("ABC-2", "CustCode"), QStringLiteral("CL-2"));
    QCOMPARE(d.column("ABC-2", "Area").toString(), QStringLiteral("Alappuzha"));
    QVERIFY(Desk::texts(d.products()).contains(QStringLiteral("ABC    (1)")));
}

void TestRegistrationDesk::recordingHostileTextRoundTrip()
{
    Desk d;
    d.clickProduct(QStringLiteral("ABC "));
    d.select(QStringLiteral("ABC-3"));
    Client hostile = typedClient;
    hostile.code = QStringLiteral("x'); DROP TABLE tblClientDetails; --");
    hostile.mobile = QString(49, QLatin1Char('9'));
    hostile.regCode = QString(500, QChar(0x0D2E)); // Malayalam, at the box's limit
    d.type(hostile, QStringLiteral("LIGHT &  SOUND"));
    d.cities()->setCurrentIndex(d.cities()->findText(QStringLiteral("OTHER AREAS")));
    d.state.currentDealerName = QStringLiteral("D'Souza Traders");
    d.registerClient();
    QCOMPARE(d.messages.shown.size(), 1);
    QCOMPARE(d.column("ABC-3", "DealerName").toString(), QStringLiteral("D'Souza Traders"));
    QCOMPARE(d.column("ABC-3", "BusinessType").toString(), QStringLiteral("LIGHT &  SOUND"));
    QCOMPARE(d.unpacked("ABC-3", "address"), QStringLiteral("1 Main St\r\nCafé Road"));

    d.get<QPushButton>("Command1")->click(); // hidden, but the fields empty for the check below
    d.get<QPushButton>("cmdFillAll")->click();
    d.select(QStringLiteral("ABC-3"));
    QCOMPARE(d.edit("txtClientCode")->text(), hostile.code);
    QCOMPARE(d.edit("txtOrganisationName")->text(), hostile.organisation);
    QCOMPARE(d.edit("txtContactPerson")->text(), hostile.contact);
    QCOMPARE(d.get<QPlainTextEdit>("txtAddress")->toPlainText(), QStringLiteral("1 Main St\nCafé Road"));
    QCOMPARE(d.edit("txtRegCode")->text(), hostile.regCode);
    QCOMPARE(d.edit("txtMobileNumber")->text(), hostile.mobile);
    QCOMPARE(d.businessTypes()->currentText(), QStringLiteral("LIGHT &  SOUND"));
    QCOMPARE(d.t.scalar(QStringLiteral("SELECT count(*) FROM tblClientDetails")).toInt(), 12);
}

void TestRegistrationDesk::recordingIsRefused_data()
{
    QTest::addColumn<QString>("cdKey"); // empty: no key chosen
    QTest::addColumn<QString>("refusal");
    QTest::newRow("a dealer on a registered key")
        << "reg-7"
        << "The client was not recorded: the CD key REG-7 is already registered or no longer exists.";
}

void TestRegistrationDesk::recordingIsRefused()
{
    QFETCH(QString, cdKey);
    QFETCH(QString, refusal);
    Desk d;
    if (!cdKey.isEmpty()) {
        d.get<QPushButton>("cmdFillAll")->click();
        d.select(cdKey);
        d.get<QPushButton>("cmdRegister")->setEnabled(true); // as if the dealer got past it
    }
    d.type(typedClient);
    d.registerClient();
    QCOMPARE(d.messages.texts().last(), refusal);
    QCOMPARE(d.messages.shown.last().icon, MessageIcon::Exclamation);
    QCOMPARE(d.unpacked("reg-7", "OrganisationName"), QStringLiteral("D'Cruz & Sons"));
    QCOMPARE(
        d.t.scalar(QStringLiteral("SELECT count(*) FROM tblClientDetails WHERE OrganisationName IS NULL"))
            .toInt(),
        10);
    QVERIFY(Desk::texts(d.products()).contains(QStringLiteral("ABC    (3)"))); // reloaded
}

void TestRegistrationDesk::registerWithoutKeyAsksForOne_data()
{
    QTest::addColumn<QString>("selected"); // empty: none; a key that is deleted before it is selected
    QTest::newRow("no key selected yet") << "";
    QTest::newRow("the selected key no longer exists") << "ABC-2";
}

void TestRegistrationDesk::registerWithoutKeyAsksForOne()
{
    QFETCH(QString, selected);
    Desk d;
    if (!selected.isEmpty()) {
        d.clickProduct(QStringLiteral("ABC "));
        d.t.run(QStringLiteral("DELETE FROM tblClientDetails WHERE CDKey=?"), {selected});
        d.select(selected);
    }
    QCOMPARE(d.caption("txtCDKey"), QString());
    d.type(typedClient);
    const QStringList statementsBefore = d.loggedStatements();

    d.registerClient();

    QCOMPARE(d.messages.texts(), QStringList{QStringLiteral("Please select a CD key from the list first.")});
    QCOMPARE(d.messages.shown.first().icon, MessageIcon::Exclamation);
    QCOMPARE(d.messages.shown.first().buttons, MessageButtons::Ok);
    QCOMPARE(d.loggedStatements(), statementsBefore); // nothing sent
    auto* registerButton = d.get<QPushButton>("cmdRegister");
    QVERIFY(registerButton->isVisible() && registerButton->isEnabled());
    QVERIFY(d.get("Command1")->isVisible() && d.get("Command1")->isEnabled());
    QVERIFY(d.edit("txtRegCode")->isEnabled());
    QCOMPARE(d.edit("txtClientCode")->text(), typedClient.code);
    QCOMPARE(d.edit("txtRegCode")->text(), typedClient.regCode);
    QCOMPARE(d.get<QPlainTextEdit>("txtAddress")->toPlainText(), QString(typedClient.address).replace("\r\n", "\n"));
    QCOMPARE(d.businessTypes()->currentText(), QStringLiteral("BANK"));
}

void TestRegistrationDesk::companyOverwrites()
{
    Desk d(QStringLiteral("COMPANY"), 105, 100);
    d.get<QPushButton>("cmdFillAll")->click(); // dealer 105 has none: select from the distribution
    d.clickProduct(QStringLiteral("ABC "));
    d.search(QString());
    QVERIFY(!d.keyList().isEmpty());
    d.state.currentDealerId = 101;
    d.get<QPushButton>("cmdFillAll")->click();
    d.select(QStringLiteral("reg-7"));
    QVERIFY(d.get<QPushButton>("cmdRegister")->isEnabled());
    d.edit("txtOrganisationName")->setText(QStringLiteral("D'Cruz & Sons Ltd"));
    d.state.currentDealerId = 105;
    d.state.serverDate = QDate(2026, 12, 24);
    d.registerClient();
    QCOMPARE(d.messages.shown.size(), 1);
    QCOMPARE(d.unpacked("reg-7", "OrganisationName"), QStringLiteral("D'Cruz & Sons Ltd"));
    QCOMPARE(d.unpacked("reg-7", "CustCode"), QStringLiteral("CL-7")); // its own code, not extended
    QCOMPARE(d.column("reg-7", "DealerID").toInt(), 105);
    QCOMPARE(d.column("reg-7", "InstallationDate").toDate(), QDate(2026, 12, 24));
}

void TestRegistrationDesk::characterAtTheLimitStaysWhole_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("room"); // free places left when the emoji is typed; it takes two
    const std::tuple<const char*, const char*, int> boxes[] = {
        {"txtClientCode", "CustCode", 500},     {"txtOrganisationName", "OrganisationName", 500},
        {"txtContactPerson", "CustName", 500},  {"txtAddress", "address", 500},
        {"txtLandPhone", "Phone", 500},         {"txtRegCode", "RegCode", 500},
        {"txtemailID", "emailID", 500},         {"txtMobileNumber", "MobileNo", 49},
    };
    for (const auto& [box, column, limit] : boxes) {
        QTest::addRow("%s, fits whole", box) << box << column << limit << 2;
        QTest::addRow("%s, one place short", box) << box << column << limit << 1;
    }
}

void TestRegistrationDesk::characterAtTheLimitStaysWhole()
{
    QFETCH(QString, box);
    QFETCH(QString, column);
    QFETCH(int, limit);
    QFETCH(int, room);
    const QString emoji = QString::fromUtf8("😀");
    const QString filler(limit - room, QLatin1Char('x'));
    const QString expected = room >= emoji.size() ? filler + emoji : filler; // never half a character
    Desk d;
    d.clickProduct(QStringLiteral("ABC "));
    d.select(QStringLiteral("ABC-1"));
    d.type(typedClient);
    QWidget* target = d.get(qPrintable(box));
    const auto shown = [&] {
        if (auto* lines = qobject_cast<QPlainTextEdit*>(target))
            return lines->toPlainText();
        return static_cast<QLineEdit*>(target)->text();
    };
    if (auto* lines = qobject_cast<QPlainTextEdit*>(target)) {
        lines->setPlainText(filler);
        lines->moveCursor(QTextCursor::End);
    } else {
        static_cast<QLineEdit*>(target)->setText(filler);
    }

    QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, emoji, Qt::NoModifier); // one key, one character
    QCOMPARE(shown(), expected);

    d.registerClient();
    QCOMPARE(d.unpacked("ABC-1", qPrintable(column)), expected);
    d.select(QStringLiteral("ABC-2"));
    d.select(QStringLiteral("ABC-1")); // shown again from the row
    QCOMPARE(shown(), expected);
}

void TestRegistrationDesk::recordingFailureKeepsTheForm()
{
    Desk d;
    d.clickProduct(QStringLiteral("ABC "));
    d.select(QStringLiteral("ABC-1"));
    d.type(typedClient);
    d.t.db().close(); // the connection is lost
    d.registerClient();
    QCOMPARE(d.messages.texts().mid(1),
             QStringList({"The client was not recorded.\nThe connection to the database is closed.",
                          "Connection Resumed. Please press Register again."}));
    QCOMPARE(d.messages.shown.at(1).icon, MessageIcon::Exclamation);
    auto* registerButton = d.get<QPushButton>("cmdRegister");
    QVERIFY(registerButton->isVisible() && registerButton->isEnabled());
    QVERIFY(d.get("Command1")->isVisible());
    QVERIFY(d.edit("txtRegCode")->isEnabled());
    QCOMPARE(d.edit("txtOrganisationName")->text(), typedClient.organisation);
    QCOMPARE(d.businessTypes()->currentText(), QStringLiteral("BANK"));
    QVERIFY(d.column("ABC-1", "OrganisationName").isNull());

    d.registerClient(); // once more, nothing typed again
    QCOMPARE(d.unpacked("ABC-1", "OrganisationName"), typedClient.organisation);
}

void TestRegistrationDesk::twoCopiesRaceForOneKey()
{
    Desk first;
    // A second copy of the program on the same database file.
    ConnectionSettings settings;
    settings.embeddedPath = first.t.path();
    Database otherConnection(settings);
    QString error;
    QVERIFY2(otherConnection.open(&error), qPrintable(error));
    LoginState otherState = first.state;
    ScriptedMessages otherMessages;
    Session otherSession{otherConnection, otherState, otherMessages, TestDatabase::packing()};
    frmregnOnline second(otherSession);

    for (frmregnOnline* desk : {first.window.get(), &second}) {
        auto* products = desk->findChild<QListWidget*>(QStringLiteral("lstProducts"));
        products->setCurrentRow(2);
        auto* keys = desk->findChild<QListWidget*>(QStringLiteral("lstAllotedCDKeys"));
        keys->setCurrentRow(0); // both see ABC-1 free
    }
    first.type(typedClient);
    first.registerClient();

    const auto edit = [&second](const char* name) {
        return second.findChild<QLineEdit*>(QLatin1String(name));
    };
    for (const char* name : {"txtClientCode", "txtOrganisationName", "txtContactPerson", "txtLandPhone",
                             "txtRegCode", "txtemailID", "txtMobileNumber"})
        edit(name)->setText(QStringLiteral("other"));
    second.findChild<QPlainTextEdit*>(QStringLiteral("txtAddress"))->setPlainText(QStringLiteral("other"));
    second.findChild<QComboBox*>(QStringLiteral("cboBusinessType"))->setCurrentIndex(0);
    otherMessages.answerNext(MessageAnswer::Yes);
    second.findChild<QPushButton*>(QStringLiteral("cmdRegister"))->click();

    QCOMPARE(first.messages.shown.size(), 1); // the terms only
    QCOMPARE(otherMessages.texts().last(),
             QStringLiteral(
                 "The client was not recorded: the CD key ABC-1 is already registered or no longer exists."));
    QCOMPARE(first.unpacked("ABC-1", "OrganisationName"), typedClient.organisation);
}

void TestRegistrationDesk::recordingWhileAnotherCopyWrites()
{
    Desk d;
    d.clickProduct(QStringLiteral("ABC "));
    d.select(QStringLiteral("ABC-1"));
    d.type(typedClient);
    // Another copy records the same key and has not committed yet.
    ConnectionSettings settings;
    settings.embeddedPath = d.t.path();
    Database other(settings);
    QString error;
    QVERIFY2(other.open(&error), qPrintable(error));
    QVERIFY(other.beginTransaction());
    const ExecOutcome theirs = other.execute(
        {QStringLiteral("UPDATE tblClientDetails SET OrganisationName='theirs' WHERE CDKey='ABC-1'"), {}});
    QCOMPARE(theirs.value(), 1);

    d.t.db().setEmbeddedBusyTimeout(200);
    d.registerClient(); // the file is locked: reported, nothing written, the form kept
    QCOMPARE(d.messages.shown.size(), 2);
    QCOMPARE(d.messages.shown.at(1).icon, MessageIcon::Exclamation);
    QVERIFY(d.get<QPushButton>("cmdRegister")->isEnabled());
    QCOMPARE(d.edit("txtClientCode")->text(), typedClient.code);

    QVERIFY(other.commit());
    d.registerClient(); // pressed again: the other copy won
    QCOMPARE(d.messages.texts().last(),
             QStringLiteral(
                 "The client was not recorded: the CD key ABC-1 is already registered or no longer exists."));
    QCOMPARE(d.column("ABC-1", "OrganisationName").toString(), QStringLiteral("theirs"));
}

void TestRegistrationDesk::recordingFailureSaysWhatDidNotHappen_data()
{
    RefusedChange::addRows();
}

void TestRegistrationDesk::recordingFailureSaysWhatDidNotHappen()
{
    QFETCH(QString, failure);
    QFETCH(QString, reason);
    QFETCH(QString, whatToDo);
    Desk d;
    d.clickProduct(QStringLiteral("ABC "));
    d.select(QStringLiteral("ABC-1"));
    d.type(typedClient);
    const QString longAddress(500, QLatin1Char('a')); // the row must grow by pages
    d.get<QPlainTextEdit>("txtAddress")->setPlainText(longAddress);
    for (const char* name : {"txtContactPerson", "txtLandPhone", "txtRegCode", "txtemailID"})
        d.edit(name)->setText(QString(500, QLatin1Char('b')));

    {
        const RefusedChange refusing(d.t, failure);
        d.registerClient();
    }

    QCOMPARE(d.messages.shown.size(), 2); // the terms, then the failure
    const Message shown = d.messages.shown.at(1);
    QVERIFY2(shown.text.startsWith(QLatin1String("The client was not recorded.\n")), qPrintable(shown.text));
    QVERIFY2(shown.text.contains(reason), qPrintable(shown.text));
    if (!whatToDo.isEmpty())
        QVERIFY2(shown.text.endsWith(QLatin1Char('\n') + whatToDo), qPrintable(shown.text));
    QCOMPARE(shown.icon, MessageIcon::Exclamation);
    QCOMPARE(shown.buttons, MessageButtons::Ok);
    QCOMPARE(d.edit("txtOrganisationName")->text(), typedClient.organisation);
    QCOMPARE(d.get<QPlainTextEdit>("txtAddress")->toPlainText(), longAddress);
    QVERIFY(d.get<QPushButton>("cmdRegister")->isVisible() && d.get<QPushButton>("cmdRegister")->isEnabled());
    QVERIFY(d.column("ABC-1", "OrganisationName").isNull());
}

void TestRegistrationDesk::clearEmptiesTheClient()
{
    Desk d;
    d.get<QPushButton>("cmdFillAll")->click();
    d.select(QStringLiteral("reg-7"));
    d.cities()->setCurrentIndex(4);
    d.get<QPushButton>("Command1")->click();
    for (const char* name : {"txtClientCode", "txtOrganisationName", "txtContactPerson", "txtLandPhone",
                             "txtRegCode", "txtemailID", "txtMobileNumber"})
        QCOMPARE(d.edit(name)->text(), QString());
    QCOMPARE(d.get<QPlainTextEdit>("txtAddress")->toPlainText(), QString());
    QCOMPARE(d.businessTypes()->currentIndex(), -1);
    QCOMPARE(d.cities()->currentIndex(), 4);
    QCOMPARE(d.caption("txtCDKey"), QStringLiteral("REG-7"));
}

void TestRegistrationDesk::leavingWithUnrecordedTyping_data()
{
    QTest::addColumn<QString>("before"); // what the dealer did before leaving
    QTest::addColumn<QString>("way");    // "Escape" or the Close button
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("answerYes");
    QTest::addColumn<bool>("closes");
    QTest::newRow("nothing typed") << "nothing"
                                   << "Escape" << false << false << true;
    QTest::newRow("a free key, nothing typed") << "select ABC-1"
                                               << "Escape" << false << false << true;
    QTest::newRow("half-typed, stays") << "type"
                                       << "Escape" << true << false << false;
    QTest::newRow("half-typed, leaves anyway") << "type"
                                               << "Escape" << true << true << true;
    QTest::newRow("only a business type chosen") << "business type"
                                                 << "Escape" << true << false << false;
    QTest::newRow("a registered client as shown") << "select reg-7"
                                                  << "Escape" << false << false << true;
    QTest::newRow("a registered client edited") << "edit reg-7"
                                                << "Escape" << true << false << false;
    QTest::newRow("typed, then cleared") << "clear"
                                         << "Escape" << false << false << true;
    QTest::newRow("right after a recording") << "record"
                                             << "Escape" << false << false << true;
    QTest::newRow("half-typed, Close button") << "type"
                                              << "Close" << false << false << true;
}

void TestRegistrationDesk::leavingWithUnrecordedTyping()
{
    QFETCH(QString, before);
    QFETCH(QString, way);
    QFETCH(bool, asked);
    QFETCH(bool, answerYes);
    QFETCH(bool, closes);
    Desk d(QStringLiteral("COMPANY")); // may edit a registered client
    d.clickProduct(QStringLiteral("<ALL CDKEYS>"));
    QLineEdit* contact = d.edit("txtContactPerson");
    if (before.startsWith(QLatin1String("select ")) || before == QLatin1String("edit reg-7")) {
        d.get<QPushButton>("cmdFillAll")->click();
        d.select(before.section(QLatin1Char(' '), 1));
    }
    if (before == QLatin1String("type") || before == QLatin1String("clear") || before == QLatin1String("edit reg-7")) {
        if (before != QLatin1String("edit reg-7"))
            d.select(QStringLiteral("ABC-1"));
        contact->setFocus();
        QTest::keyClicks(contact, QStringLiteral("Jos"));
    }
    if (before == QLatin1String("business type"))
        d.businessTypes()->setCurrentIndex(2);
    if (before == QLatin1String("clear"))
        d.get<QPushButton>("Command1")->click();
    if (before == QLatin1String("record")) {
        d.select(QStringLiteral("ABC-1"));
        d.type(typedClient);
        d.registerClient();
        QVERIFY(!d.column("ABC-1", "OrganisationName").isNull());
        d.messages.shown.clear();
    }
    const QString contactBefore = contact->text();

    d.messages.answerNext(answerYes ? MessageAnswer::Yes : MessageAnswer::No);
    if (way == QLatin1String("Escape")) {
        contact->setFocus();
        QTest::keyClick(contact, Qt::Key_Escape);
    } else {
        d.get<QPushButton>("Command2")->click();
    }

    if (asked) {
        QCOMPARE(d.messages.texts(), QStringList{QStringLiteral("The client's details you typed are not recorded. "
                                                                "Close the registration window anyway?")});
        QCOMPARE(d.messages.shown.first().icon, MessageIcon::Question);
        QCOMPARE(d.messages.shown.first().buttons, MessageButtons::YesNo);
        QCOMPARE(d.messages.shown.first().parent, d.window.get());
    } else {
        QVERIFY2(d.messages.shown.isEmpty(), qPrintable(d.messages.texts().join(" | ")));
    }
    QCOMPARE(d.window->isVisible(), !closes);
    if (!closes) {
        QCOMPARE(contact->text(), contactBefore);
        QCOMPARE(d.window->result(), 0);
    } else {
        QCOMPARE(d.window->result(), int(QDialog::Rejected));
    }
}

void TestRegistrationDesk::freeKeyListsReadTheirIndex_data()
{
    QTest::addColumn<Statement>("statement");
    QTest::addColumn<QString>("index");
    using namespace DeskStatements;
    const QString byDealer = QStringLiteral("IX_tblClientDetails_FreeByDealer");
    const QString byDistributor = QStringLiteral("IX_tblClientDetails_FreeByDistributor");
    QTest::newRow("dealer's counts") << productCounts(StockScope::Dealer, 101) << byDealer;
    QTest::newRow("distribution's counts") << productCounts(StockScope::Distributor, 100) << byDistributor;
    QTest::newRow("a product's keys")
        << freeKeysOfProduct(StockScope::Dealer, 101, QStringLiteral("Billing")) << byDealer;
    QTest::newRow("all free keys") << freeKeysOfProduct(StockScope::Distributor, 100, std::nullopt)
                                   << byDistributor;
}

void TestRegistrationDesk::freeKeyListsReadTheirIndex()
{
    QFETCH(Statement, statement);
    QFETCH(QString, index);
    // The demo database as the program fills it, statistics included.
    TestDatabase t(DemoData::statements(TestDatabase::packing(), serverDay));
    const QueryOutcome plan =
        t.db().query({QStringLiteral("EXPLAIN QUERY PLAN ") + statement.text, statement.values});
    QVERIFY2(plan.ok(), qPrintable(plan.error().text));
    QStringList steps;
    for (int r = 0; r < plan.value().rowCount(); ++r)
        steps << plan.value().value(r, QStringLiteral("detail")).toString();
    QVERIFY2(steps.join(QLatin1Char(' ')).contains(index), qPrintable(steps.join(QStringLiteral(" | "))));
}

void TestRegistrationDesk::openedFromTheMainWindow()
{
    TestDatabase t(deskRows());
    LoginState state;
    state.currentDealerId = 101;
    state.currentDealerName = QStringLiteral("Cochin Computers");
    state.currentRole = QStringLiteral("DEALER");
    ScriptedMessages messages;
    Session session{t.db(), state, messages, TestDatabase::packing(), programWorkWindows()};
    FrmMain main(session);
    main.load();
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    auto* opener = main.findChild<ClickableLabel*>(QStringLiteral("cmdRegistration"));
    bool seen = false;
    whenModalShows([&](QWidget* desk) {
        seen = true;
        QCOMPARE(desk->objectName(), QStringLiteral("frmregnOnline"));
        QCOMPARE(desk->windowTitle(), QStringLiteral("Temporary Online Registration"));
        QVERIFY(!opener->isEnabled());
        QVERIFY(!QGuiApplication::overrideCursor());
        QCOMPARE(desk->frameGeometry().topLeft(), main.frameGeometry().topLeft() + QPoint(0, 51));
        QCOMPARE(desk->size(), QSize(950, 547));
        QCOMPARE(desk->findChild<QListWidget*>(QStringLiteral("lstProducts"))->count(), 5); // set up
    });
    QTest::mouseClick(opener, Qt::LeftButton);
    QVERIFY(seen);
    QVERIFY(opener->isEnabled());
    QVERIFY(messages.shown.isEmpty());
    // A recording in the desk may have joined the registrations counted under the grid.
    QVERIFY(main.findChild<ClickableLabel*>(QStringLiteral("lblQueue"))->text().startsWith(
        QStringLiteral("Registrations of the last 30 days: ")));
}

void TestRegistrationDesk::textTheServerCannotStoreIsNotSent_data()
{
    QTest::addColumn<QString>("action"); // "Register", "leave" (the client code box) or "search"
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message"); // the first one after the terms

    const QString closed = QStringLiteral("The connection to the database is closed.");
    const auto refusal = [](const char* caption, const char* character) {
        return QStringLiteral("The %1 cannot be sent to the database server: its character \"%2\" is not in "
                              "the server's code page (Windows-1252). Please remove or replace it.")
            .arg(QLatin1String(caption), QString::fromUtf8(character));
    };
    const QString malayalam = QString::fromUtf8("കൊച്ചി");
    QTest::newRow("client code") << "Register"
                                 << "txtClientCode" << malayalam << refusal("Unique ClientCode", "ക");
    QTest::newRow("organisation name")
        << "Register"
        << "txtOrganisationName" << QString::fromUtf8("Sons 😀") << refusal("Organisation Name", "😀");
    QTest::newRow("contact person") << "Register"
                                    << "txtContactPerson" << malayalam << refusal("Contact Person", "ക");
    QTest::newRow("address") << "Register"
                             << "txtAddress" << QString::fromUtf8("1 Road\n😀") << refusal("Address With PinCode", "😀");
    QTest::newRow("land phone") << "Register"
                                << "txtLandPhone" << malayalam << refusal("LandPhone", "ക");
    QTest::newRow("reg code") << "Register"
                              << "txtRegCode" << malayalam << refusal("Regn Code", "ക");
    QTest::newRow("e-mail") << "Register"
                            << "txtemailID" << QString::fromUtf8("a😀@x.in") << refusal("EmailID", "😀");
    QTest::newRow("mobile number") << "Register"
                                   << "txtMobileNumber" << malayalam << refusal("Mobile Number", "ക");
    QTest::newRow("Windows-1252 is recorded") << "Register"
                                              << "txtOrganisationName" << QString::fromUtf8("Café é€") << closed;
    QTest::newRow("client code on leaving its box")
        << "leave"
        << "txtClientCode" << QString::fromUtf8("CL-😀") << refusal("Unique ClientCode", "😀");
    QTest::newRow("Windows-1252 client code is looked up") << "leave"
                                                           << "txtClientCode" << QString::fromUtf8("CL-é€") << closed;
    QTest::newRow("CD key search") << "search"
                                   << "txtSearchCDKey" << malayalam << refusal("Search Cdkey", "ക");
    QTest::newRow("Windows-1252 CD key is searched") << "search"
                                                     << "txtSearchCDKey" << QString::fromUtf8("é€") << closed;
}

void TestRegistrationDesk::textTheServerCannotStoreIsNotSent()
{
    QFETCH(QString, action);
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(QString, message);
    Database db(TestDatabase::unreachableServer()); // never opened
    LoginState state;
    state.currentDealerId = 101;
    state.currentRole = QStringLiteral("DEALER");
    ScriptedMessages messages;
    Session session{db, state, messages, TestDatabase::packing()};
    frmregnOnline window(session); // its lists stay empty
    window.findChild<QLabel*>(QStringLiteral("txtCDKey"))->setText(QStringLiteral("ABC-1")); // as if selected
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    messages.shown.clear();

    const auto edit = [&](const char* name) { return window.findChild<QLineEdit*>(QLatin1String(name)); };
    for (const char* name : {"txtClientCode", "txtOrganisationName", "txtContactPerson", "txtLandPhone",
                             "txtRegCode", "txtemailID", "txtMobileNumber"})
        edit(name)->setText(QString::fromUtf8("é€ ") + QLatin1String(name));
    auto* address = window.findChild<QPlainTextEdit*>(QStringLiteral("txtAddress"));
    address->setPlainText(box == QLatin1String("txtAddress") ? text : QString::fromUtf8("Café Road"));
    auto* businessTypes = window.findChild<QComboBox*>(QStringLiteral("cboBusinessType"));
    businessTypes->addItem(QStringLiteral("BANK")); // the set-up stopped at its first failing query
    businessTypes->setCurrentIndex(0);
    if (box != QLatin1String("txtAddress"))
        edit(qPrintable(box))->setText(text);
    auto* registerButton = window.findChild<QPushButton*>(QStringLiteral("cmdRegister"));
    auto* clear = window.findChild<QPushButton*>(QStringLiteral("Command1"));
    const QList<bool> buttonsBefore = {registerButton->isVisible(), registerButton->isEnabled(),
                                       clear->isVisible()};

    if (action == QLatin1String("Register")) {
        messages.answerNext(MessageAnswer::Yes);
        registerButton->click();
        QCOMPARE(messages.shown.value(0).icon, MessageIcon::Question); // the terms
        messages.shown.removeFirst();
    } else if (action == QLatin1String("leave")) {
        edit("txtClientCode")->setFocus();
        edit("txtOrganisationName")->setFocus();
    } else {
        QTest::keyClick(edit("txtSearchCDKey"), Qt::Key_Return);
    }

    QVERIFY(!messages.shown.isEmpty());
    const Message shown = messages.shown.first();
    if (message.startsWith(QLatin1String("The connection"))) { // sent: the server's address comes first
        QVERIFY2(shown.text.endsWith(message), qPrintable(shown.text));
        return;
    }
    QCOMPARE(shown.text, message);
    QCOMPARE(shown.icon, MessageIcon::Exclamation);
    QCOMPARE(shown.parent, &window);
    QCOMPARE(messages.shown.size(), 1);
    QCOMPARE(box == QLatin1String("txtAddress") ? address->toPlainText() : edit(qPrintable(box))->text(), text);
    QCOMPARE(QList<bool>({registerButton->isVisible(), registerButton->isEnabled(), clear->isVisible()}),
             buttonsBefore);
    QVERIFY(window.isVisible() && window.isEnabled());
}


void TestRegistrationDesk::lowStockMarks_data()
{
    QTest::addColumn<int>("threshold");
    QTest::addColumn<QStringList>("marked"); // "entry: tooltip"

    // Dealer 101 has 3 free keys of ABC, 1 of ABC PLUS and 1 of O'Neil Suite; the nameless group counts 0.
    QTest::newRow("default 5: every named product") << 5
        << QStringList{"ABC    (3): 3 keys left", "ABC PLUS    (1): 1 key left", "O'Neil Suite    (1): 1 key left"};
    QTest::newRow("at most 1") << 1
        << QStringList{"ABC PLUS    (1): 1 key left", "O'Neil Suite    (1): 1 key left"};
    QTest::newRow("exactly at the threshold") << 3
        << QStringList{"ABC    (3): 3 keys left", "ABC PLUS    (1): 1 key left", "O'Neil Suite    (1): 1 key left"};
    QTest::newRow("0 turns the marks off") << 0 << QStringList{};
}

void TestRegistrationDesk::lowStockMarks()
{
    QFETCH(int, threshold);
    QFETCH(QStringList, marked);

    Desk d;
    const QStringList unmarkedTexts = Desk::texts(d.products());
    d.session.lowStockKeys = threshold;
    d.window->setUp();

    QStringList found;
    for (int i = 0; i < d.products()->count(); ++i) {
        const QListWidgetItem* item = d.products()->item(i);
        const bool hasMark = !item->icon().isNull();
        QCOMPARE(!item->toolTip().isEmpty(), hasMark);
        QCOMPARE(item->background().style() != Qt::NoBrush, hasMark);
        if (hasMark)
            found << item->text() + QStringLiteral(": ") + item->toolTip();
    }
    QCOMPARE(found, marked);
    QCOMPARE(Desk::texts(d.products()), unmarkedTexts); // the entries' texts stay as they are
    QCOMPARE(unmarkedTexts.value(0), QStringLiteral("<ALL CDKEYS>"));
}

void TestRegistrationDesk::receiptOfTheRecording_data()
{
    QTest::addColumn<QString>("loginRole");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("recordedBy");
    QTest::addColumn<QString>("cdKey");

    QTest::newRow("dealer") << QStringLiteral("DEALER") << true << QStringLiteral("o'neil") << QStringLiteral("ABC-1");
    QTest::newRow("head office acting for the dealer")
        << QStringLiteral("COMPANY") << true << QStringLiteral("o'neil of head office, acting for Cochin Computers")
        << QStringLiteral("ABC-1");
    QTest::newRow("no program opens it") << QStringLiteral("DEALER") << false << QStringLiteral("o'neil")
                                         << QStringLiteral("ABC-1");
    QTest::newRow("a key without expiry date") << QStringLiteral("DEALER") << true << QStringLiteral("o'neil")
                                               << QStringLiteral("ABC-2");
}

void TestRegistrationDesk::receiptOfTheRecording()
{
    QFETCH(QString, loginRole);
    QFETCH(bool, opens);
    QFETCH(QString, recordedBy);
    QFETCH(QString, cdKey);

    Desk d;
    d.state.loginRole = loginRole;
    d.receiptOpens = opens;
    auto* receipt = d.get<QPushButton>("cmdReceipt");
    QVERIFY(!receipt->isVisible());
    d.clickProduct(QStringLiteral("ABC "));
    d.select(cdKey);
    const QString expiry = d.caption("txtExpiry").isEmpty() ? QStringLiteral("Expired") : d.caption("txtExpiry");
    d.type(typedClient);
    d.cities()->setCurrentIndex(d.cities()->findText(QStringLiteral("Kottayam")));
    d.registerClient();
    QVERIFY(receipt->isVisible()); // beside Close, where Clear was

    const qsizetype statementsBefore = d.loggedStatements().size();
    receipt->menu()->findChild<QAction*>(QStringLiteral("actReceiptPdf"))->trigger();
    QCOMPARE(d.loggedStatements().size(), statementsBefore); // made from what the desk holds
    const QString path = QDir(d.receiptDir.filePath(QStringLiteral("Documents")))
                             .filePath(QStringLiteral("Receipt %1 %2.pdf")
                                           .arg(cdKey, QDate::currentDate().toString(Qt::ISODate)));
    QCOMPARE(d.openedReceipts, QStringList{path});
    QVERIFY(QFile::exists(path));
    if (opens) {
        QCOMPARE(d.messages.shown.size(), 1); // the terms only
    } else {
        QCOMPARE(d.messages.shown.size(), 2);
        QVERIFY(d.messages.shown.last().text.contains(QDir::toNativeSeparators(path)));
    }

    if (runningUnderWine())
        QSKIP(receiptTextUnreadableUnderWine);
    const HostProgram::Result pdftotext =
        HostProgram::run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")}, 30000);
    QVERIFY2(pdftotext.succeeded(), qPrintable(pdftotext.problem));
    const QString text = QString::fromUtf8(pdftotext.output).simplified();
    for (const QString& expected :
         {QStringLiteral("Cochin Computers"), cdKey, QStringLiteral("Expiry date ") + expiry, QStringLiteral("CL-NEW"),
          QStringLiteral("O'Neil and Sons (Main) 100% _x_ --"), QStringLiteral("1 Main St Café Road"),
          QStringLiteral("0484-2"), QStringLiteral("98470 12345"), QStringLiteral("o'neil@x.in"),
          QStringLiteral("BANK"), QStringLiteral("Kottayam"), QStringLiteral("waiting for authorisation"),
          recordedBy})
        QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral(" not in: ") + text));

    receipt->menu()->findChild<QAction*>(QStringLiteral("actReceiptPrint"))->trigger();
    QCOMPARE(d.printedReceipts.size(), 1);
    QCOMPARE(d.printedReceipts[0].productName, QStringLiteral("ABC"));
    QCOMPARE(d.printedReceipts[0].expiry, expiry);
    QCOMPARE(d.printedReceipts[0].recordedBy, recordedBy);

    d.clickProduct(QStringLiteral("ABC "));
    d.select(QStringLiteral("ABC-3"));
    QVERIFY(!receipt->isVisible()); // until the next selection
}

void TestRegistrationDesk::noReceiptWhenNothingWasRecorded()
{
    Desk d;
    d.clickProduct(QStringLiteral("ABC "));
    d.select(QStringLiteral("ABC-1"));
    d.type(typedClient);
    d.t.run(QStringLiteral("UPDATE tblClientDetails SET OrganisationName = 'Taken' WHERE CDKey = 'ABC-1'"));
    d.registerClient();
    QCOMPARE(d.messages.shown.size(), 2); // the terms, then "not recorded"
    QVERIFY(!d.get<QPushButton>("cmdReceipt")->isVisible());
}

QTEST_MAIN(TestRegistrationDesk)
#include "TestRegistrationDesk.moc"
