#include "shell/FrmMain.h"

#include "ui_FrmMain.h"

#include "binding/ActingForBanner.h"
#include "binding/BusyPointer.h"
#include "binding/CentredOnScreen.h"
#include "binding/FillControl.h"
#include "binding/MessageService.h"
#include "binding/PlainToolTip.h"
#include "binding/Session.h"
#include "binding/StorableText.h"
#include "binding/WindowDragger.h"
#include "shell/MainWindowStatements.h"
#include "shell/RecentKeysLoad.h"
#include "shell/RegistrationQueue.h"
#include "shell/frmChooseDistributor.h"
#include "shell/frmchangepwd.h"
#include "store/Database.h"
#include "store/LoginState.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLocale>
#include <QPainter>

namespace {

int twips(int value)
{
    return qRound(value / 15.0);
}

} // namespace

FrmMain::FrmMain(Session& session, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_ui(new Ui::FrmMain), m_session(session)
{
    m_ui->setupUi(this);
    setFixedSize(size());
    new WindowDragger(this);
    new CentredOnScreen(this);

    connect(m_ui->TXTSEARCH, &QLineEdit::returnPressed, this,
            [this] { FillUNRegisteredCDKeys(m_ui->TXTSEARCH->text()); });
    connect(m_ui->cmdRegistration, &ClickableLabel::clicked, this, &FrmMain::cmdRegistration_Click);
    connect(m_ui->cmdRefresh, &ClickableLabel::clicked, this, &FrmMain::cmdRefresh_Click);
    connect(m_ui->cmdchangePwd, &ClickableLabel::clicked, this, &FrmMain::cmdchangePwd_Click);
    connect(m_ui->lblSearchClient, &ClickableLabel::clicked, this, &FrmMain::lblSearchClient_Click);
    connect(m_ui->CmdReport, &ClickableLabel::clicked, this, &FrmMain::CmdReport_Click);
    connect(m_ui->cmdChangeDistributor, &ClickableLabel::clicked, this, &FrmMain::cmdChangeDistributor_Click);
    connect(m_ui->CmdCdKeyAllocation, &ClickableLabel::clicked, this, &FrmMain::CmdCdKeyAllocation_Click);
    connect(m_ui->cmdREconnect, &ClickableLabel::clicked, this, &FrmMain::cmdREconnect_Click);
    connect(m_ui->lblPlus, &ClickableLabel::clicked, this, &FrmMain::lblPlus_Click);
    connect(m_ui->cmdExit, &ClickableLabel::clicked, this, &FrmMain::cmdExit_Click);
    connect(m_ui->lblQueue, &ClickableLabel::clicked, this, &FrmMain::showQueueRows);
}

FrmMain::~FrmMain() = default;

QList<QueryOutcome> FrmMain::load(const QList<Statement>& alsoAsk)
{
    const bool withView = !m_viewInPlace;
    m_viewInPlace = true;
    return fillGridAndCounts(QString(), withView, alsoAsk);
}

QList<QueryOutcome> FrmMain::fillGridAndCounts(const QString& filter, bool withView,
                                               const QList<Statement>& alsoAsk)
{
    std::optional<Statement> keys;
    if (acceptsFilter(filter))
        keys = MainWindowStatements::recentKeys(m_session.login.currentDealerId, filter);
    RecentKeysLoad::Answers answers;
    {
        BusyPointer busy;
        answers = RecentKeysLoad(m_session.database, m_session.packing)
                      .run(keys, RegistrationQueue::countStatement(m_session.login), alsoAsk, withView);
    }
    if (answers.viewMissing)
        showViewMissing(*answers.viewMissing);
    else if (answers.keys)
        fillGrid(std::move(*answers.keys));
    showQueueCounts(RegistrationQueue::countsIn(answers.counts));
    return answers.alsoAsked;
}

void FrmMain::showViewMissing(const DbError& why)
{
    m_session.messages.show(
        {MessageIcon::Exclamation,
         QStringLiteral(
             "The recent CD keys were not loaded: the database on the server %1 has no view "
             "VwCustDetails that this login may read, and the login may not create one.\n\nAsk the "
             "database's administrator to run sqlserver_program_role.sql, which makes the view and "
             "lets the program's role read it.\n\n%2")
             .arg(m_session.database.serverAddress(), why.text),
         MessageButtons::Ok,
         {},
         this});
}

void FrmMain::showQueueCounts()
{
    showQueueCounts(RegistrationQueue::count(m_session.database, m_session.login));
}

void FrmMain::showQueueCounts(const DbOutcome<QueueCounts>& counts)
{
    if (counts.ok()) {
        m_ui->lblQueue->setText(RegistrationQueue::lineText(counts.value()));
        m_ui->lblQueue->setToolTip(QString());
        return;
    }
    m_ui->lblQueue->setText(RegistrationQueue::failureText());
    m_ui->lblQueue->setToolTip(plainToolTip(counts.error().text));
    // A lost connection is opened again quietly, so that Refresh, as the line says, simply works
    // (unless the grid's own failure has opened it again already).
    if (!m_session.database.isOpen())
        m_session.database.reopenIfLost(counts.error());
}

void FrmMain::showQueueRows()
{
    m_ui->msg->setFixedRows(1);
    FillControl(m_session, m_ui->msg, RegistrationQueue::rows(m_session.packing, m_session.login));
    m_ui->msg->setColWidth(0, 0);
}

bool FrmMain::acceptsFilter(const QString& filter)
{
    // The grid keeps its rows when the filter cannot be sent.
    const std::optional<QString> refused =
        unstorableTextMessage(m_session.database, {{QStringLiteral("Recent CD keys search"), filter}});
    if (refused)
        m_session.messages.show({MessageIcon::Exclamation, *refused, MessageButtons::Ok, {}, this});
    return !refused;
}

void FrmMain::fillGrid(QueryOutcome answer)
{
    m_ui->msg->setFixedRows(1);
    FillControl(m_session, m_ui->msg, std::move(answer));
    m_ui->msg->setColWidth(0, 0);
}

void FrmMain::FillUNRegisteredCDKeys(const QString& FilerKeys)
{
    if (!acceptsFilter(FilerKeys))
        return;
    m_ui->msg->setFixedRows(1);
    FillControl(m_session, m_ui->msg,
                MainWindowStatements::recentKeys(m_session.login.currentDealerId, FilerKeys));
    m_ui->msg->setColWidth(0, 0);
}

void FrmMain::paintEvent(QPaintEvent*)
{
    // The window's picture: tiles behind the label-buttons and marks for the two small controls.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x2f, 0x55, 0x8c));
    for (const QWidget* tile :
         {static_cast<QWidget*>(m_ui->cmdRegistration), static_cast<QWidget*>(m_ui->lblSearchClient),
          static_cast<QWidget*>(m_ui->cmdchangePwd), static_cast<QWidget*>(m_ui->cmdChangeDistributor)})
        painter.drawRoundedRect(tile->geometry().adjusted(6, 6, -6, -6), 10, 10);

    painter.setPen(QPen(Qt::black, 2));
    const QRectF plus = QRectF(m_ui->lblPlus->geometry()).adjusted(5, 4, -5, -4);
    painter.drawLine(plus.topLeft(), plus.bottomRight());
    painter.drawLine(plus.topRight(), plus.bottomLeft());
    const QRectF reconnect = QRectF(m_ui->cmdREconnect->geometry()).adjusted(8, 5, -8, -5);
    painter.drawArc(reconnect, 30 * 16, 300 * 16);
}

void FrmMain::closeEvent(QCloseEvent* event)
{
    // The title bar's close button ends the program, as it always has: the login window stays
    // hidden, so nothing would be left to work with.
    if (event->spontaneous())
        emit programEndRequested();
    QWidget::closeEvent(event);
}

void FrmMain::setCaption(const QString& text)
{
    m_ui->lblCaption->setText(text);
}

void FrmMain::setChangeDistributorEnabled(bool enabled)
{
    m_ui->cmdChangeDistributor->setEnabled(enabled);
}

void FrmMain::setCdKeyAllocationEnabled(bool enabled)
{
    m_ui->CmdCdKeyAllocation->setEnabled(enabled);
}

QString FrmMain::captionText(const QString& name, const QDate& serverDate)
{
    return name + QStringLiteral("  ") + QLocale::system().toString(serverDate, QLocale::ShortFormat);
}

void FrmMain::openBelow(ClickableLabel* opener, const std::function<std::unique_ptr<QDialog>()>& makeWindow,
                        const OpenerStyle& style)
{
    opener->setEnabled(false);
    if (style.hourglass)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    if (style.letEventsRun)
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents); // one repaint: the label greys
    const std::unique_ptr<QDialog> window = makeWindow();
    if (style.heightTwips > 0)
        window->resize(window->width(), twips(style.heightTwips));
    ActingForBanner::showOn(window.get(), m_session.login);
    window->move(frameGeometry().left(), frameGeometry().top() + twips(760));
    if (style.hourglass)
        QApplication::restoreOverrideCursor(); // loaded: the user may work in it
    window->exec();
    opener->setEnabled(true);
}

void FrmMain::openWorkWindow(ClickableLabel* opener, const WorkWindows::Maker& maker,
                             const OpenerStyle& style)
{
    if (maker)
        openBelow(
            opener, [this, &maker] { return maker(m_session, this); }, style);
}

void FrmMain::cmdRefresh_Click()
{
    fillGridAndCounts(m_ui->TXTSEARCH->text(), false, {});
}

void FrmMain::cmdRegistration_Click()
{
    openWorkWindow(m_ui->cmdRegistration, m_session.windows.registration, {true, true, 8200});
    showQueueCounts(); // a registration may have joined the queue
}

void FrmMain::cmdchangePwd_Click()
{
    openBelow(m_ui->cmdchangePwd, [this] { return std::make_unique<frmchangepwd>(m_session, this); },
              {false, true, 0});
}

void FrmMain::lblSearchClient_Click()
{
    openWorkWindow(m_ui->lblSearchClient, m_session.windows.searchClient, {true, true, 8200});
}

void FrmMain::CmdReport_Click()
{
    openWorkWindow(m_ui->CmdReport, m_session.windows.reports, {false, false, 0});
}

void FrmMain::cmdChangeDistributor_Click()
{
    if (m_session.login.currentRole == Role::Dealer)
        return;
    frmChooseDistributor choice(
        m_session, [this] { return this; }, this);
    if (choice.exec() == QDialog::Accepted)
        showQueueCounts();
}

void FrmMain::CmdCdKeyAllocation_Click()
{
    if (m_session.login.currentRole == Role::Dealer)
        return;
    m_ui->CmdCdKeyAllocation->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QApplication::restoreOverrideCursor();
}

void FrmMain::cmdREconnect_Click()
{
    QString ignored;
    m_session.database.reopen(&ignored);
    if (m_session.database.isOpen())
        m_session.messages.show(
            {MessageIcon::Information, QStringLiteral("Connected"), MessageButtons::Ok, {}, this});
    else
        m_session.messages.show(
            {MessageIcon::Critical, QStringLiteral("failed"), MessageButtons::Ok, {}, this});
}

void FrmMain::lblPlus_Click()
{
    const Message question{
        MessageIcon::None, QStringLiteral("do you want to close"), MessageButtons::YesNo, {}, this};
    if (m_session.messages.show(question) != MessageAnswer::Yes)
        return;
    close();
    emit programEndRequested();
}

void FrmMain::cmdExit_Click()
{
    emit programEndRequested();
}
