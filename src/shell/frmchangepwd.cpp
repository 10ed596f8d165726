#include "shell/frmchangepwd.h"

#include "ui_frmchangepwd.h"

#include "binding/MessageService.h"
#include "binding/Session.h"
#include "binding/StorableText.h"
#include "binding/WindowDragger.h"
#include "shell/PasswordStatements.h"
#include "store/Database.h"
#include "store/LoginState.h"

namespace {

// What did not happen, the database's reason, and what to do where that is plain. (The desk words
// its failed recording the same way; the shell cannot use the desk's helper.)
QString notChangedText(const DbError& error)
{
    QString text = QStringLiteral("The password was not changed.\n") + error.text;
    // The embedded engine's result code (a SQLSTATE has five characters): its low byte is the primary code.
    bool isNumber = false;
    const int embeddedCode = error.sqlState.toInt(&isNumber) & 0xff;
    isNumber = isNumber && error.sqlState.size() < 5;
    const bool busy = isNumber && (embeddedCode == 5 || embeddedCode == 6);
    const bool full = isNumber && embeddedCode == 13;
    // SQL Server: chosen as a deadlock victim, or a lock request timed out.
    if (busy || error.hasNativeCode(1205) || error.hasNativeCode(1222))
        text += QStringLiteral("\nPlease try again.");
    else if (full)
        text += QStringLiteral("\nPlease free some disk space and try again.");
    return text;
}

} // namespace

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
    if (const QString missing = m_session.database.codePage().missingCharacters(password); !missing.isEmpty()) {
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
    const ExecOutcome outcome =
        m_session.database.execute(PasswordStatements::updatePassword(userName, password));
    if (!outcome.ok()) {
        m_session.messages.show(
            {MessageIcon::Exclamation, notChangedText(outcome.error()), MessageButtons::Ok, {}, this});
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
