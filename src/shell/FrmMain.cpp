#include "shell/FrmMain.h"

#include "ui_FrmMain.h"

#include "binding/Session.h"
#include "binding/WindowDragger.h"

#include <QLocale>
#include <QScreen>

FrmMain::FrmMain(Session& session, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_ui(new Ui::FrmMain), m_session(session)
{
    m_ui->setupUi(this);
    setFixedSize(size());
    new WindowDragger(this);
}

FrmMain::~FrmMain() = default;

void FrmMain::showEvent(QShowEvent* event)
{
    if (!m_centred && screen()) {
        move(screen()->availableGeometry().center() - rect().center());
        m_centred = true;
    }
    QWidget::showEvent(event);
}

void FrmMain::setCaption(const QString& text)
{
    m_ui->lblCaption->setText(text);
}

void FrmMain::setChangeDistributorEnabled(bool enabled)
{
    m_ui->cmdChangeDistributor->setEnabled(enabled);
}

void FrmMain::setCdKeyAllocationEnabled(bool enabled)
{
    m_ui->CmdCdKeyAllocation->setEnabled(enabled);
}

QString FrmMain::captionText(const QString& name, const QDate& serverDate)
{
    return name + QStringLiteral("  ") + QLocale::system().toString(serverDate, QLocale::ShortFormat);
}
