#pragma once

#include "binding/WorkWindows.h"
#include "shell/RegistrationQueue.h"
#include "store/QueryResult.h"
#include "store/Statement.h"

#include <QDate>
#include <QScopedPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class FrmMain;
}
class ClickableLabel;
class QDialog;
struct Session;

// The window the user works from after the login: the current dealer's newest CD keys and the
// label-buttons that open every other window.
class FrmMain : public QWidget
{
    Q_OBJECT
public:
    explicit FrmMain(Session& session, QWidget* parent = nullptr);
    ~FrmMain() override;

    // Puts the grid's view in place, fills the grid with the current dealer's newest keys and counts
    // the registrations of the last days, in one request together with the caller's own queries;
    // gives their answers in order. Run by whoever shows the window first; a later call leaves the
    // view as it is.
    QList<QueryOutcome> load(const QList<Statement>& alsoAsk = {});
    // Fills the grid with the current dealer's 100 newest keys whose joined texts contain the filter.
    // A filter with a character the database cannot store is refused with a message, unsent.
    void FillUNRegisteredCDKeys(const QString& FilerKeys);

    // Counts the registrations of the last days into the line under the grid.
    void showQueueCounts();
    // Shows the counts of an answer in that line; a failure says so there, with the reason in the
    // line's tooltip, and a lost connection is opened again quietly.
    void showQueueCounts(const DbOutcome<QueueCounts>& counts);
    // Fills the grid with those registrations, newest first.
    void showQueueRows();

    void setCaption(const QString& text);
    void setChangeDistributorEnabled(bool enabled);
    void setCdKeyAllocationEnabled(bool enabled);

    // The caption line: a name, two blanks and the server's date in the short date format.
    static QString captionText(const QString& name, const QDate& serverDate);

signals:
    // Exit, or Close confirmed: the program ends.
    void programEndRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct OpenerStyle
    {
        bool hourglass = false; // while the window loads
        bool letEventsRun = false;
        int heightTwips = 0; // 0: the window keeps its height
    };
    // Makes a window and shows it modally just below this window's title area, its label greyed
    // meanwhile.
    void openBelow(ClickableLabel* opener, const std::function<std::unique_ptr<QDialog>()>& makeWindow,
                   const OpenerStyle& style);
    // The grid and the line of counts (and the view first, when asked), in one request with the
    // caller's queries; the answers to those.
    QList<QueryOutcome> fillGridAndCounts(const QString& filter, bool withView,
                                          const QList<Statement>& alsoAsk);
    // Whether the filter can be sent; a message says why not.
    bool acceptsFilter(const QString& filter);
    void fillGrid(QueryOutcome answer);
    // The view the grid reads is missing and this login may not make it: what to ask for.
    void showViewMissing(const DbError& why);
    void openWorkWindow(ClickableLabel* opener, const WorkWindows::Maker& maker, const OpenerStyle& style);

    void cmdRefresh_Click();
    void cmdRegistration_Click();
    void cmdchangePwd_Click();
    void lblSearchClient_Click();
    void CmdReport_Click();
    void cmdChangeDistributor_Click();
    void CmdCdKeyAllocation_Click();
    void cmdREconnect_Click();
    void lblPlus_Click();
    void cmdExit_Click();

    QScopedPointer<Ui::FrmMain> m_ui;
    Session& m_session;
    bool m_viewInPlace = false;
};
