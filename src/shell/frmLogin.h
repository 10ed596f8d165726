#pragma once

#include "shell/LoginSteps.h"

#include <QDialog>
#include <QScopedPointer>

#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class frmLogin;
}
struct Session;
class FrmMain;

// The first window: checks the program's version and the user's name and password, fills the
// login state and hands over to the main window.
class frmLogin : public QDialog
{
    Q_OBJECT
public:
    frmLogin(Session& session, double appVersionNumber, QWidget* parent = nullptr);
    ~frmLogin() override;

    // The main window once the login has handed over to it.
    FrmMain* mainWindow() const { return m_mainWindow.get(); }

signals:
    // Cancel, or a version the database does not allow: the program ends.
    void programEndRequested();

public slots:
    void reject() override; // Esc

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void cmdOK_Click();
    void cmdok1_Click();
    void cmdCancel_Click();

    // Runs a step until it does not fail or the user cancels; nullopt when cancelled. While it
    // runs, the busy pointer and the status text say what the window waits for.
    std::optional<LoginSteps::Outcome> runStep(const QString& status,
                                               const std::function<LoginSteps::Outcome()>& step);
    // Shows a failed step's reason; true when the user asks to try it again.
    bool offersRetry(const LoginSteps::Outcome& failed);
    QString connectingStatus() const;
    // Tells the user when the name or the password holds a character the database cannot store,
    // and puts the cursor in that box.
    bool refusesUnstorableText();
    void runLoginSequence();
    void handOver(LoginSteps& steps);
    // The main window, made and loaded on first use.
    FrmMain* ensureMainWindow();

    QScopedPointer<Ui::frmLogin> m_ui;
    Session& m_session;
    std::unique_ptr<FrmMain> m_mainWindow;
};
