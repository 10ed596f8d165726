#pragma once

#include <QDialog>
#include <QScopedPointer>

#include <functional>

namespace Ui {
class frmChooseDistributor;
}
struct Session;
class FrmMain;

// Lets the vendor's staff work as one of the active dealers: the choice becomes the login's
// dealer and distributor, and the main window takes the dealer's name as its caption.
class frmChooseDistributor : public QDialog
{
    Q_OBJECT
public:
    // mainWindow gives the main window, creating and loading it first when there is none yet.
    frmChooseDistributor(Session& session, std::function<FrmMain*()> mainWindow, QWidget* parent = nullptr);
    ~frmChooseDistributor() override;

private:
    void loadDealers();
    void cmdSave_Click();
    void Command2_Click();
    void showProblem(const QString& text);

    QScopedPointer<Ui::frmChooseDistributor> m_ui;
    Session& m_session;
    std::function<FrmMain*()> m_mainWindow;
};
