#include "shell/frmchangepwd.h"

#include "ui_frmchangepwd.h"

#include "binding/MessageService.h"
#include "binding/Session.h"
#include "binding/StorableText.h"
#include "binding/StoreFailureText.h"
#include "binding/WindowDragger.h"
#include "shell/PasswordStatements.h"
#include "store/Database.h"
#include "store/LoginState.h"

frmchangepwd::frmchangepwd(Session& session, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Tool), m_ui(new Ui::frmchangepwd), m_session(session)
{
    m_ui->setupUi(this);
    m_ui->lblLabels_0->setObjectName(QStringLiteral("lblLabels(0)"));
    m_ui->lblLabels_1->setObjectName(QStringLiteral("lblLabels(1)"));
    setFixedSize(size());
    m_ui->txtUserName->setText(m_session.login.currentUserName);

    connect(m_ui->cmdSave, &QPushButton::clicked, this, &frmchangepwd::cmdSave_Click);
    connect(m_ui->Command2, &QPushButton::clicked, this, &frmchangepwd::Command2_Click);
    new WindowDragger(this);
}

frmchangepwd::~frmchangepwd() = default;

void frmchangepwd::cmdSave_Click()
{
    const QString userName = m_ui->txtUserName->text();
    const QString password = m_ui->txtPassword->text();
    if (const std::optional<QString> refused = unstorableTextMessage(
            m_session.database, {{QStringLiteral("New Password"), password}})) {
        m_session.messages.show({MessageIcon::Exclamation, *refused, MessageButtons::Ok, {}, this});
        return;
    }
    if (const QString missing = m_session.database.codePageMissingCharacters(password); !missing.isEmpty()) {
        // Stored, they would turn into "?" and the user could not log in again.
        m_session.messages.show({MessageIcon::Exclamation,
                                 QStringLiteral("The password was not changed: the database cannot store the "
                                                "characters %1. Please choose a password without them.")
                                     .arg(missing),
                                 MessageButtons::Ok,
                                 {},
                                 this});
        return;
    }
    // One transaction of one request: the password changes whole or not at all.
    const ExecOutcome outcome =
        m_session.database.executeAll({PasswordStatements::updatePassword(userName, password)});
    if (!outcome.ok()) {
        m_session.messages.show(
            {MessageIcon::Exclamation, storeFailureText(QStringLiteral("The password was not changed."), outcome.error()), MessageButtons::Ok, {}, this});
        return;
    }
    // A driver that cannot count the rows (-1) is taken at its word that the statement worked.
    if (outcome.value() == 0) {
        m_session.messages.show(
            {MessageIcon::Exclamation,
             QStringLiteral("The password was not changed: no user named %1 was found.").arg(userName),
             MessageButtons::Ok,
             {},
             this});
        return;
    }
    m_session.messages.show(
        {MessageIcon::Information, QStringLiteral("changed"), MessageButtons::Ok, {}, this});
    accept();
}

void frmchangepwd::Command2_Click()
{
    reject();
}
