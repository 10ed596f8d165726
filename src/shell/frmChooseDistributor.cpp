#include "shell/frmChooseDistributor.h"

#include "ui_frmChooseDistributor.h"

#include "binding/ActingForBanner.h"
#include "binding/CentredOnScreen.h"
#include "binding/MessageService.h"
#include "binding/Session.h"
#include "binding/WindowDragger.h"
#include "shell/DealerChoiceStatements.h"
#include "shell/FrmMain.h"
#include "store/Database.h"
#include "store/LoginState.h"

frmChooseDistributor::frmChooseDistributor(Session& session, std::function<FrmMain*()> mainWindow,
                                           QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Tool), m_ui(new Ui::frmChooseDistributor),
      m_session(session), m_mainWindow(std::move(mainWindow))
{
    m_ui->setupUi(this);
    setFixedSize(size());

    connect(m_ui->cmdSave, &QPushButton::clicked, this, &frmChooseDistributor::cmdSave_Click);
    connect(m_ui->Command2, &QPushButton::clicked, this, &frmChooseDistributor::Command2_Click);
    new WindowDragger(this);
    new CentredOnScreen(this);

    loadDealers();
}

frmChooseDistributor::~frmChooseDistributor() = default;

void frmChooseDistributor::showProblem(const QString& text)
{
    m_session.messages.show({MessageIcon::Exclamation, text, MessageButtons::Ok, {}, this});
}

void frmChooseDistributor::loadDealers()
{
    const QueryOutcome dealers = m_session.database.query(DealerChoiceStatements::activeDealers());
    if (!dealers.ok()) {
        showProblem(dealers.error().text); // the list stays empty; the driver's words say why
        return;
    }

    const QueryResult& result = dealers.value();
    for (int row = 0; row < result.rowCount(); ++row) {
        const QVariant name = result.value(row, QStringLiteral("DealerName"));
        if (name.isNull())
            continue;
        m_ui->cboDealer->addItem(name.toString(), result.value(row, QStringLiteral("DealerID")).toInt());
    }

    if (m_ui->cboDealer->count() == 0)
        showProblem(QStringLiteral("There is no active dealer to choose."));
    else
        m_ui->cboDealer->setCurrentIndex(0);
}

void frmChooseDistributor::cmdSave_Click()
{
    const int index = m_ui->cboDealer->currentIndex();
    if (index < 0) {
        showProblem(QStringLiteral("Choose a dealer first."));
        return;
    }
    const qint32 dealerId = m_ui->cboDealer->itemData(index).toInt();
    const QString dealerName = m_ui->cboDealer->itemText(index);

    LoginState& login = m_session.login;
    login.currentDealerId = dealerId;
    login.currentDistributorId = dealerId;
    login.currentRole = Role::Dealer;
    login.currentDealerName = dealerName;

    FrmMain* main = m_mainWindow();
    main->setCaption(FrmMain::captionText(dealerName, login.serverDate));
    ActingForBanner::showOn(main, login);
    accept();
    main->show();
    main->raise();
    main->activateWindow();
}

void frmChooseDistributor::Command2_Click()
{
    reject();
}
