#pragma once

#include "binding/ExportGridToExcel.h"
#include "search/SearchStatements.h"

#include <QDialog>
#include <QScopedPointer>

namespace Ui {
class frmSearchClient;
}
struct Session;

// Finds client records of every dealer by CD key, client code (or contact person) or mobile
// number and shows the first 20; a double click copies the grid into a spreadsheet.
class frmSearchClient : public QDialog
{
    Q_OBJECT
public:
    explicit frmSearchClient(Session& session, QWidget* parent = nullptr);
    ~frmSearchClient() override;

    // Searches by the first text that is not blank; does nothing when all three are blank. A text
    // with a character the database cannot store is refused with a message, unsent.
    void FillClientDetails(const QString& CdKey, const QString& ClientCode, const QString& MobileNUmber);

    void setSpreadsheetOutput(SpreadsheetOutput output) { m_spreadsheet = std::move(output); }

private:
    void txtCDKey_Change(const QString& text);
    void txtClientID_Change(const QString& text);
    void txtMobileNo_Enter();
    void msg_DblClick();
    // The caption beside the box of a search.
    static QString captionOf(SearchStatements::SearchKind kind);

    QScopedPointer<Ui::frmSearchClient> m_ui;
    Session& m_session;
    SpreadsheetOutput m_spreadsheet;
    QString m_lastRefusal; // the message of the last refused search; empty after one that was sent
};
