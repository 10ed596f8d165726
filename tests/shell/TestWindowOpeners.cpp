#include "ScriptedMessages.h"
#include "TestDatabase.h"
#include "WhenModalShows.h"
#include "app/ProgramWindows.h"
#include "binding/ActingForBanner.h"
#include "binding/ClickableLabel.h"
#include "binding/ResultGrid.h"
#include "binding/Session.h"
#include "shell/FrmMain.h"
#include "store/LoginState.h"

#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// The main window's label-buttons that open its work windows.
class TestWindowOpeners : public QObject
{
    Q_OBJECT
private slots:
    void opensBelowTheTitle_data();
    void opensBelowTheTitle();
    void everyWayOutReturnsToTheMainWindow_data();
    void everyWayOutReturnsToTheMainWindow();
    void actingForBannerOnEveryWindow_data();
    void actingForBannerOnEveryWindow();
};

void TestWindowOpeners::opensBelowTheTitle_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("height");
    QTest::newRow("client search") << "lblSearchClient"
                                   << "frmSearchClient" << 547; // 8200 twips
    QTest::newRow("reports") << "CmdReport"
                             << "frmreports" << 513; // as designed
}

void TestWindowOpeners::opensBelowTheTitle()
{
    QFETCH(QString, label);
    QFETCH(QString, window);
    QFETCH(int, height);
    TestDatabase t;
    LoginState state;
    state.currentDealerId = 101;
    ScriptedMessages messages;
    Session session{t.db(), state, messages, TestDatabase::packing(), programWorkWindows()};
    FrmMain main(session);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    auto* opener = main.findChild<ClickableLabel*>(label);
    bool seen = false;
    whenModalShows([&](QWidget* modal) {
        seen = true;
        QCOMPARE(modal->objectName(), window);
        QVERIFY(!opener->isEnabled());
        QCOMPARE(modal->frameGeometry().top(), main.frameGeometry().top() + 51); // 760 twips
        QCOMPARE(modal->frameGeometry().left(), main.frameGeometry().left());
        QCOMPARE(modal->height(), height);
        QVERIFY(!QGuiApplication::overrideCursor());
        QCOMPARE(modal->findChild<ResultGrid*>(QStringLiteral("msg"))->textMatrix(0, 0),
                 QString()); // no query yet
        modal->findChild<QPushButton*>(QStringLiteral("cmdClose"))->click();
    });
    QTest::mouseClick(opener, Qt::LeftButton);
    QVERIFY(seen);
    QVERIFY(opener->isEnabled());
    QVERIFY(messages.shown.isEmpty());
}

void TestWindowOpeners::everyWayOutReturnsToTheMainWindow_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("closeButton");
    QTest::addColumn<QString>("way");
    const QList<std::pair<const char*, const char*>> windows = {{"cmdRegistration", "Command2"},
                                                                {"lblSearchClient", "cmdClose"},
                                                                {"CmdReport", "cmdClose"},
                                                                {"cmdchangePwd", "Command2"}};
    for (const auto& [label, button] : windows) {
        for (const char* way : {"Close", "Escape", "window closed"})
            QTest::addRow("%s, %s", label, way) << label << button << way;
    }
}

void TestWindowOpeners::everyWayOutReturnsToTheMainWindow()
{
    QFETCH(QString, label);
    QFETCH(QString, closeButton);
    QFETCH(QString, way);
    TestDatabase t;
    LoginState state;
    state.currentDealerId = 101;
    state.currentRole = QStringLiteral("DEALER");
    ScriptedMessages messages;
    Session session{t.db(), state, messages, TestDatabase::packing(), programWorkWindows()};
    FrmMain main(session);
    QSignalSpy programEnd(&main, &FrmMain::programEndRequested);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    auto* opener = main.findChild<ClickableLabel*>(label);
    bool closed = false;
    whenModalShows([&](QWidget* modal) {
        if (way == QLatin1String("Close"))
            modal->findChild<QPushButton*>(closeButton)->click();
        else if (way == QLatin1String("Escape"))
            QTest::keyClick(modal, Qt::Key_Escape);
        else
            modal->close();
        closed = !modal->isVisible();
    });
    QTest::mouseClick(opener, Qt::LeftButton);
    QVERIFY(closed);
    QVERIFY(opener->isEnabled());
    QVERIFY(main.isVisible());
    QCOMPARE(programEnd.count(), 0);
    QVERIFY(messages.shown.isEmpty());
}


void TestWindowOpeners::actingForBannerOnEveryWindow_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("closeButton");
    QTest::newRow("registration desk") << "cmdRegistration" << "Command2";
    QTest::newRow("client search") << "lblSearchClient" << "cmdClose";
    QTest::newRow("reports") << "CmdReport" << "cmdClose";
    QTest::newRow("password change") << "cmdchangePwd" << "Command2";
}

// The window is opened twice: by the dealer himself, then by head office acting for him.
void TestWindowOpeners::actingForBannerOnEveryWindow()
{
    QFETCH(QString, label);
    QFETCH(QString, closeButton);
    TestDatabase t;
    LoginState state;
    state.currentDealerId = 101;
    state.currentDistributorId = 101;
    state.currentRole = Role::Dealer;
    state.loginRole = Role::Dealer;
    state.currentUserName = QStringLiteral("company1");
    state.currentDealerName = QStringLiteral("Cochin Computers");
    ScriptedMessages messages;
    Session session{t.db(), state, messages, TestDatabase::packing(), programWorkWindows()};
    FrmMain main(session);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));

    QMap<QString, QRect> ownPlaces; // of the controls, opened by the dealer himself
    int ownHeight = 0;
    whenModalShows([&](QWidget* modal) {
        QVERIFY(!ActingForBanner::of(modal));
        for (const QWidget* child : modal->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            ownPlaces.insert(child->objectName(), child->geometry());
        ownHeight = modal->height();
        modal->findChild<QPushButton*>(closeButton)->click();
    });
    QTest::mouseClick(main.findChild<ClickableLabel*>(label), Qt::LeftButton);
    QVERIFY(ownHeight > 0);

    state.loginRole = Role::Company;
    bool seen = false;
    whenModalShows([&](QWidget* modal) {
        seen = true;
        const QLabel* banner = ActingForBanner::of(modal);
        QVERIFY(banner && banner->isVisible());
        QCOMPARE(banner->text(), QStringLiteral("company1 of head office, acting for Cochin Computers"));
        QCOMPARE(banner->geometry(), QRect(0, 0, modal->width(), banner->height()));
        // The window grows by the strip and everything in it moves down by as much.
        QCOMPARE(modal->height(), ownHeight + banner->height());
        for (const QWidget* child : modal->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (child != banner && ownPlaces.contains(child->objectName()))
                QCOMPARE(child->geometry(), ownPlaces.value(child->objectName()).translated(0, banner->height()));
        }
        modal->findChild<QPushButton*>(closeButton)->click();
    });
    QTest::mouseClick(main.findChild<ClickableLabel*>(label), Qt::LeftButton);
    QVERIFY(seen);
}

QTEST_MAIN(TestWindowOpeners)
#include "TestWindowOpeners.moc"
