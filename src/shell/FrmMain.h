#pragma once

#include "binding/WorkWindows.h"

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

    // Puts the grid's view in place and fills the grid; run once, right after construction. The
    // line of counts under the grid is filled by whoever shows the window (showQueueCounts).
    void load();
    // Fills the grid with the current dealer's 100 newest keys whose joined texts contain the filter.
    // A filter with a character the database cannot store is refused with a message, unsent.
    void FillUNRegisteredCDKeys(const QString& FilerKeys);

    // Counts the registrations of the last days into the line under the grid.
    void showQueueCounts();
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
};
