#include "binding/DesktopOpener.h"

#include <QCursor>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>
#include <QUrl>

bool openInDesktop(const QString& path, [[maybe_unused]] const QString& program,
                   [[maybe_unused]] int answerWithinMs)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // Not a child of anything: an opener still running when we stop waiting goes on, and the
    // object goes when it ends.
    auto* opener = new QProcess;
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    opener->start(program, {path});
    const bool started = opener->waitForStarted();
    const bool answered = started && opener->waitForFinished(answerWithinMs);
    QGuiApplication::restoreOverrideCursor();
    if (started && !answered) {
        QObject::connect(opener, &QProcess::finished, opener, &QObject::deleteLater);
        return false;
    }
    const bool opened = answered && opener->exitStatus() == QProcess::NormalExit && opener->exitCode() == 0;
    delete opener;
    return opened;
#else
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
#endif
}
