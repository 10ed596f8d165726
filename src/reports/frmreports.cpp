/*
 * Shows one of the current dealer's key reports in a grid. The Show button reads the chosen report
 * name, builds the matching statement for the dealer current at that moment and fills the grid
 * through the session. Double-clicking a cell exports what the grid holds.
 */
#include "reports/frmreports.h"

#include "ui_frmreports.h"

#include "binding/FillControl.h"
#include "binding/MessageService.h"
#include "binding/Session.h"
#include "reports/ReportStatements.h"
#include "store/LoginState.h"

frmreports::frmreports(Session& session, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Tool), m_ui(new Ui::frmreports), m_session(session)
{
    m_ui->setupUi(this);
    // Choosing the first entry runs no report; the grid is filled only when cmdShow is clicked.
    m_ui->cboReport->setCurrentIndex(0);
    connect(m_ui->cmdShow, &QPushButton::clicked, this, &frmreports::cmdShow_Click);
    connect(m_ui->msg, &ResultGrid::cellDoubleClicked, this, &frmreports::msg_DblClick);
    connect(m_ui->cmdClose, &QPushButton::clicked, this, &QDialog::reject);
}

// Defined here, where ui_frmreports.h completes Ui::frmreports, because QScopedPointer needs the
// whole type to delete it.
frmreports::~frmreports() = default;

void frmreports::cmdShow_Click()
{
    // The branches compare the entry's visible text exactly, so renaming an entry in the form
    // without changing it here makes Show load nothing.
    const QString report = m_ui->cboReport->currentText();
    const qint32 dealerId = m_session.login.currentDealerId;
    if (report == QLatin1String("Pending CD Keys"))
        FillControl(m_session, m_ui->msg, ReportStatements::pendingKeys(dealerId));
    else if (report == QLatin1String("Recent PO CD Keys"))
        FillControl(m_session, m_ui->msg, ReportStatements::recentKeys(m_session.packing, dealerId, false));
    else if (report == QLatin1String("Recent Registered CD Keys"))
        FillControl(m_session, m_ui->msg, ReportStatements::recentKeys(m_session.packing, dealerId, true));
    else if (report == QLatin1String("AMC Keys List"))
        m_session.messages.show(
            {MessageIcon::Information, QStringLiteral("Coming Soon"), MessageButtons::Ok, {}, this});

    // The identifier hidden, the key kept in view while the grid scrolls sideways; a grid that was
    // never loaded has too few columns for two fixed ones.
    m_ui->msg->setColWidth(0, 0);
    if (m_ui->msg->cols() > 2)
        m_ui->msg->setFixedCols(2);
}

void frmreports::msg_DblClick()
{
    ExportGridToExcel(m_session, *m_ui->msg, m_ui->cboReport->currentText(), QString(), this, m_spreadsheet);
}
