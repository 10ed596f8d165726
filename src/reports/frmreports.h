#pragma once

#include "binding/ExportGridToExcel.h"

#include <QDialog>
#include <QScopedPointer>

namespace Ui {
class frmreports;
}
struct Session;

// The current dealer's pending, recently ordered and recently registered CD keys, one report at
// a time; a double click copies the grid into a spreadsheet under the chosen report's name.
class frmreports : public QDialog
{
    Q_OBJECT
public:
    explicit frmreports(Session& session, QWidget* parent = nullptr);
    ~frmreports() override;

    void setSpreadsheetOutput(SpreadsheetOutput output) { m_spreadsheet = std::move(output); }

private:
    void cmdShow_Click();
    void msg_DblClick();

    QScopedPointer<Ui::frmreports> m_ui;
    Session& m_session;
    SpreadsheetOutput m_spreadsheet;
};
