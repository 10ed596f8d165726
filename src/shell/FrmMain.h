#pragma once

#include <QDate>
#include <QScopedPointer>
#include <QWidget>

namespace Ui {
class FrmMain;
}
struct Session;

// The window the user works from after the login.
class FrmMain : public QWidget
{
    Q_OBJECT
public:
    explicit FrmMain(Session& session, QWidget* parent = nullptr);
    ~FrmMain() override;

    void setCaption(const QString& text);
    void setChangeDistributorEnabled(bool enabled);
    void setCdKeyAllocationEnabled(bool enabled);

    // The caption line: a name, two blanks and the server's date in the short date format.
    static QString captionText(const QString& name, const QDate& serverDate);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QScopedPointer<Ui::FrmMain> m_ui;
    Session& m_session;
    bool m_centred = false;
};
