#include "ScriptedMessages.h"
#include "RefusedChange.h"
#include "TestDatabase.h"
#include "binding/Session.h"
#include "shell/PasswordStatements.h"
#include "shell/frmchangepwd.h"
#include "store/LoginState.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <sqlite3.h>

namespace {

// The password window of a logged-in user, over its own database.
struct PasswordFixture
{
    PasswordFixture(const QList<Statement>& rows, const QString& userName)
        : t(rows), state{.currentUserName = userName}, session{t.db(), state, messages,
                                                               TestDatabase::packing()},
          window(session)
    {
        window.show();
    }

    void save(const QString& password)
    {
        window.findChild<QLineEdit*>(QStringLiteral("txtPassword"))->setText(password);
        window.findChild<QPushButton*>(QStringLiteral("cmdSave"))->click();
    }

    // Whether the login would accept this name and password.
    bool found(const QString& name, const QString& password)
    {
        return t.scalar(QStringLiteral("Select count(*) from tblUser where UserName=? and Password=?"),
                        {name, password})
                   .toInt() > 0;
    }

    QStringList storedPasswords()
    {
        QStringList passwords;
        const QueryOutcome rows =
            t.db().query({QStringLiteral("SELECT Password FROM tblUser ORDER BY rowid"), {}});
        for (int r = 0; r < rows.value().rowCount(); ++r)
            passwords << (rows.value().isNull(r, 0) ? QStringLiteral("<NULL>")
                                                    : rows.value().value(r, 0).toString());
        return passwords;
    }

    TestDatabase t;
    LoginState state;
    ScriptedMessages messages;
    Session session;
    frmchangepwd window;
};

const QString closed = QStringLiteral("The connection to the database is closed.");

Statement user(const QString& name, const QString& password, int dealerId = 101)
{
    return TestDatabase::user(name, password, dealerId, 100, QStringLiteral("DEALER"));
}

} // namespace

class TestPasswordChange : public QObject
{
    Q_OBJECT
private slots:
    void statementText();
    void showsTheLoggedInUser();
    void passwordStoredExactly_data();
    void passwordStoredExactly();
    void everyRowOfTheNameIsChanged();
    void noSuchUserKeepsWindowOpen();
    void failingStatementKeepsWindowOpen();
    void failureSaysThePasswordWasNotChanged_data();
    void failureSaysThePasswordWasNotChanged();
    void closeStoresNothing();
    void characterTheDatabaseCannotHoldIsRefused_data();
    void characterTheDatabaseCannotHoldIsRefused();
    void passwordIsMaskedWithStars();
    void serverRefusesWithItsCodePage_data();
    void serverRefusesWithItsCodePage();
};

void TestPasswordChange::statementText()
{
    const Statement update =
        PasswordStatements::updatePassword(QStringLiteral("o'brien"), QStringLiteral("x'y"));
    QCOMPARE(update.text, QStringLiteral("update tblUser set Password=? where  userName=?"));
    QCOMPARE(update.values, QVariantList({QStringLiteral("x'y"), QStringLiteral("o'brien")}));
}

void TestPasswordChange::showsTheLoggedInUser()
{
    PasswordFixture f({user(QStringLiteral("dealer1"), QStringLiteral("old"))}, QStringLiteral("dealer1"));
    auto* name = f.window.findChild<QLineEdit*>(QStringLiteral("txtUserName"));
    QCOMPARE(name->text(), QStringLiteral("dealer1"));
    QVERIFY(!name->isEnabled());
    QCOMPARE(f.window.findChild<QLineEdit*>(QStringLiteral("txtPassword"))->echoMode(), QLineEdit::Password);
}

void TestPasswordChange::passwordStoredExactly_data()
{
    QTest::addColumn<QString>("userName");
    QTest::addColumn<QString>("password");

    QTest::newRow("plain") << "dealer1"
                           << "new-pw";
    QTest::newRow("quotes") << "o'brien"
                            << "it's \"new\"";
    QTest::newRow("always-true text") << "dealer1"
                                      << "' or '1'='1";
    QTest::newRow("accents and the euro sign")
        << QString::fromUtf8("Zoë") << QString::fromUtf8("Zoë-€uro „ß“ Œ");
    QTest::newRow("500 characters") << "dealer1" << QString(500, QLatin1Char('w'));
    QTest::newRow("blanks kept") << "dealer1"
                                 << "  pw  ";
    QTest::newRow("empty") << "dealer1" << QString();
}

void TestPasswordChange::passwordStoredExactly()
{
    QFETCH(QString, userName);
    QFETCH(QString, password);
    PasswordFixture f(
        {user(userName, QStringLiteral("old")), user(QStringLiteral("other"), QStringLiteral("keep"))},
        userName);

    f.save(password);

    QCOMPARE(f.messages.texts(), QStringList{QStringLiteral("changed")});
    QCOMPARE(f.messages.shown.first().icon, MessageIcon::Information);
    QCOMPARE(f.messages.shown.first().buttons, MessageButtons::Ok);
    QVERIFY(!f.window.isVisible());
    QCOMPARE(f.window.result(), int(QDialog::Accepted));
    QCOMPARE(f.storedPasswords(),
             QStringList({password.isNull() ? QStringLiteral("") : password, QStringLiteral("keep")}));
    QVERIFY(f.found(userName, password.isNull() ? QStringLiteral("") : password));
    QVERIFY(!f.found(userName, QStringLiteral("old")));
}

void TestPasswordChange::everyRowOfTheNameIsChanged()
{
    PasswordFixture f({user(QStringLiteral("shared"), QStringLiteral("a"), 101),
                       user(QStringLiteral("other"), QStringLiteral("b"), 102),
                       user(QStringLiteral("shared"), QStringLiteral("c"), 103)},
                      QStringLiteral("shared"));

    f.save(QStringLiteral("new"));

    QCOMPARE(f.storedPasswords(), QStringList({"new", "b", "new"}));
    QCOMPARE(f.messages.texts(), QStringList{QStringLiteral("changed")});
    QCOMPARE(f.window.result(), int(QDialog::Accepted));
}

void TestPasswordChange::noSuchUserKeepsWindowOpen()
{
    PasswordFixture f({user(QStringLiteral("dealer1"), QStringLiteral("old"))}, QStringLiteral("gone"));

    f.save(QStringLiteral("new"));

    QCOMPARE(f.messages.texts(),
             QStringList{QStringLiteral("The password was not changed: no user named gone was found.")});
    QCOMPARE(f.messages.shown.first().icon, MessageIcon::Exclamation);
    QVERIFY(f.window.isVisible());
    QCOMPARE(f.storedPasswords(), QStringList{QStringLiteral("old")});
}

void TestPasswordChange::failingStatementKeepsWindowOpen()
{
    PasswordFixture f({user(QStringLiteral("dealer1"), QStringLiteral("old"))}, QStringLiteral("dealer1"));
    f.t.run(QStringLiteral("DROP TABLE tblUser"));

    f.save(QStringLiteral("new"));

    QCOMPARE(f.messages.shown.size(), 1);
    const Message& shown = f.messages.shown.first();
    QVERIFY2(shown.text.contains(QLatin1String("tblUser")), qPrintable(shown.text));
    QCOMPARE(shown.icon, MessageIcon::Exclamation);
    QCOMPARE(shown.buttons, MessageButtons::Ok);
    QVERIFY(f.window.isVisible());
    QCOMPARE(f.window.findChild<QLineEdit*>(QStringLiteral("txtPassword"))->text(), QStringLiteral("new"));
}

void TestPasswordChange::failureSaysThePasswordWasNotChanged_data()
{
    RefusedChange::addRows();
}

void TestPasswordChange::failureSaysThePasswordWasNotChanged()
{
    QFETCH(QString, failure);
    QFETCH(QString, reason);
    QFETCH(QString, whatToDo);
    PasswordFixture f({user(QStringLiteral("dealer1"), QStringLiteral("old"))}, QStringLiteral("dealer1"));
    const QString password(5000, QLatin1Char('p')); // the row must grow by pages

    {
        const RefusedChange refusing(f.t, failure);
        f.save(password);
    }

    QCOMPARE(f.messages.shown.size(), 1);
    const Message& shown = f.messages.shown.first();
    QVERIFY2(shown.text.startsWith(QLatin1String("The password was not changed.\n")), qPrintable(shown.text));
    QVERIFY2(shown.text.contains(reason), qPrintable(shown.text));
    if (!whatToDo.isEmpty())
        QVERIFY2(shown.text.endsWith(QLatin1Char('\n') + whatToDo), qPrintable(shown.text));
    QCOMPARE(shown.icon, MessageIcon::Exclamation);
    QVERIFY(f.window.isVisible());
    QCOMPARE(f.window.findChild<QLineEdit*>(QStringLiteral("txtPassword"))->text(), password);
    QCOMPARE(f.storedPasswords(), QStringList{QStringLiteral("old")});
}

void TestPasswordChange::closeStoresNothing()
{
    PasswordFixture f({user(QStringLiteral("dealer1"), QStringLiteral("old"))}, QStringLiteral("dealer1"));
    f.window.findChild<QLineEdit*>(QStringLiteral("txtPassword"))->setText(QStringLiteral("new"));

    f.window.findChild<QPushButton*>(QStringLiteral("Command2"))->click();

    QVERIFY(!f.window.isVisible());
    QCOMPARE(f.window.result(), int(QDialog::Rejected));
    QVERIFY(f.messages.shown.isEmpty());
    QCOMPARE(f.storedPasswords(), QStringList{QStringLiteral("old")});
}

void TestPasswordChange::characterTheDatabaseCannotHoldIsRefused_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("missing");
    QTest::newRow("Malayalam") << QString::fromUtf8("പാസ്") << QString::fromUtf8("പാസ്");
    QTest::newRow("one Greek letter among Latin ones")
        << QString::fromUtf8("pässwörd-λ-λ") << QString::fromUtf8("λ");
    QTest::newRow("a character beyond the first plane")
        << QString::fromUtf8("pw-😀") << QString::fromUtf8("😀");
    QTest::newRow("a check mark") << QString::fromUtf8("ok ✓") << QString::fromUtf8("✓");
}

void TestPasswordChange::characterTheDatabaseCannotHoldIsRefused()
{
    QFETCH(QString, password);
    QFETCH(QString, missing);
    PasswordFixture f({user(QStringLiteral("dealer1"), QStringLiteral("old"))}, QStringLiteral("dealer1"));

    f.save(password);

    QCOMPARE(f.messages.shown.size(), 1);
    const QString text = f.messages.shown.first().text;
    QVERIFY2(text.startsWith(QStringLiteral("The password was not changed")) &&
                 text.contains(QStringLiteral("characters ") + missing + QStringLiteral(".")),
             qPrintable(text));
    QVERIFY(f.window.isVisible());
    QCOMPARE(f.window.findChild<QLineEdit*>(QStringLiteral("txtPassword"))->text(), password);
    QCOMPARE(f.storedPasswords(), QStringList{QStringLiteral("old")});
}

void TestPasswordChange::passwordIsMaskedWithStars()
{
    PasswordFixture f({user(QStringLiteral("dealer1"), QStringLiteral("old"))}, QStringLiteral("dealer1"));
    auto* box = f.window.findChild<QLineEdit*>(QStringLiteral("txtPassword"));
    QTest::keyClicks(box, QStringLiteral("s3cret"));
    QCOMPARE(box->displayText(), QStringLiteral("******"));
}

void TestPasswordChange::serverRefusesWithItsCodePage_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    const QString refusal = QStringLiteral("The New Password cannot be sent to the database server: its character "
                                           "\"%1\" is not in the server's code page (Windows-1252). Please remove "
                                           "or replace it.");
    QTest::newRow("Malayalam") << QString::fromUtf8("കൊച്ചി") << refusal.arg(QString::fromUtf8("ക"));
    QTest::newRow("emoji") << QString::fromUtf8("pw-😀") << refusal.arg(QString::fromUtf8("😀"));
    QTest::newRow("Windows-1252 is sent") << QString::fromUtf8("é€") << closed;
}

void TestPasswordChange::serverRefusesWithItsCodePage()
{
    QFETCH(QString, password);
    QFETCH(QString, message);
    Database db(TestDatabase::unreachableServer()); // never opened
    LoginState state{.currentUserName = QStringLiteral("dealer1")};
    ScriptedMessages messages;
    Session session{db, state, messages, TestDatabase::packing()};
    frmchangepwd window(session);
    window.show();

    window.findChild<QLineEdit*>(QStringLiteral("txtPassword"))->setText(password);
    window.findChild<QPushButton*>(QStringLiteral("cmdSave"))->click();

    QCOMPARE(messages.shown.size(), 1);
    const QString shown = messages.shown.first().text;
    if (message == closed) // the server's address comes first
        QVERIFY2(shown.endsWith(closed), qPrintable(shown));
    else
        QCOMPARE(shown, message);
    QCOMPARE(messages.shown.first().icon, MessageIcon::Exclamation);
    QCOMPARE(messages.shown.first().parent, &window);
    QVERIFY(window.isVisible());
    QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("txtPassword"))->text(), password);
}

QTEST_MAIN(TestPasswordChange)
#include "TestPasswordChange.moc"
