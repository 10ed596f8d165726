/*
 * Drives the login window through its own boxes and buttons and checks the message boxes, the
 * login state, the main window and the SQL statements that result. Tests that need stored rows
 * build a LoginFixture: its constructor fills a small local database, login() types and clicks OK,
 * and the outcome is read from the LoginState shared through the session. Two tests use a server
 * that cannot be reached, to see what happens before and at the connection. Scripted answers and
 * handlers for modal windows must be set before login(), because the click returns only when the
 * login has run to its end.
 */
#include "ScriptedMessages.h"
#include "TestDatabase.h"
#include "WhenModalShows.h"
#include "binding/ResultGrid.h"
#include "binding/Session.h"
#include "shell/FrmMain.h"
#include "shell/LoginStatements.h"
#include "shell/frmLogin.h"
#include "store/embedded/DemoData.h"
#include "store/LoginState.h"
#include "store/StatementLog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// A fixed server clock, one second before midnight. The tests expect this date in the caption and
// in the state, so a date taken from the clock of the test machine would fail them.
const QDateTime serverNow(QDate(2026, 2, 27), QTime(23, 59, 59));

// A login window over its own small database, with scripted message boxes.
struct LoginFixture
{
    // The initialisers run in the order of the members below. The rows pass through the log on
    // their way into the database, so they stand first in the log file. 107 is the version number
    // of the program under test, which the login compares with the stored one.
    explicit LoginFixture(const QList<Statement>& rows)
        : log(logDir.filePath(QStringLiteral("statements.log"))),
          t(rows, &log), session{t.db(), state, messages, TestDatabase::packing()}, window(session, 107)
    {
        // Must be set before the first login, which asks the database for its date.
        t.now = serverNow;
        window.show();
    }

    // Works on the real widgets, found by their object names. click() runs the connected slots
    // before it returns, so the caller can check messages, state and main window on the next line.
    // For the same reason a dialog opened by the login holds this call until it is closed.
    void login(const QString& name, const QString& password)
    {
        window.findChild<QLineEdit*>(QStringLiteral("txtUserName"))->setText(name);
        window.findChild<QLineEdit*>(QStringLiteral("txtPassword"))->setText(password);
        window.findChild<QPushButton*>(QStringLiteral("cmdOK"))->click();
    }

    // Reads the log file back, one statement for each line that is not empty, oldest first. The
    // statement begins at the fifth tab-separated field: section(tab, 4) turns "a, b, c, d, Select
    // x" (tabs for commas) into "Select x" and keeps tabs inside the statement.
    QStringList loggedStatements()
    {
        QFile file(log.path());
        file.open(QIODevice::ReadOnly | QIODevice::Text);
        QStringList statements;
        for (const QString& line :
             QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            statements << line.section(QLatin1Char('\t'), 4);
        return statements;
    }

    // To be called only after an accepted login: before that mainWindow() is null. The result is
    // null if no widget has that name, and the callers do not check it.
    QWidget* mainControl(const char* name)
    {
        return window.mainWindow()->findChild<QWidget*>(QLatin1String(name));
    }

    // The order of these members matters: the log needs its directory, the database its log, and
    // the session the database, the state and the messages. They are destroyed in reverse, so the
    // window goes first and the directory with the log file last.
    QTemporaryDir logDir;
    StatementLog log;
    TestDatabase t;
    LoginState state;
    ScriptedMessages messages;
    Session session;
    frmLogin window;
};

// One user with dealer 101 under distributor 100. The name in tblUser and the name in tblDealer
// differ by "Ltd", so a test can tell which of the two was used. Its size, two statements, is also
// what the log test skips.
const QList<Statement> oneDealer = {
    TestDatabase::user(QStringLiteral("dealer1"), QStringLiteral("pw1"), 101, 100, QStringLiteral("DEALER"),
                       QStringLiteral("Cochin Computers")),
    TestDatabase::dealer(101, QStringLiteral("Cochin Computers Ltd")),
};

// The same text answers an unknown name and a wrong password, so the message does not tell which
// of the two was wrong.
const QString invalidPassword = QStringLiteral("Invalid Password, try again!");

// A SQL Server where nothing listens: a login that gets past its checks fails to connect.
ConnectionSettings unreachableServer()
{
    ConnectionSettings server = TestDatabase::unreachableServer();
    server.catalog = QStringLiteral("PELLMARKONLINE");
    server.login = QStringLiteral("sa");
    // A marker text: unreachableServerKeepsWindowUsable searches the error message for it, to
    // prove that the connection's password is not shown to the user.
    server.password = QStringLiteral("not-shown");
    return server;
}

} // namespace

// QTest runs the private slots in the order of declaration. A slot named like a test with _data at
// its end is not a test itself: it fills the table whose rows the test then fetches by column
// name, so the names in addColumn and QFETCH must agree.
class TestLogin : public QObject
{
    Q_OBJECT
private slots:
    void statementTexts();
    void appVersionNumber();
    void versionGate_data();
    void versionGate();
    void emptyVersionTableIsFilledOnce();
    void credentials_data();
    void credentials();
    void invalidPasswordSelectsPassword();
    void roles_data();
    void roles();
    void captionAndDealerName_data();
    void captionAndDealerName();
    void failingStepOffersRetryAndCancel();
    void missingUserColumnIsAFailure();
    void enterAndEscape();
    void logShowsStatementsWithoutValues();
    void unreachableServerKeepsWindowUsable();
    void textTheServerCannotStoreIsNotSent_data();
    void textTheServerCannotStoreIsNotSent();
    void companyChoosesDealer();
    void demoUsers_data();
    void demoUsers();
};

// The texts are compared letter by letter, odd capitals included. Numbers are written into the
// statement, while typed texts travel as values beside it, which is why the quote in o'brien needs
// no doubling.
void TestLogin::statementTexts()
{
    QCOMPARE(LoginStatements::activeVersion().text,
             QStringLiteral("Select activeVersionID from tblActiveVersion"));
    QCOMPARE(LoginStatements::insertActiveVersion(107).text,
             QStringLiteral("INSERT INTO [tblActiveVersion] ([ActiveVersionID]) Values (107)"));
    const Statement user =
        LoginStatements::userByCredentials(QStringLiteral("o'brien"), QStringLiteral("x'y"));
    QCOMPARE(user.text, QStringLiteral("Select * from tblUser where UserName=? and Password=?"));
    QCOMPARE(user.values, QVariantList({QStringLiteral("o'brien"), QStringLiteral("x'y")}));
    QCOMPARE(LoginStatements::dealerOfUser(101).text,
             QStringLiteral("sELECT sTATE,DealerName FROM TBLDEALER WHERE dEALERid=101"));
}

void TestLogin::appVersionNumber()
{
    // The three parts are written one after the other as digits, not added up with fixed weights:
    // 1, 0, 7 gives 107, and 2, 1, 15 gives 2115.
    QCOMPARE(LoginStatements::appVersionNumber(1, 0, 7), 107.0);
    QCOMPARE(LoginStatements::appVersionNumber(2, 1, 15), 2115.0);
}

// Any difference refuses the login, an older stored number as well as a newer one. The numbers are
// given once as an integer and once as a double, because the stored value is compared as a number.
void TestLogin::versionGate_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("refused");
    QTest::newRow("same version") << QVariant(107) << false;
    QTest::newRow("newer version") << QVariant(108) << true;
    QTest::newRow("older version") << QVariant(106.0) << true;
    // A null of type double: the row exists but holds no version, and that does not shut anybody
    // out.
    QTest::newRow("NULL") << QVariant(QMetaType(QMetaType::Double)) << false;
}

void TestLogin::versionGate()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, refused);
    // A copy, so the version row added here does not reach the other tests that share oneDealer.
    QList<Statement> rows = oneDealer;
    rows << Statement{QStringLiteral("INSERT INTO tblActiveVersion (ActiveVersionID) VALUES (?)"), {stored}};
    LoginFixture f(rows);
    // The spy has to listen before the login, since the signal is sent during the click.
    QSignalSpy ended(&f.window, &frmLogin::programEndRequested);

    f.login(QStringLiteral("dealer1"), QStringLiteral("pw1"));

    QCOMPARE(ended.count(), refused ? 1 : 0);
    if (refused) {
        QCOMPARE(f.messages.texts(),
                 QStringList{QStringLiteral(
                     "You are using an exe which is different from Active Online registration")});
        QCOMPARE(f.messages.shown.first().icon, MessageIcon::Critical);
        QVERIFY(!f.window.mainWindow());
        // Name and password were right, so only the version check can have stopped this login. It
        // must do so before anything is written to the state.
        QVERIFY(f.state.currentUserName.isEmpty());
        // The checks went as one request; nothing was sent after it.
        const QStringList sent = f.loggedStatements().mid(rows.size()); // after the fixture's own rows
        // The user query is in the list although the version was refused, because the answers are
        // looked at only after the whole request. The dealer query is missing, as it would come
        // after the checks.
        QCOMPARE(sent, QStringList({QStringLiteral("Select activeVersionID from tblActiveVersion"),
                                    QStringLiteral("Select * from tblUser where UserName=? and Password=?"),
                                    QStringLiteral("Select top 1 Getdate() as ServDate from tblUser")}));
    } else {
        QVERIFY(f.messages.shown.isEmpty());
        QVERIFY(f.window.mainWindow() && f.window.mainWindow()->isVisible());
    }
}

// The version number is stored even when the login itself fails. The wrong password comes first to
// show that, and the second login then finds the row and must not add another.
void TestLogin::emptyVersionTableIsFilledOnce()
{
    LoginFixture f(oneDealer);
    f.login(QStringLiteral("dealer1"), QStringLiteral("wrong"));
    QCOMPARE(f.messages.texts(), QStringList{invalidPassword});
    QCOMPARE(f.t.scalar(QStringLiteral("SELECT count(*) FROM tblActiveVersion")).toInt(), 1);
    QCOMPARE(f.t.scalar(QStringLiteral("SELECT ActiveVersionID FROM tblActiveVersion")).toDouble(), 107.0);

    f.login(QStringLiteral("dealer1"), QStringLiteral("pw1"));
    QCOMPARE(f.t.scalar(QStringLiteral("SELECT count(*) FROM tblActiveVersion")).toInt(), 1);
    QVERIFY(f.window.mainWindow());
}

// Name and password have to match exactly as typed. The rows cover texts with a meaning in SQL,
// long and empty texts, and blanks; a refusal must always look the same.
void TestLogin::credentials_data()
{
    QTest::addColumn<QString>("storedName");
    QTest::addColumn<QString>("storedPassword");
    QTest::addColumn<QString>("typedName");
    QTest::addColumn<QString>("typedPassword");
    QTest::addColumn<bool>("accepted");

    const QString longText(500, QLatin1Char('w'));
    QTest::newRow("plain") << "dealer1"
                           << "pw1"
                           << "dealer1"
                           << "pw1" << true;
    QTest::newRow("wrong password") << "dealer1"
                                    << "pw1"
                                    << "dealer1"
                                    << "pw2" << false;
    QTest::newRow("quotes in both") << "o'brien"
                                    << "it's"
                                    << "o'brien"
                                    << "it's" << true;
    QTest::newRow("quote in a name nobody has") << "dealer1"
                                                << "pw1"
                                                << "dealer1'"
                                                << "pw1" << false;
    // Pasted into the statement, this text would close the password literal and add a condition
    // that is true for every row. As a bound value it is merely a password that nobody has.
    QTest::newRow("always-true text") << "dealer1"
                                      << "pw1"
                                      << "dealer1"
                                      << "' or '1'='1" << false;
    // Here the quote would end the name and the two dashes would turn the password condition into
    // a comment, if the texts were part of the statement.
    QTest::newRow("comment after name") << "dealer1"
                                        << "pw1"
                                        << "dealer1'--"
                                        << "" << false;
    // The comparison is an equality and not a LIKE: "%" does not find dealer1, and the next row
    // shows that the same signs match when they are really stored.
    QTest::newRow("wildcards are plain text") << "dealer1"
                                              << "pw1"
                                              << "%"
                                              << "_%" << false;
    QTest::newRow("wildcards as stored") << "100%_[x]"
                                         << "[pw]"
                                         << "100%_[x]"
                                         << "[pw]" << true;
    // The local database stores these characters. What a server with a narrower code page does to
    // them is the subject of textTheServerCannotStoreIsNotSent.
    QTest::newRow("unicode") << QString::fromUtf8("Zoë") << QString::fromUtf8("പാസ്")
                             << QString::fromUtf8("Zoë") << QString::fromUtf8("പാസ്") << true;
    QTest::newRow("500 characters") << longText << longText << longText << longText << true;
    QTest::newRow("blanks are not trimmed") << "dealer1"
                                            << "pw1"
                                            << " dealer1"
                                            << "pw1" << false;
    // The window does not reject empty boxes by itself. They are looked up like other texts, so a
    // stored empty name with an empty password is accepted, and without such a row the login fails
    // as usual.
    QTest::newRow("empty texts, empty row") << ""
                                            << ""
                                            << ""
                                            << "" << true;
    QTest::newRow("empty texts, no such row") << "dealer1"
                                              << "pw1"
                                              << ""
                                              << "" << false;
}

void TestLogin::credentials()
{
    QFETCH(QString, storedName);
    QFETCH(QString, storedPassword);
    QFETCH(QString, typedName);
    QFETCH(QString, typedPassword);
    QFETCH(bool, accepted);
    // No version row and no dealer row are stored. Neither stands in the way of a login, so the
    // outcome depends on the name and the password alone.
    LoginFixture f({TestDatabase::user(storedName, storedPassword, 101, 100, QStringLiteral("DEALER"))});

    f.login(typedName, typedPassword);

    QCOMPARE(f.window.mainWindow() != nullptr, accepted);
    QCOMPARE(f.messages.texts(), accepted ? QStringList() : QStringList{invalidPassword});
    QCOMPARE(f.t.scalar(QStringLiteral("SELECT count(*) FROM tblUser")).toInt(), 1); // nothing else happened
    if (accepted)
        QCOMPARE(f.state.currentUserName, storedName);
}

void TestLogin::invalidPasswordSelectsPassword()
{
    LoginFixture f(oneDealer);
    // A widget has the focus only inside the active window, so without this the focus check below
    // could not succeed.
    QApplication::setActiveWindow(&f.window);
    f.login(QStringLiteral("dealer1"), QStringLiteral("typo"));

    // value(0) gives an empty Message when no box was shown, so the comparisons fail cleanly where
    // first() would read from an empty list.
    const Message& shown = f.messages.shown.value(0);
    QCOMPARE(shown.icon, MessageIcon::None);
    QCOMPARE(shown.title, QStringLiteral("Login"));
    QCOMPARE(shown.buttons, MessageButtons::Ok);
    auto* password = f.window.findChild<QLineEdit*>(QStringLiteral("txtPassword"));
    QCOMPARE(password->selectedText(), QStringLiteral("typo"));
    // The focus may arrive only after further events, so the check is repeated for a while instead
    // of being made once.
    QTRY_VERIFY(password->hasFocus());
    QVERIFY(f.window.isVisible());
    QCOMPARE(f.window.findChild<QLineEdit*>(QStringLiteral("txtUserName"))->text(),
             QStringLiteral("dealer1"));
}

// Roles are compared with their capitals. "company" therefore does not count as COMPANY: it gets
// no dealer choice and no change of distributor, only the control that a distributor has too.
void TestLogin::roles_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("changeDistributor");
    QTest::addColumn<bool>("cdKeyAllocation");

    QTest::newRow("dealer") << "DEALER" << false << false;
    QTest::newRow("distributor") << "DISTRIBUTOR" << false << true;
    QTest::newRow("company") << "COMPANY" << true << true;
    QTest::newRow("company in small letters") << "company" << false << true;
}

void TestLogin::roles()
{
    QFETCH(QString, role);
    QFETCH(bool, changeDistributor);
    QFETCH(bool, cdKeyAllocation);
    LoginFixture f({TestDatabase::user(QStringLiteral("u"), QStringLiteral("p"), 101, 100, role)});
    // Stays false if no dialog opens or if another one does, so one comparison after the login
    // covers both cases.
    bool choiceShown = false;
    // Registered before the login, because login() does not return while the dialog is open. For
    // the other roles nothing is registered, as no dialog is expected.
    if (role == Role::Company)
        whenModalShows(
            [&](QWidget* choice) { choiceShown = choice->objectName() == "frmChooseDistributor"; });

    f.login(QStringLiteral("u"), QStringLiteral("p")); // a company user closes the dealer choice
    QCOMPARE(choiceShown, role == Role::Company);

    QVERIFY(f.window.mainWindow());
    QVERIFY(f.window.mainWindow()->isVisible());
    QVERIFY(!f.window.isVisible());
    // Closing the choice without saving leaves the user's own role, dealer and distributor in
    // place. companyChoosesDealer shows how a saved choice replaces them.
    QCOMPARE(f.state.currentRole, role);
    QCOMPARE(f.state.currentDealerId, 101);
    QCOMPARE(f.state.currentDistributorId, 100);
    QCOMPARE(f.mainControl("cmdChangeDistributor")->isEnabled(), changeDistributor);
    QCOMPARE(f.mainControl("CmdCdKeyAllocation")->isEnabled(), cdKeyAllocation);
}

// The caption is the display name, two blanks and the date. A NULL display name leaves the two
// blanks in front of the date.
void TestLogin::captionAndDealerName_data()
{
    QTest::addColumn<QVariant>("displayName");
    QTest::addColumn<QVariant>("dealerName"); // invalid: no tblDealer row
    QTest::addColumn<QString>("captionStart");
    QTest::addColumn<QString>("expectedDealerName");

    QTest::newRow("names from both tables")
        << QVariant("Cochin Computers") << QVariant("Cochin Computers Ltd") << "Cochin Computers  "
        << "Cochin Computers Ltd";
    QTest::newRow("no display name") << QVariant(QMetaType(QMetaType::QString)) << QVariant("D'Souza Traders")
                                     << "  "
                                     << "D'Souza Traders";
    // Without a dealer row the dealer name stays the login name "u1" and does not become the
    // display name "Shop".
    QTest::newRow("no dealer row keeps the user name") << QVariant("Shop") << QVariant() << "Shop  "
                                                       << "u1";
}

void TestLogin::captionAndDealerName()
{
    QFETCH(QVariant, displayName);
    QFETCH(QVariant, dealerName);
    QFETCH(QString, captionStart);
    QFETCH(QString, expectedDealerName);
    QList<Statement> rows = {
        TestDatabase::user(QStringLiteral("u1"), QStringLiteral("p"), 7, 7, "DEALER", displayName)};
    // An invalid variant means that no row is stored. A typed null, as used for the display name
    // above, is valid and would be stored as NULL.
    if (dealerName.isValid())
        rows << TestDatabase::dealer(7, dealerName);
    LoginFixture f(rows);

    f.login(QStringLiteral("u1"), QStringLiteral("p"));

    // Formatted with the system's own short form, as the window does, so the test holds under any
    // regional setting.
    const QString date = QLocale::system().toString(serverNow.date(), QLocale::ShortFormat);
    QCOMPARE(f.window.mainWindow()->findChild<QLabel*>(QStringLiteral("lblCaption"))->text(),
             captionStart + date);
    QCOMPARE(f.state.serverDate, serverNow.date());
    QCOMPARE(f.state.currentDealerName, expectedDealerName);
    QCOMPARE(f.state.currentUserName, QStringLiteral("u1"));
}

// The table is dropped only after the fixture has stored its rows, so the login's own query is the
// first to fail. The two answers are used in order: Retry runs the step again, which fails again,
// and Cancel ends it.
void TestLogin::failingStepOffersRetryAndCancel()
{
    LoginFixture f(oneDealer);
    f.t.run(QStringLiteral("DROP TABLE tblUser"));
    f.messages.answerNext(MessageAnswer::Retry);
    f.messages.answerNext(MessageAnswer::Cancel);

    f.login(QStringLiteral("dealer1"), QStringLiteral("pw1"));

    QCOMPARE(f.messages.shown.size(), 2); // the step ran again once, then the user stopped
    for (const Message& m : f.messages.shown) {
        QCOMPARE(m.buttons, MessageButtons::RetryCancel);
        QCOMPARE(m.icon, MessageIcon::Exclamation);
        // The text must carry the database's own error, which names the missing table.
        QVERIFY2(m.text.contains(QLatin1String("tblUser")), qPrintable(m.text));
    }
    QVERIFY(!f.window.mainWindow());
    QVERIFY(f.window.isVisible());
    QVERIFY(f.window.isEnabled());
    // After Cancel the typed password is still there, so the user can click OK again without
    // retyping it.
    QCOMPARE(f.window.findChild<QLineEdit*>(QStringLiteral("txtPassword"))->text(), QStringLiteral("pw1"));
}

// The row is found but has no DealerID. The login must stop with a message that names the column
// instead of opening the main window without a dealer. No answer is scripted, and the single box
// shows that the default is not Retry.
void TestLogin::missingUserColumnIsAFailure()
{
    LoginFixture f({Statement{QStringLiteral("INSERT INTO tblUser (UserName, Password, DistributorID, Role) "
                                             "VALUES ('u', 'p', 1, 'DEALER')"),
                              {}}});
    f.login(QStringLiteral("u"), QStringLiteral("p"));
    QCOMPARE(f.messages.shown.size(), 1);
    QVERIFY2(f.messages.shown.first().text.contains(QLatin1String("DealerID")),
             qPrintable(f.messages.texts().join("")));
    QVERIFY(!f.window.mainWindow());
}

void TestLogin::enterAndEscape()
{
    LoginFixture f(oneDealer);
    auto* name = f.window.findChild<QLineEdit*>(QStringLiteral("txtUserName"));
    auto* password = f.window.findChild<QLineEdit*>(QStringLiteral("txtPassword"));
    name->setText(QStringLiteral("dealer1"));
    password->setText(QStringLiteral("pw1"));
    // Return in the name box does the same as a click on OK.
    QTest::keyClick(name, Qt::Key_Return);
    QVERIFY(f.window.mainWindow());

    // A second window is needed, because a successful login has hidden the first one. Escape ends
    // the program from the password box without a question.
    LoginFixture other(oneDealer);
    QSignalSpy ended(&other.window, &frmLogin::programEndRequested);
    QTest::keyClick(other.window.findChild<QLineEdit*>(QStringLiteral("txtPassword")), Qt::Key_Escape);
    QCOMPARE(ended.count(), 1);
    QVERIFY(!other.window.isVisible());
}

void TestLogin::logShowsStatementsWithoutValues()
{
    LoginFixture f(oneDealer);
    f.login(QStringLiteral("dealer1"), QStringLiteral("pw1"));
    // The fixture's two rows take one log line each, so the first two lines are skipped.
    QStringList sent = f.loggedStatements().mid(oneDealer.size()); // after the fixture's own rows
    sent.removeIf([](const QString& s) { // the main window's grid and its count of registrations
        return s.contains(QLatin1String("VwCustDetails")) || s.contains(QLatin1String("AS Waiting"));
    });
    // The dealer query cannot be part of the first request: its number 101 comes from the user row
    // that this request fetches.
    QCOMPARE(sent, QStringList({
                       // the checks in one request; an empty version table is filled after it
                       QStringLiteral("Select activeVersionID from tblActiveVersion"),
                       QStringLiteral("Select * from tblUser where UserName=? and Password=?"),
                       QStringLiteral("Select top 1 Getdate() as ServDate from tblUser"),
                       QStringLiteral("INSERT INTO [tblActiveVersion] ([ActiveVersionID]) Values (107)"),
                       QStringLiteral("sELECT sTATE,DealerName FROM TBLDEALER WHERE dEALERid=101"),
                   }));
    QFile file(f.log.path());
    file.open(QIODevice::ReadOnly);
    // Searches the raw file, so it also covers the four leading fields that loggedStatements()
    // cuts off and the lines of the fixture's own rows.
    QVERIFY(!file.readAll().contains("pw1"));
}

// Built by hand, because LoginFixture is tied to a local database. The password box stays empty,
// which does not keep the window from trying to connect.
void TestLogin::unreachableServerKeepsWindowUsable()
{
    Database db(unreachableServer());
    LoginState state;
    ScriptedMessages messages;
    Session session{db, state, messages, TestDatabase::packing()};
    frmLogin window(session, 107);
    window.show();
    window.findChild<QLineEdit*>(QStringLiteral("txtUserName"))->setText(QStringLiteral("dealer1"));
    window.findChild<QPushButton*>(QStringLiteral("cmdOK"))->click();

    QCOMPARE(messages.shown.size(), 1);
    QCOMPARE(messages.shown.first().buttons, MessageButtons::RetryCancel);
    // FreeTDS is the client library for SQL Server. Its name in the text shows that the attempt
    // got as far as the driver.
    QVERIFY2(messages.shown.first().text.contains(QLatin1String("FreeTDS")),
             qPrintable(messages.shown.first().text));
    QVERIFY(!messages.shown.first().text.contains(QLatin1String("not-shown")));
    QVERIFY(window.isVisible() && window.isEnabled());
    QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("txtUserName"))->text(), QStringLiteral("dealer1"));
}

void TestLogin::textTheServerCannotStoreIsNotSent_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("box");     // the box that gets the focus; empty: nothing refused
    QTest::addColumn<QString>("message"); // of the refusal

    // The form of arg() with two texts fills %1 with the label of the box and %2 with the first
    // character that does not fit. In "a😀" that is the emoji, not the "a", and it is named whole
    // although it takes two QChar units.
    const QString refusal = QStringLiteral("The %1 cannot be sent to the database server: its character \"%2\" "
                                           "is not in the server's code page (Windows-1252). Please remove or "
                                           "replace it.");
    QTest::newRow("Malayalam name") << QString::fromUtf8("കൊച്ചി") << "pw1"
                                    << "txtUserName" << refusal.arg("User Name", QString::fromUtf8("ക"));
    QTest::newRow("emoji in the password")
        << "dealer1" << QString::fromUtf8("pw😀") << "txtPassword" << refusal.arg("Password", QString::fromUtf8("😀"));
    // Both texts are unfit here, but only one message appears and it is about the name.
    QTest::newRow("the name is checked first") << QString::fromUtf8("a😀") << QString::fromUtf8("കൊ")
                                               << "txtUserName" << refusal.arg("User Name", QString::fromUtf8("😀"));
    // é and € both exist in Windows-1252, so nothing is refused and the login goes on to the
    // connection, which then fails.
    QTest::newRow("Windows-1252 texts go on") << QString::fromUtf8("Zoé") << QString::fromUtf8("é€") << ""
                                              << "";
}

// The server cannot be reached, which separates the two outcomes: a refused text gives a box with
// OK only and no connection attempt, an accepted one gives the Retry and Cancel box of the failed
// connection.
void TestLogin::textTheServerCannotStoreIsNotSent()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, box);
    QFETCH(QString, message);
    Database db(unreachableServer());
    LoginState state;
    ScriptedMessages messages;
    Session session{db, state, messages, TestDatabase::packing()};
    frmLogin window(session, 107);
    window.show();
    QApplication::setActiveWindow(&window);

    window.findChild<QLineEdit*>(QStringLiteral("txtUserName"))->setText(name);
    window.findChild<QLineEdit*>(QStringLiteral("txtPassword"))->setText(password);
    window.findChild<QPushButton*>(QStringLiteral("cmdOK"))->click();

    QCOMPARE(messages.shown.size(), 1);
    const Message& shown = messages.shown.first();
    QCOMPARE(shown.parent, &window);
    if (box.isEmpty()) { // it tried to connect
        QCOMPARE(shown.buttons, MessageButtons::RetryCancel);
        QVERIFY2(!shown.text.contains(QLatin1String("code page")), qPrintable(shown.text));
    } else {
        QCOMPARE(shown.text, message);
        QCOMPARE(shown.icon, MessageIcon::Exclamation);
        QCOMPARE(shown.buttons, MessageButtons::Ok);
        auto* refused = window.findChild<QLineEdit*>(box);
        // The whole text is selected, so the next key typed replaces it.
        QCOMPARE(refused->selectedText(), refused->text());
        QTRY_VERIFY(refused->hasFocus());
        QVERIFY(!db.isOpen()); // not even connected
    }
    // What follows holds for both outcomes: the window stays usable, nobody is logged in and the
    // typed texts are unchanged.
    QVERIFY(window.isVisible() && window.isEnabled());
    QVERIFY(!window.mainWindow());
    QVERIFY(state.currentUserName.isEmpty());
    QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("txtUserName"))->text(), name);
    QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("txtPassword"))->text(), password);
}

// A company user who picks a dealer goes on as that dealer. The user's own dealer is 1 and the
// only key belongs to 102, so a key in the grid proves that the main window loaded its rows after
// the choice.
void TestLogin::companyChoosesDealer()
{
    LoginFixture f(
        {TestDatabase::user(QStringLiteral("staff"), QStringLiteral("p"), 1, 1, QStringLiteral("COMPANY"),
                            QStringLiteral("Head Office")),
         TestDatabase::dealer(101, QStringLiteral("Cochin Computers")),
         TestDatabase::dealer(102, QStringLiteral("Trivandrum Systems")),
         {QStringLiteral("INSERT INTO tblClientDetails (InstID, CDKey, DealerID) VALUES (7, 'K-102', 102)"),
          {}}});
    // Runs while login() is waiting in the dialog. Clicking cmdSave is what makes the choice
    // count.
    whenModalShows([](QWidget* choice) {
        auto* dealers = choice->findChild<QComboBox*>(QStringLiteral("cboDealer"));
        dealers->setCurrentIndex(dealers->findText(QStringLiteral("Trivandrum Systems")));
        choice->findChild<QPushButton*>(QStringLiteral("cmdSave"))->click();
    });

    f.login(QStringLiteral("staff"), QStringLiteral("p"));

    QVERIFY2(f.messages.shown.isEmpty(), qPrintable(f.messages.texts().join(" | ")));
    // The saved choice changes the role to DEALER and sets both numbers to 102. The two controls
    // below are disabled as a result.
    QCOMPARE(f.state.currentRole, QStringLiteral("DEALER"));
    QCOMPARE(f.state.currentDealerId, 102);
    QCOMPARE(f.state.currentDistributorId, 102);
    QCOMPARE(f.state.currentDealerName, QStringLiteral("Trivandrum Systems"));
    QVERIFY(f.window.mainWindow()->isVisible());
    QVERIFY(!f.mainControl("cmdChangeDistributor")->isEnabled());
    QVERIFY(!f.mainControl("CmdCdKeyAllocation")->isEnabled());
    QCOMPARE(f.window.mainWindow()->findChild<ResultGrid*>(QStringLiteral("msg"))->textMatrix(1, 1),
             QStringLiteral("K-102"));
    const QString date = QLocale::system().toString(serverNow.date(), QLocale::ShortFormat);
    // The caption still shows the name of the user who logged in, not that of the chosen dealer.
    QCOMPARE(f.window.mainWindow()->findChild<QLabel*>(QStringLiteral("lblCaption"))->text(),
             QStringLiteral("Head Office  ") + date);
}

// These names, passwords and roles repeat what DemoData stores, so a change to the demo users has
// to be made here too.
void TestLogin::demoUsers_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("captionStart");

    QTest::newRow("dealer") << "dealer1"
                            << "dealer1"
                            << "DEALER"
                            << "Cochin Computers  ";
    QTest::newRow("dealer with a quote in his password") << "dealer2"
                                                         << "it's-me"
                                                         << "DEALER"
                                                         << "Trivandrum Systems  ";
    QTest::newRow("distributor") << "distributor1"
                                 << "distributor1"
                                 << "DISTRIBUTOR"
                                 << "Malabar Distributors  ";
    QTest::newRow("company") << "company1"
                             << "company1"
                             << "COMPANY"
                             << "Pellmark Head Office  ";
    QTest::newRow("company in small letters") << "company2"
                                              << "company2"
                                              << "company"
                                              << "Pellmark Support  ";
    QTest::newRow("no display name") << "dealer5"
                                     << "dealer5"
                                     << "DEALER"
                                     << "  ";
}

void TestLogin::demoUsers()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, role);
    QFETCH(QString, captionStart);
    LoginFixture f(DemoData::statements(TestDatabase::packing(), serverNow.date()));
    // Role::Company matches only the capitals, so no handler is set for company2, whose role is
    // "company".
    if (role == Role::Company)
        whenModalShows([](QWidget*) {}); // the dealer choice, closed without a choice

    f.login(user, password);

    QVERIFY2(f.messages.shown.isEmpty(), qPrintable(f.messages.texts().join(" | ")));
    QCOMPARE(f.state.currentRole, role);
    const QString date = QLocale::system().toString(serverNow.date(), QLocale::ShortFormat);
    QCOMPARE(f.window.mainWindow()->findChild<QLabel*>(QStringLiteral("lblCaption"))->text(),
             captionStart + date);
}

// Supplies main() with the application object that widgets need. The moc file is included because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestLogin)
#include "TestLogin.moc"
