// Round trips and waiting per user action over the wire: the program's windows on the test SQL
// Server, each action's requests counted from the server's log and its wall time measured with
// answers at once and with every answer 30 ms late, as from a distant server.
#include "DealerDay.h"
#include "TestDatabase.h"
#include "desk/StockEntries.h"
#include "desk/frmregnOnline.h"
#include "reports/frmreports.h"
#include "search/frmSearchClient.h"
#include "shell/FrmMain.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace {

const int repetitions = 5;
const int distantDelayMs = 30;
const int bigDistributorId = 500;
const int bigDealers = 1000;
const int keysPerDealer = 3;

struct Action
{
    QString name;
    int budget;
    std::function<void(int)> prepare; // before each repetition, not timed
    std::function<void(int)> run;     // the user's action, timed
};

struct Measured
{
    QString profile;
    QString action;
    int requests = 0;
    double fastMs = 0;
    double distantMs = 0;
    int budget = 0;
};

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

double medianMs(DealerDay& day, const Action& action, int delay, int* requests)
{
    day.server.setDelay(delay);
    QList<double> times;
    for (int rep = 0; rep < repetitions; ++rep) {
        if (action.prepare)
            action.prepare(rep);
        day.server.markRequests();
        QElapsedTimer timer;
        timer.start();
        action.run(rep);
        times << timer.nsecsElapsed() / 1e6;
        if (requests)
            *requests = std::max(*requests, int(day.server.requests().size()));
    }
    day.server.setDelay(0);
    return median(times);
}

template <typename T> T* find(QWidget* window, const char* name)
{
    return DealerDay::control<T>(window, name);
}

// The day of one user; the distributor's desk lists the keys of every dealer of the distribution.
QList<Measured> measure(const QString& profile, const QString& user, const QList<Statement>& extraRows)
{
    DealerDay day(DealerDay::demoRows(QDate::currentDate()) + extraRows);
    const bool distributor = !extraRows.isEmpty();
    if (!day.logIn(user, user))
        qFatal("%s cannot log in: %s", qPrintable(user), qPrintable(day.messages.texts().join(" | ")));
    frmregnOnline* desk = day.openDesk();
    auto products = [&] { return find<QListWidget>(desk, "lstProducts"); };
    auto keys = [&] { return find<QListWidget>(desk, "lstAllotedCDKeys"); };
    // Without the main window as parent: the login action makes a new main window.
    frmSearchClient search(day.session);
    frmreports reports(day.session);
    std::unique_ptr<FrmMain> fresh;

    const auto chooseProduct = [&](int row) {
        products()->setCurrentRow(std::min(row, products()->count() - 1));
    };
    const auto selectFreeKey = [&](int) {
        chooseProduct(2);
        chooseProduct(1);
        keys()->setCurrentRow(-1);
        keys()->setCurrentRow(0);
    };

    QList<Action> actions;
    actions << Action{"login", 9, [&](int) { day.closeDesk(); day.database->close(); },
                      [&](int) { day.logIn(user, user); }};
    actions << Action{"main window load", 3, [&](int) { fresh = std::make_unique<FrmMain>(day.session); },
                      [&](int) { fresh->load(); }};
    actions << Action{"main filter", 3, nullptr, [&](int rep) {
                          find<QLineEdit>(day.mainWindow(), "TXTSEARCH")->setText(rep % 2 ? "PA" : "PB");
                          QTest::keyClick(find<QLineEdit>(day.mainWindow(), "TXTSEARCH"), Qt::Key_Return);
                      }};
    actions << Action{"Refresh (the keys and the count of registrations)", 3, nullptr, [&](int) {
                          QTest::mouseClick(find<QLabel>(day.mainWindow(), "cmdRefresh"), Qt::LeftButton);
                      }};
    actions << Action{"the registrations of the last 30 days listed (click on the count)", 3, nullptr, [&](int) {
                          QTest::mouseClick(find<QLabel>(day.mainWindow(), "lblQueue"), Qt::LeftButton);
                      }};
    actions << Action{"desk set-up", 3, nullptr, [&](int) { desk = day.openDesk(); }};
    if (distributor) {
        actions << Action{"\"<ALL CDKEYS>\"", 3, [&](int) { chooseProduct(1); },
                          [&](int) { DealerDay::chooseEntry(products(), StockEntries::allKeys); }};
    } else {
        actions << Action{"product click", 3, [&](int rep) { chooseProduct(rep % 2 ? 1 : 2); },
                          [&](int rep) { chooseProduct(rep % 2 ? 2 : 1); }};
    }
    actions << Action{"key selection", 3, [&](int) { chooseProduct(1); keys()->setCurrentRow(-1); },
                      [&](int rep) { keys()->setCurrentRow(rep % std::max(1, keys()->count())); }};
    actions << Action{"client code check", 3,
                      [&](int rep) {
                          selectFreeKey(rep);
                          find<QLineEdit>(desk, "txtClientCode")->setText(QStringLiteral("CL-%1").arg(rep));
                      },
                      [&](int) {
                          QFocusEvent leaving(QEvent::FocusOut, Qt::TabFocusReason);
                          QApplication::sendEvent(find<QLineEdit>(desk, "txtClientCode"), &leaving);
                      }};
    int registered = 0;
    actions << Action{"Register", 3,
                      [&](int) {
                          selectFreeKey(0);
                          const QString n = QString::number(++registered);
                          find<QLineEdit>(desk, "txtClientCode")->setText("CL-BENCH-" + profile + n);
                          for (const char* box : {"txtOrganisationName", "txtContactPerson", "txtLandPhone",
                                                  "txtRegCode", "txtemailID", "txtMobileNumber"})
                              find<QLineEdit>(desk, box)->setText(QStringLiteral("Café € %1").arg(n));
                          find<QPlainTextEdit>(desk, "txtAddress")->setPlainText("Beach Road");
                          auto* types = find<QComboBox>(desk, "cboBusinessType");
                          types->setCurrentIndex(types->findText("BANK"));
                          day.messages.answerNext(MessageAnswer::Yes);
                      },
                      [&](int) { find<QPushButton>(desk, "cmdRegister")->click(); }};
    actions << Action{"one search keystroke", 3,
                      [&](int) { find<QLineEdit>(&search, "txtCDKey")->setText("P"); },
                      [&](int rep) { QTest::keyClick(find<QLineEdit>(&search, "txtCDKey"), rep % 2 ? 'A' : 'B'); }};
    actions << Action{"report (Pending CD Keys)", 3, nullptr,
                      [&](int) { find<QPushButton>(&reports, "cmdShow")->click(); }};

    QList<Measured> rows;
    for (const Action& action : actions) {
        Measured m{profile, action.name, 0, 0, 0, action.budget};
        m.fastMs = medianMs(day, action, 0, &m.requests);
        m.distantMs = medianMs(day, action, distantDelayMs, nullptr);
        rows << m;
        // A failing action sends fewer requests than a working one: any message but the terms
        // question spoils the figure.
        for (const Message& shown : day.messages.shown) {
            if (shown.icon != MessageIcon::Question)
                qFatal("%s: %s", qPrintable(action.name), qPrintable(shown.text));
        }
    }
    return rows;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QList<Statement> bigDistribution =
        DealerDay::distribution(bigDistributorId, 10000, bigDealers, keysPerDealer);
    bigDistribution << TestDatabase::user("bigdistributor", "bigdistributor", bigDistributorId, bigDistributorId,
                                          "DISTRIBUTOR", "Big Distributor");
    const QList<Measured> rows =
        measure("dealer", "dealer1", {}) +
        measure(QStringLiteral("distributor of %1 dealers").arg(bigDealers), "bigdistributor", bigDistribution);

    std::printf("Round trip benchmark: requests per user action over the wire (test SQL Server), median of %d\n\n",
                repetitions);
    std::printf("| user | action | requests | at 0 ms | at %d ms per round trip | goal |\n", distantDelayMs);
    std::printf("|---|---|---|---|---|---|\n");
    for (const Measured& m : rows) {
        const QString goal = m.budget == 9 ? QStringLiteral("<= 9 incl. handshake and the count") : QStringLiteral("<= 3");
        std::printf("| %s | %s | %d%s | %.1f ms | %.1f ms | %s |\n", qPrintable(m.profile), qPrintable(m.action),
                    m.requests, m.requests > m.budget ? " (over)" : "", m.fastMs, m.distantMs, qPrintable(goal));
    }
    return 0;
}
