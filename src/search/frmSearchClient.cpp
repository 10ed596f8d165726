/*
 * Runs client searches from three boxes and shows the matches in one grid. The CD key and client
 * boxes search at each change of their text, the mobile box only when Return is pressed. Each
 * handler passes its own text and leaves the other two blank, so FillClientDetails searches by
 * that box alone. The text is checked for storable characters before the statement is built and
 * sent.
 */
#include "search/frmSearchClient.h"

#include "ui_frmSearchClient.h"

#include "binding/FillControl.h"
#include "binding/MessageService.h"
#include "binding/Session.h"
#include "binding/StorableText.h"
#include "search/SearchStatements.h"

frmSearchClient::frmSearchClient(Session& session, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Tool), m_ui(new Ui::frmSearchClient), m_session(session)
{
    m_ui->setupUi(this);
    connect(m_ui->txtCDKey, &QLineEdit::textChanged, this, &frmSearchClient::txtCDKey_Change);
    connect(m_ui->txtClientID, &QLineEdit::textChanged, this, &frmSearchClient::txtClientID_Change);
    connect(m_ui->txtMobileNo, &QLineEdit::returnPressed, this, &frmSearchClient::txtMobileNo_Enter);
    connect(m_ui->msg, &ResultGrid::cellDoubleClicked, this, &frmSearchClient::msg_DblClick);
    connect(m_ui->cmdClose, &QPushButton::clicked, this, &QDialog::reject);
}

// The unique pointer to the form deletes it here, where ui_frmSearchClient.h has made its type
// complete; the header only declares it.
frmSearchClient::~frmSearchClient() = default;

QString frmSearchClient::captionOf(SearchStatements::SearchKind kind)
{
    switch (kind) {
    case SearchStatements::SearchKind::CdKey:
        return QStringLiteral("CD Key");
    case SearchStatements::SearchKind::ClientCode:
        return QStringLiteral("ClientID");
    case SearchStatements::SearchKind::MobileNumber:
        return QStringLiteral("Mobile No");
    }
    // Reached only by a value outside the enumeration. With no default in the switch, compilers
    // can warn about a new kind that lacks a caption.
    return {};
}

void frmSearchClient::FillClientDetails(const QString& CdKey, const QString& ClientCode,
                                        const QString& MobileNUmber)
{
    const auto search = SearchStatements::chooseSearch(CdKey, ClientCode, MobileNUmber);
    // Emptying a box ends here, so the grid keeps its last rows.
    if (!search)
        return;
    if (const std::optional<QString> refused = unstorableTextMessage(
            m_session.database, {{captionOf(search->kind), search->text}})) {
        // Said once while the box keeps the character: the CD key and client boxes search as typed.
        if (*refused != m_lastRefusal)
            m_session.messages.show({MessageIcon::Exclamation, *refused, MessageButtons::Ok, {}, this});
        // Kept so that the next keystroke, if it yields the same message, is refused silently.
        m_lastRefusal = *refused;
        return;
    }
    // An accepted text ends the run of refusals, so the same message is shown again if the
    // character returns.
    m_lastRefusal.clear();
    FillControl(m_session, m_ui->msg, SearchStatements::clientDetails(m_session.packing, *search));
}

void frmSearchClient::txtCDKey_Change(const QString& text)
{
    FillClientDetails(text, QString(), QString());
}

void frmSearchClient::txtClientID_Change(const QString& text)
{
    FillClientDetails(QString(), text, QString());
}

void frmSearchClient::txtMobileNo_Enter()
{
    FillClientDetails(QString(), QString(), m_ui->txtMobileNo->text());
}

void frmSearchClient::msg_DblClick()
{
    ExportGridToExcel(m_session, *m_ui->msg, QStringLiteral("CDKey Details"), QString(), this, m_spreadsheet);
}
