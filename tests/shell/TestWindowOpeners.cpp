#include "ScriptedMessages.h"
#include "TestDatabase.h"
#include "WhenModalShows.h"
#include "binding/ClickableLabel.h"
#include "binding/ResultGrid.h"
#include "app/ProgramWindows.h"
#include "binding/Session.h"
#include "shell/FrmMain.h"
#include "store/LoginState.h"

#include <QPushButton>
#include <QTest>

// The main window's label-buttons that open the client search and the reports.
class TestWindowOpeners : public QObject
{
    Q_OBJECT
private slots:
    void opensBelowTheTitle_data();
    void opensBelowTheTitle();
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

QTEST_MAIN(TestWindowOpeners)
#include "TestWindowOpeners.moc"
