// Round trips and waiting per user action over the wire: the program's windows on the test SQL
// Server, each action's requests counted from the server's log and its wall time measured with
// every round trip taking 0, 30 and 150 ms (a distant server, a mobile connection or another
// continent). The whole table runs twice: without encryption, and with database/encrypt=required
// against a server that requires TLS, whose handshake adds round trips of its own to the login.
//
// The latency lies on the wire: the program talks to the server through a relay in this process
// that hands each piece of the server's answer over that much later, and holds a new connection's
// first bytes as long as its TCP handshake would take. (The server's own delay holds back the
// answers to requests only; the packets of the TLS handshake never pass its request handling and
// its log.) The relay also counts the program's turns, those of the TLS handshake apart.
#include "DealerDay.h"
#include "TestDatabase.h"
#include "desk/StockEntries.h"
#include "desk/frmregnOnline.h"
#include "reports/frmreports.h"
#include "search/frmSearchClient.h"
#include "shell/FrmMain.h"
#include "shell/frmchangepwd.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <deque>
#include <optional>
#include <thread>
#include <vector>

namespace {

const int repetitions = 5;
const QList<int> roundTripsMs{0, 30, 150};
const int bigDistributorId = 500;
const int bigDealers = 1000;
const int keysPerDealer = 3;
const QString chosenDealer = QStringLiteral("Trivandrum Systems");

// ---------------------------------------------------------------------------------------------
// The wire between the program and the server

class LatencyRelay
{
public:
    struct Turns
    {
        int all = 0;          // the program sent, and the server answered
        int tlsHandshake = 0; // of them, PRELOGIN packets that carry the TLS handshake
    };

    explicit LatencyRelay(int serverPort);
    ~LatencyRelay();
    LatencyRelay(const LatencyRelay&) = delete;
    LatencyRelay& operator=(const LatencyRelay&) = delete;

    int port() const { return m_port; }
    void setRoundTripMs(int milliseconds) { m_delayMs = milliseconds; }
    void mark()
    {
        m_markAll = m_all.load();
        m_markTls = m_tls.load();
    }
    // Since the last mark. A turn counts once its answer has reached the relay, which is before
    // the program has it.
    Turns turns() const { return {m_all - m_markAll, m_tls - m_markTls}; }

private:
    using Clock = std::chrono::steady_clock;

    struct Link
    {
        int client = -1;
        int server = -1;
        Clock::time_point heldUntil; // the program's first bytes wait as long as a TCP handshake
        QByteArray held;
        std::deque<std::pair<Clock::time_point, QByteArray>> late; // the server's bytes and when they are due
        QByteArray toClient;
        QByteArray toServer;
        bool waiting = false; // the program has sent and no answer has come yet
        QByteArray turnStart; // the first bytes the program sent in this turn
        bool serverGone = false;
        bool clientGone = false;
    };

    void run();
    void accept();
    void fromClient(Link& link, const QByteArray& data, Clock::time_point now);
    void fromServer(Link& link, const QByteArray& data, Clock::time_point now);
    static bool write(int socket, QByteArray& data);
    static bool carriesTlsHandshake(const QByteArray& start);

    int m_serverPort;
    int m_port = 0;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};
    std::atomic<int> m_delayMs{0};
    std::atomic<int> m_all{0};
    std::atomic<int> m_tls{0};
    std::atomic<int> m_markAll{0};
    std::atomic<int> m_markTls{0};
    std::atomic<bool> m_stop{false};
    std::vector<std::unique_ptr<Link>> m_links;
    std::thread m_thread;
};

void noDelayNonBlocking(int socket)
{
    const int on = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    fcntl(socket, F_SETFL, fcntl(socket, F_GETFL) | O_NONBLOCK);
}

sockaddr_in localAddress(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

LatencyRelay::LatencyRelay(int serverPort) : m_serverPort(serverPort)
{
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = localAddress(0);
    socklen_t length = sizeof address;
    if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listener, 16) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 || pipe(m_wake) != 0)
        qFatal("relay: no local port");
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
}

LatencyRelay::~LatencyRelay()
{
    m_stop = true;
    const char wake = 'x';
    if (::write(m_wake[1], &wake, 1) != 1)
        qWarning("relay: cannot wake its thread");
    m_thread.join();
    for (const auto& link : m_links) {
        close(link->client);
        close(link->server);
    }
    close(m_listener);
    close(m_wake[0]);
    close(m_wake[1]);
}

bool LatencyRelay::carriesTlsHandshake(const QByteArray& start)
{
    // A TDS packet of type PRELOGIN (0x12) whose payload, after the 8 bytes of the packet's
    // header, is a TLS record of the handshake (content type 0x16, version 3.x). The first
    // PRELOGIN of a connection carries the protocol's options instead.
    return start.size() >= 10 && uchar(start[0]) == 0x12 && uchar(start[8]) == 0x16 &&
           uchar(start[9]) == 0x03;
}

void LatencyRelay::accept()
{
    const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
        return;
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = localAddress(m_serverPort);
    if (server < 0 || connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(client);
        if (server >= 0)
            close(server);
        return;
    }
    noDelayNonBlocking(client);
    noDelayNonBlocking(server);
    auto link = std::make_unique<Link>();
    link->client = client;
    link->server = server;
    link->heldUntil = Clock::now() + std::chrono::milliseconds(m_delayMs.load());
    m_links.push_back(std::move(link));
}

void LatencyRelay::fromClient(Link& link, const QByteArray& data, Clock::time_point now)
{
    if (!link.waiting) {
        link.waiting = true;
        link.turnStart.clear();
    }
    if (link.turnStart.size() < 16)
        link.turnStart += data.left(16 - link.turnStart.size());
    if (now < link.heldUntil || !link.held.isEmpty())
        link.held += data;
    else
        link.toServer += data;
}

void LatencyRelay::fromServer(Link& link, const QByteArray& data, Clock::time_point now)
{
    if (link.waiting) {
        link.waiting = false;
        ++m_all;
        if (carriesTlsHandshake(link.turnStart))
            ++m_tls;
    }
    link.late.emplace_back(now + std::chrono::milliseconds(m_delayMs.load()), data);
}

bool LatencyRelay::write(int socket, QByteArray& data)
{
    while (!data.isEmpty()) {
        const ssize_t sent = send(socket, data.constData(), size_t(data.size()), MSG_NOSIGNAL);
        if (sent < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        data.remove(0, sent);
    }
    return true;
}

void LatencyRelay::run()
{
    std::vector<char> buffer(1 << 16);
    while (!m_stop) {
        const Clock::time_point now = Clock::now();
        std::optional<Clock::time_point> next;
        const auto wakeAt = [&next](Clock::time_point t) { next = next ? std::min(*next, t) : t; };
        for (auto it = m_links.begin(); it != m_links.end();) {
            Link& link = **it;
            if (!link.held.isEmpty() && now >= link.heldUntil) {
                link.toServer += link.held;
                link.held.clear();
            }
            while (!link.late.empty() && link.late.front().first <= now) {
                link.toClient += link.late.front().second;
                link.late.pop_front();
            }
            const bool alive = write(link.client, link.toClient) && write(link.server, link.toServer);
            if (!alive || link.clientGone ||
                (link.serverGone && link.late.empty() && link.toClient.isEmpty())) {
                close(link.client);
                close(link.server);
                it = m_links.erase(it);
                continue;
            }
            if (!link.held.isEmpty())
                wakeAt(link.heldUntil);
            if (!link.late.empty())
                wakeAt(link.late.front().first);
            ++it;
        }

        std::vector<pollfd> watched{{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        for (const auto& link : m_links) {
            watched.push_back({link->client, short(POLLIN | (link->toClient.isEmpty() ? 0 : POLLOUT)), 0});
            watched.push_back({link->serverGone ? -1 : link->server,
                               short(POLLIN | (link->toServer.isEmpty() ? 0 : POLLOUT)), 0});
        }
        timespec timeout{};
        if (next) {
            const auto left = std::max<std::chrono::nanoseconds::rep>(
                0, std::chrono::duration_cast<std::chrono::nanoseconds>(*next - now).count());
            timeout.tv_sec = time_t(left / 1000000000);
            timeout.tv_nsec = long(left % 1000000000);
        }
        if (ppoll(watched.data(), watched.size(), next ? &timeout : nullptr, nullptr) < 0 && errno != EINTR)
            qFatal("relay: poll failed");
        if (m_stop)
            break;
        const Clock::time_point arrived = Clock::now();
        // Links made in this round are polled from the next one on.
        const size_t polled = (watched.size() - 2) / 2;
        for (size_t i = 0; i < polled; ++i) {
            Link& link = *m_links[i];
            if (watched[2 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t got = recv(link.client, buffer.data(), buffer.size(), 0);
                if (got > 0)
                    fromClient(link, QByteArray(buffer.data(), got), arrived);
                else if (got == 0 || (errno != EAGAIN && errno != EINTR))
                    link.clientGone = true; // the program closed it: so does the relay
            }
            if (!link.clientGone && !link.serverGone &&
                (watched[3 + 2 * i].revents & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t got = recv(link.server, buffer.data(), buffer.size(), 0);
                if (got > 0)
                    fromServer(link, QByteArray(buffer.data(), got), arrived);
                else if (got == 0 || (errno != EAGAIN && errno != EINTR))
                    link.serverGone = true; // what is on its way still reaches the program
            }
        }
        if (watched[0].revents & POLLIN)
            accept();
    }
}

// ---------------------------------------------------------------------------------------------
// Actions, their parts and their goals

struct Goal
{
    int requests = 1;
    QString text = QStringLiteral("1");
};

// One timed stretch of an action, a row of the table.
struct Part
{
    QString name;
    Goal goal;
};

// What one part of one run sent and how long it took.
struct Lap
{
    double ms = 0;
    QList<QJsonObject> requests; // from the server's log
    LatencyRelay::Turns turns;   // from the relay
};

// The parts of one run: each starts with begin() and ends with end().
class Laps
{
public:
    Laps(DealerDay& day, LatencyRelay& relay) : m_day(day), m_relay(relay) {}

    void begin()
    {
        m_day.server.markRequests();
        m_relay.mark();
        m_open = true;
        m_timer.start();
    }
    void end()
    {
        if (!m_open)
            return;
        const double ms = m_timer.nsecsElapsed() / 1e6;
        m_open = false;
        laps << Lap{ms, m_day.server.requests(), m_relay.turns()};
    }

    QList<Lap> laps;

private:
    DealerDay& m_day;
    LatencyRelay& m_relay;
    QElapsedTimer m_timer;
    bool m_open = false;
};

struct Action
{
    QList<Part> parts;
    std::function<void(int)> prepare;             // before each run, not timed, without latency
    std::function<void(int, Laps&)> run;          // the user's action; its first part has begun
    MessageIcon expectedIcon = MessageIcon::None; // the one message each run shows, when it has one
    QString expectedText;                         // empty: any text with that icon
};

Action simple(const QString& name, const std::function<void(int)>& prepare,
              const std::function<void(int)>& run, const Goal& goal = {})
{
    return Action{{{name, goal}}, prepare, [run](int n, Laps&) { run(n); }};
}

// The user's answer to a window that opens modally: the moment it shows ends the part that led to
// it; once its own event loop runs, the answer is given.
class AnswerWhenShown : public QObject
{
public:
    AnswerWhenShown(const QString& windowName, std::function<void()> shown,
                    std::function<void(QWidget*)> answer)
        : m_name(windowName), m_shown(std::move(shown)), m_answer(std::move(answer))
    {
        qApp->installEventFilter(this);
    }
    ~AnswerWhenShown() override { qApp->removeEventFilter(this); }

    bool answered() const { return m_answered; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_seen && event->type() == QEvent::Show && watched->isWidgetType() &&
            watched->objectName() == m_name) {
            m_seen = true;
            m_shown();
            QPointer<QWidget> window(static_cast<QWidget*>(watched));
            QTimer::singleShot(0, this, [this, window] {
                if (window) {
                    m_answered = true;
                    m_answer(window);
                }
            });
        }
        return false;
    }

private:
    QString m_name;
    std::function<void()> m_shown;
    std::function<void(QWidget*)> m_answer;
    bool m_seen = false;
    bool m_answered = false;
};

template <typename T> T* find(QWidget* window, const char* name)
{
    return DealerDay::control<T>(window, name);
}

// ---------------------------------------------------------------------------------------------
// Measuring

struct Mode
{
    QString title;
    bool tls = false;
    QString certificates; // the folder of the test authority's and the server's certificates
};

struct Profile
{
    enum class Kind
    {
        Dealer,
        Distributor,
        HeadOffice
    };
    QString name;
    QString user;
    Kind kind;
    QList<Statement> extraRows;
    QString sameUserAs; // a profile of the same user on less data, whose counts must be the same
};

struct Measured
{
    QString profile;
    QString sameUserAs;
    Part part;
    int requests = 0; // the most any run needed: logged requests and the TLS handshake's flights
    int fewest = 0;   // the fewest
    int tlsFlights = 0;
    QList<double> ms;        // median per round trip time
    QList<QJsonObject> sent; // of the last run
    QString mismatch;        // when the relay saw other turns than the log and the handshake make
};

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

QList<Measured> measure(const Mode& mode, const Profile& profile)
{
    std::unique_ptr<LatencyRelay> relay;
    WireServer::Tls tls;
    if (mode.tls) {
        tls.mode = QStringLiteral("require");
        tls.certificateFile = mode.certificates + QStringLiteral("/server.pem");
        tls.keyFile = mode.certificates + QStringLiteral("/server.key");
    }
    DealerDay day(DealerDay::demoRows(QDate::currentDate()) + profile.extraRows, tls,
                  [&](ConnectionSettings settings) {
                      relay = std::make_unique<LatencyRelay>(settings.port);
                      settings.port = relay->port();
                      if (mode.tls) {
                          settings.encryption = Encryption::Required;
                          settings.trustServerCertificate = false;
                          settings.caFile = mode.certificates + QStringLiteral("/ca.pem");
                      }
                      return settings;
                  });
    const QString user = profile.user;
    const int handshake = mode.tls ? 4 : 2; // PRELOGIN, [the two flights of TLS 1.2,] LOGIN7
    const QString handshakeText = mode.tls ? QStringLiteral("handshake 4 (PRELOGIN, 2 TLS flights, LOGIN7)")
                                           : QStringLiteral("handshake 2 (PRELOGIN, LOGIN7)");
    const bool headOffice = profile.kind == Profile::Kind::HeadOffice;

    // The head office chooses a dealer at every login; the others land in the main window.
    const auto chooseDealer = [](QWidget* choice) {
        auto* dealers = find<QComboBox>(choice, "cboDealer");
        dealers->setCurrentIndex(std::max(0, dealers->findText(chosenDealer)));
    };
    const auto logInClosingChoice = [&] {
        return day.logIn(user, user, [](QWidget* choice) { find<QPushButton>(choice, "Command2")->click(); });
    };
    if (!(headOffice ? logInClosingChoice() : day.logIn(user, user)))
        qFatal("%s cannot log in: %s", qPrintable(user), qPrintable(day.messages.texts().join(" | ")));

    // Opens the dealer choice: the first lap ends when it shows; the second begins at its OK, after
    // the dealer is chosen.
    const auto throughDealerChoice = [&](Laps& laps, const std::function<void()>& open,
                                         const char* noChoice) {
        AnswerWhenShown answer(
            QStringLiteral("frmChooseDistributor"), [&] { laps.end(); },
            [&](QWidget* choice) {
                chooseDealer(choice);
                laps.begin();
                find<QPushButton>(choice, "cmdSave")->click();
            });
        open();
        if (!answer.answered())
            qFatal("%s", noChoice);
    };

    QList<Action> actions;
    if (headOffice) {
        actions << Action{
            {{QStringLiteral("login up to the dealer choice's list"),
              {handshake + 2,
               handshakeText + QStringLiteral(" + 1 checks + 1 dealer list = %1").arg(handshake + 2)}},
             {QStringLiteral("OK in the dealer choice up to the filled main window"),
              {1, QStringLiteral("1 (the main window's load)")}}},
            [&](int) { day.database->close(); },
            [&](int, Laps& laps) {
                throughDealerChoice(
                    laps, [&] { day.logIn(user, user); }, "the head office's login shows no dealer choice");
            }};
        // Change Distributor is offered while the user still works as head office: after a login
        // whose dealer choice was closed without a choice.
        actions << Action{{{QStringLiteral("Change Distributor: the dealer choice's list"), {}},
                           {QStringLiteral("OK in it up to the count of registrations"), {}}},
                          [&](int) { logInClosingChoice(); },
                          [&](int, Laps& laps) {
                              throughDealerChoice(
                                  laps,
                                  [&] {
                                      QTest::mouseClick(
                                          find<QLabel>(day.mainWindow(), "cmdChangeDistributor"),
                                          Qt::LeftButton);
                                  },
                                  "Change Distributor shows no dealer choice");
                          }};
    }

    frmregnOnline* desk = nullptr;
    auto products = [&] { return find<QListWidget>(desk, "lstProducts"); };
    auto keys = [&] { return find<QListWidget>(desk, "lstAllotedCDKeys"); };
    // Without the main window as parent: the login action makes a new main window.
    std::unique_ptr<frmSearchClient> search;
    std::unique_ptr<frmreports> reports;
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
    int registered = 0;

    if (!headOffice) {
        desk = day.openDesk();
        search = std::make_unique<frmSearchClient>(day.session);
        reports = std::make_unique<frmreports>(day.session);
        actions << simple(
            "login",
            [&](int) {
                day.closeDesk();
                day.database->close();
            },
            [&](int) { day.logIn(user, user); },
            {handshake + 2, handshakeText + QStringLiteral(" + 2 = %1").arg(handshake + 2)});
        actions << simple(
            "main window load", [&](int) { fresh = std::make_unique<FrmMain>(day.session); },
            [&](int) { fresh->load(); });
        actions << simple("main filter", nullptr, [&](int rep) {
            find<QLineEdit>(day.mainWindow(), "TXTSEARCH")->setText(rep % 2 ? "PA" : "PB");
            QTest::keyClick(find<QLineEdit>(day.mainWindow(), "TXTSEARCH"), Qt::Key_Return);
        });
        actions << simple("Refresh (the keys and the count of registrations)", nullptr, [&](int) {
            QTest::mouseClick(find<QLabel>(day.mainWindow(), "cmdRefresh"), Qt::LeftButton);
        });
        actions << simple(
            "the registrations of the last 30 days listed (click on the count)", nullptr,
            [&](int) { QTest::mouseClick(find<QLabel>(day.mainWindow(), "lblQueue"), Qt::LeftButton); });
        actions << simple("desk set-up", nullptr, [&](int) { desk = day.openDesk(); });
        if (profile.kind == Profile::Kind::Distributor) {
            actions << simple(
                "\"<ALL CDKEYS>\"", [&](int) { chooseProduct(1); },
                [&](int) { DealerDay::chooseEntry(products(), StockEntries::allKeys); });
            actions << simple(
                "product click", [&](int rep) { chooseProduct(rep % 2 ? 1 : 2); },
                [&](int rep) { chooseProduct(rep % 2 ? 2 : 1); });
        } else {
            actions << simple(
                "product click", [&](int rep) { chooseProduct(rep % 2 ? 1 : 2); },
                [&](int rep) { chooseProduct(rep % 2 ? 2 : 1); });
        }
        actions << simple(
            "key selection",
            [&](int) {
                chooseProduct(1);
                keys()->setCurrentRow(-1);
            },
            [&](int rep) { keys()->setCurrentRow(rep % std::max(1, keys()->count())); });
        actions << simple(
            "client code check",
            [&](int rep) {
                selectFreeKey(rep);
                find<QLineEdit>(desk, "txtClientCode")->setText(QStringLiteral("CL-%1").arg(rep));
            },
            [&](int) {
                QFocusEvent leaving(QEvent::FocusOut, Qt::TabFocusReason);
                QApplication::sendEvent(find<QLineEdit>(desk, "txtClientCode"), &leaving);
            });
        Action registering = simple(
            "Register",
            [&](int) {
                selectFreeKey(0);
                const QString n = QString::number(++registered);
                find<QLineEdit>(desk, "txtClientCode")
                    ->setText(QStringLiteral("CL-B-%1-%2-%3").arg(int(mode.tls)).arg(user).arg(n));
                for (const char* box : {"txtOrganisationName", "txtContactPerson", "txtLandPhone",
                                        "txtRegCode", "txtemailID", "txtMobileNumber"})
                    find<QLineEdit>(desk, box)->setText(QStringLiteral("Café € %1").arg(n));
                find<QPlainTextEdit>(desk, "txtAddress")->setPlainText("Beach Road");
                auto* types = find<QComboBox>(desk, "cboBusinessType");
                types->setCurrentIndex(types->findText("BANK"));
                day.messages.answerNext(MessageAnswer::Yes);
            },
            [&](int) { find<QPushButton>(desk, "cmdRegister")->click(); });
        registering.expectedIcon = MessageIcon::Question; // the terms, answered Yes
        actions << registering;
        actions << simple(
            "one search keystroke", [&](int) { find<QLineEdit>(search.get(), "txtCDKey")->setText("P"); },
            [&](int rep) {
                QTest::keyClick(find<QLineEdit>(search.get(), "txtCDKey"), rep % 2 ? 'A' : 'B');
            });
        actions << simple("report (Pending CD Keys)", nullptr,
                          [&](int) { find<QPushButton>(reports.get(), "cmdShow")->click(); });
    }

    // The password is stored anew with the same text, so that the next login still works.
    std::unique_ptr<frmchangepwd> passwordWindow;
    Action password = simple(
        "password change (Save)",
        [&](int) {
            passwordWindow = std::make_unique<frmchangepwd>(day.session, day.mainWindow());
            passwordWindow->show();
            find<QLineEdit>(passwordWindow.get(), "txtPassword")->setText(user);
        },
        [&](int) { find<QPushButton>(passwordWindow.get(), "cmdSave")->click(); });
    password.expectedIcon = MessageIcon::Information;
    password.expectedText = QStringLiteral("changed");
    actions << password;

    QList<Measured> rows;
    for (const Action& action : actions) {
        day.messages.shown.clear();
        QList<QList<QList<double>>> times(action.parts.size(), QList<QList<double>>(roundTripsMs.size()));
        QList<Measured> measured;
        for (const Part& part : action.parts)
            measured << Measured{profile.name, profile.sameUserAs, part, 0, INT_MAX};
        int run = 0;
        // Each repetition takes every round trip time once, in turn first, so that no setting
        // always follows the same one.
        for (int rep = 0; rep < repetitions; ++rep) {
            for (int k = 0; k < roundTripsMs.size(); ++k) {
                const int setting = (rep + k) % roundTripsMs.size();
                relay->setRoundTripMs(0);
                if (action.prepare)
                    action.prepare(run);
                relay->setRoundTripMs(roundTripsMs.at(setting));
                Laps laps(day, *relay);
                laps.begin();
                action.run(run, laps);
                laps.end();
                relay->setRoundTripMs(0);
                ++run;
                if (laps.laps.size() != action.parts.size())
                    qFatal("%s: %d parts measured instead of %d", qPrintable(action.parts.first().name),
                           int(laps.laps.size()), int(action.parts.size()));
                for (int p = 0; p < action.parts.size(); ++p) {
                    const Lap& lap = laps.laps.at(p);
                    Measured& m = measured[p];
                    const int count = int(lap.requests.size()) + lap.turns.tlsHandshake;
                    m.requests = std::max(m.requests, count);
                    m.fewest = std::min(m.fewest, count);
                    m.tlsFlights = std::max(m.tlsFlights, lap.turns.tlsHandshake);
                    m.sent = lap.requests;
                    if (lap.turns.all != count)
                        m.mismatch = QStringLiteral("the relay saw %1 turns").arg(lap.turns.all);
                    times[p][setting] << lap.ms;
                }
            }
        }
        for (int p = 0; p < action.parts.size(); ++p) {
            for (const QList<double>& ms : times.at(p))
                measured[p].ms << median(ms);
        }
        rows << measured;
        // A failing action sends fewer requests than a working one: a message other than the one
        // the action shows when it works spoils the figure.
        int expected = 0;
        for (const Message& shown : day.messages.shown) {
            if (action.expectedIcon != MessageIcon::None && shown.icon == action.expectedIcon &&
                (action.expectedText.isEmpty() || shown.text == action.expectedText))
                ++expected;
            else
                qFatal("%s, %s: %s", qPrintable(profile.name), qPrintable(action.parts.first().name),
                       qPrintable(shown.text));
        }
        if (action.expectedIcon != MessageIcon::None && expected != run)
            qFatal("%s, %s: %d of %d runs showed what they show when they work", qPrintable(profile.name),
                   qPrintable(action.parts.first().name), expected, run);
    }
    return rows;
}

QString oneLine(const QString& text, int length)
{
    const QString line = text.simplified();
    return line.size() > length ? line.left(length) + QStringLiteral("…") : line;
}

void print(const Mode& mode, const QList<Measured>& rows)
{
    std::printf("\n## %s\n\n", qPrintable(mode.title));
    std::printf("| user | action | requests |");
    for (int ms : roundTripsMs)
        std::printf(" at %d ms |", ms);
    std::printf(" goal |\n|---|---|---|");
    for (int i = 0; i < roundTripsMs.size(); ++i)
        std::printf("---|");
    std::printf("---|\n");
    for (const Measured& m : rows) {
        QString count = QString::number(m.requests);
        if (m.fewest != m.requests)
            count = QStringLiteral("%1 to %2").arg(m.fewest).arg(m.requests);
        if (m.tlsFlights > 0)
            count += QStringLiteral(" (%1 of TLS)").arg(m.tlsFlights);
        if (m.requests > m.part.goal.requests)
            count += QStringLiteral(" (over)");
        std::printf("| %s | %s | %s |", qPrintable(m.profile), qPrintable(m.part.name), qPrintable(count));
        for (double ms : m.ms)
            std::printf(" %.1f ms |", ms);
        std::printf(" %s |\n", qPrintable(m.part.goal.text));
    }

    // No count may grow with the keys or the dealers.
    QStringList grown;
    for (const Measured& big : rows) {
        if (big.sameUserAs.isEmpty())
            continue;
        for (const Measured& small : rows) {
            if (small.profile == big.sameUserAs && small.part.name == big.part.name &&
                small.requests != big.requests)
                grown << QStringLiteral("%1 with %2: %3 instead of %4")
                             .arg(big.part.name, big.profile)
                             .arg(big.requests)
                             .arg(small.requests);
        }
    }
    std::printf("\nCounts on more data: %s\n",
                grown.isEmpty() ? "none grows (the distributor and the head office, demo data against 1,000 "
                                  "more dealers)"
                                : qPrintable(grown.join(QStringLiteral("; "))));
    for (const Measured& m : rows) {
        if (!m.mismatch.isEmpty())
            std::printf("Warning: %s, %s: %s, the log and the TLS handshake %d\n", qPrintable(m.profile),
                        qPrintable(m.part.name), qPrintable(m.mismatch), m.requests);
    }

    // What the parts that need more than one request besides the handshake sent (the last run).
    std::printf("\nRequests of the parts with more than one request besides the handshake (last run):\n");
    for (const Measured& m : rows) {
        QStringList sent;
        int beyondHandshake = 0;
        for (const QJsonObject& request : m.sent) {
            const QString kind = request.value("kind").toString();
            const QString sql = request.value("sql").toString();
            if (kind != QLatin1String("prelogin") && kind != QLatin1String("login7"))
                ++beyondHandshake;
            sent << (sql.isEmpty() ? kind : kind + QStringLiteral(": ") + oneLine(sql, 150));
        }
        if (beyondHandshake <= 1)
            continue;
        std::printf("- %s, %s:\n", qPrintable(m.profile), qPrintable(m.part.name));
        for (const QString& line : sent)
            std::printf("    %s\n", qPrintable(line));
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!WireServer::isOurs()) {
        // Its relay and the server's TLS modes are this process's and the test server's own.
        std::printf(
            "Round trip benchmark: not run, since %s names a SQL Server of the tester's own: it puts a "
            "relay of its own in front of the test SQL Server and chooses the server's TLS mode, which "
            "another server does not let it do. Run it without that variable.\n",
            ExternalServer::variable);
        return 0;
    }

    QTemporaryDir certificates;
    if (!certificates.isValid() || !WireServer::makeCertificates(certificates.path()))
        qFatal("no test certificates");

    QList<Statement> bigDistribution =
        DealerDay::distribution(bigDistributorId, 10000, bigDealers, keysPerDealer);
    bigDistribution << TestDatabase::user("bigdistributor", "bigdistributor", bigDistributorId,
                                          bigDistributorId, "DISTRIBUTOR", "Big Distributor");
    const QString bigDistributor = QStringLiteral("distributor of %1 dealers").arg(bigDealers);
    const QString bigHeadOffice = QStringLiteral("head office, %1 more dealers").arg(bigDealers);
    const QList<Profile> profiles{
        {QStringLiteral("dealer"), QStringLiteral("dealer1"), Profile::Kind::Dealer, {}, {}},
        {QStringLiteral("distributor (demo data)"),
         QStringLiteral("distributor1"),
         Profile::Kind::Distributor,
         {},
         {}},
        {bigDistributor, QStringLiteral("bigdistributor"), Profile::Kind::Distributor, bigDistribution,
         QStringLiteral("distributor (demo data)")},
        {QStringLiteral("head office (demo data)"),
         QStringLiteral("company1"),
         Profile::Kind::HeadOffice,
         {},
         {}},
        {bigHeadOffice, QStringLiteral("company1"), Profile::Kind::HeadOffice, bigDistribution,
         QStringLiteral("head office (demo data)")},
    };
    const QList<Mode> modes{
        {QStringLiteral("Encryption off: database/encrypt=off, the server on 127.0.0.1"), false, {}},
        {QStringLiteral("Encryption required: database/encrypt=required, the server requires TLS 1.2, its "
                        "certificate verified against the test authority (database/ca_file)"),
         true, certificates.path()},
    };

    std::printf(
        "Round trip benchmark: requests per user action over the wire (test SQL Server), median of %d "
        "runs per round trip time.\nA request is one the program sends and waits for: the server's log, "
        "and with TLS the handshake's flights in PRELOGIN packets.\nThe login's times also hold the TCP "
        "connection's own round trip, which is no request.\n",
        repetitions);
    for (const Mode& mode : modes) {
        QList<Measured> rows;
        for (const Profile& profile : profiles)
            rows += measure(mode, profile);
        print(mode, rows);
        std::fflush(stdout);
    }
    return 0;
}
