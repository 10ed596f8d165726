#pragma once

#include <QDialog>
#include <QScopedPointer>

namespace Ui {
class frmchangepwd;
}
struct Session;

// Gives the logged-in user a new password.
class frmchangepwd : public QDialog
{
    Q_OBJECT
public:
    explicit frmchangepwd(Session& session, QWidget* parent = nullptr);
    ~frmchangepwd() override;

private:
    void cmdSave_Click();
    void Command2_Click();

    QScopedPointer<Ui::frmchangepwd> m_ui;
    Session& m_session;
};
