#include "shell/frmLogin.h"

#include "ui_frmLogin.h"

#include "binding/CentredOnScreen.h"
#include "binding/MessageService.h"
#include "binding/Session.h"
#include "binding/StorableText.h"
#include "binding/WindowDragger.h"
#include "shell/FrmMain.h"
#include "shell/frmChooseDistributor.h"
#include "store/Database.h"
#include "store/LoginState.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>

frmLogin::frmLogin(Session& session, double appVersionNumber, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Tool), m_ui(new Ui::frmLogin), m_session(session)
{
    m_ui->setupUi(this);
    m_ui->lblLabels_0->setObjectName(QStringLiteral("lblLabels(0)"));
    m_ui->lblLabels_1->setObjectName(QStringLiteral("lblLabels(1)"));
    m_ui->lblLabels_2->setObjectName(QStringLiteral("lblLabels(2)"));
    setFixedSize(size());
    m_session.login.appVersionNumber = appVersionNumber;

    connect(m_ui->cmdOK, &QPushButton::clicked, this, &frmLogin::cmdOK_Click);
    connect(m_ui->cmdCancel, &QPushButton::clicked, this, &frmLogin::cmdCancel_Click);
    connect(m_ui->cmdok1, &ClickableLabel::clicked, this, &frmLogin::cmdok1_Click);
    new WindowDragger(this);
    new CentredOnScreen(this);
}

frmLogin::~frmLogin() = default;

void frmLogin::paintEvent(QPaintEvent*)
{
    // The window's picture: a dark blue ground and the OK button under the hot spot cmdok1.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient ground(0, 0, 0, height());
    ground.setColorAt(0, QColor(0x1f, 0x3c, 0x6e));
    ground.setColorAt(1, QColor(0x0b, 0x1a, 0x33));
    painter.fillRect(rect(), ground);

    const QRect button = m_ui->cmdok1->geometry().adjusted(20, 4, -20, -4);
    painter.setPen(QPen(QColor(255, 255, 255, 200), 1));
    painter.setBrush(QColor(0x3a, 0x7b, 0xd5));
    painter.drawRoundedRect(button, 8, 8);
    QFont font(QStringLiteral("Calibri"));
    font.setPointSize(14);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(button, Qt::AlignCenter, QStringLiteral("OK"));
}

void frmLogin::cmdOK_Click()
{
    runLoginSequence();
}

void frmLogin::cmdok1_Click()
{
    m_ui->cmdok1->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents); // one repaint, so the pointer shows
    runLoginSequence();
    m_ui->cmdok1->setEnabled(true);
    QApplication::restoreOverrideCursor();
}

void frmLogin::cmdCancel_Click()
{
    hide();
    emit programEndRequested();
}

void frmLogin::reject()
{
    cmdCancel_Click();
}

std::optional<LoginSteps::Outcome> frmLogin::runStep(const QString& status,
                                                     const std::function<LoginSteps::Outcome()>& step)
{
    for (;;) {
        m_ui->lblStatus->setText(status);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // One repaint, so that text and pointer show before a wait of up to the time-out.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        const LoginSteps::Outcome outcome = step();
        QApplication::restoreOverrideCursor();
        m_ui->lblStatus->clear();
        if (outcome.status != LoginSteps::Status::Failed)
            return outcome;
        if (!offersRetry(outcome))
            return std::nullopt;
    }
}

bool frmLogin::offersRetry(const LoginSteps::Outcome& failed)
{
    const Message failure{MessageIcon::Exclamation, failed.error, MessageButtons::RetryCancel, {}, this};
    return m_session.messages.show(failure) == MessageAnswer::Retry;
}

QString frmLogin::connectingStatus() const
{
    const Database& db = m_session.database;
    return db.engine() == Database::Engine::Embedded
               ? QStringLiteral("Opening the demo database\u2026")
               : QStringLiteral("Connecting to %1\u2026").arg(db.serverName());
}

bool frmLogin::refusesUnstorableText()
{
    const QList<QLineEdit*> boxes = {m_ui->txtUserName, m_ui->txtPassword};
    const std::optional<UnstorableField> refused =
        firstUnstorableField(m_session.database, {{QStringLiteral("User Name"), m_ui->txtUserName->text()},
                                                  {QStringLiteral("Password"), m_ui->txtPassword->text()}});
    if (!refused)
        return false;
    m_session.messages.show({MessageIcon::Exclamation, refused->message, MessageButtons::Ok, {}, this});
    QLineEdit* box = boxes.at(refused->index);
    box->setFocus();
    box->selectAll();
    return true;
}

void frmLogin::runLoginSequence()
{
    // Checked before the connection opens: the server would refuse the user's statement anyway.
    if (refusesUnstorableText())
        return;
    LoginSteps steps(m_session.database, m_session.login);
    const QString waiting = QStringLiteral("Waiting for the database\u2026");
    if (!runStep(connectingStatus(), [&] { return steps.openConnection(); }))
        return;

    const QString userName = m_ui->txtUserName->text();
    const QString password = m_ui->txtPassword->text();
    const auto checked = runStep(waiting, [&] { return steps.runChecks(userName, password); });
    if (!checked)
        return;
    if (checked->status == LoginSteps::Status::VersionRefused) {
        m_session.messages.show(
            {MessageIcon::Critical,
             QStringLiteral("You are using an exe which is different from Active Online registration"),
             MessageButtons::Ok,
             {},
             this});
        emit programEndRequested();
        return;
    }
    if (checked->status == LoginSteps::Status::NoSuchUser) {
        m_session.messages.show({MessageIcon::None, QStringLiteral("Invalid Password, try again!"),
                                 MessageButtons::Ok, QStringLiteral("Login"), this});
        m_ui->txtPassword->setFocus();
        m_ui->txtPassword->selectAll();
        return;
    }
    handOver(steps);
}

FrmMain* frmLogin::ensureMainWindow()
{
    if (!m_mainWindow) {
        m_mainWindow = std::make_unique<FrmMain>(m_session);
        connect(m_mainWindow.get(), &FrmMain::programEndRequested, this, &frmLogin::programEndRequested);
    }
    return m_mainWindow.get();
}

void frmLogin::handOver(LoginSteps& steps)
{
    LoginState& state = m_session.login;
    if (state.currentRole == Role::Company) {
        frmChooseDistributor choice(
            m_session, [this] { return ensureMainWindow(); }, this);
        choice.exec();
        // Closed without a choice: the user works on with his own dealer, still as "COMPANY".
    }
    FrmMain* mainWindow = ensureMainWindow();
    // The main window's load carries the question for the dealer's name: one request.
    const QList<QueryOutcome> asked = mainWindow->load({steps.dealerNameStatement()});
    mainWindow->show();
    mainWindow->activateWindow();

    mainWindow->setCaption(FrmMain::captionText(steps.displayName().toString(), state.serverDate));
    hide();
    if (state.currentRole == Role::Dealer)
        mainWindow->setCdKeyAllocationEnabled(false);
    mainWindow->setChangeDistributorEnabled(state.currentRole == Role::Company);

    const LoginSteps::Outcome named = steps.takeDealerName(asked.value(0, QueryOutcome::failure({})));
    if (named.status == LoginSteps::Status::Failed && offersRetry(named))
        runStep(QStringLiteral("Waiting for the database\u2026"), [&] { return steps.readDealerName(); });
}
