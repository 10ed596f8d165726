#include "binding/DesktopOpener.h"

#include <QCursor>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>
#include <QUrl>

#ifdef Q_OS_WIN
#include <QDir>

#include <string>

#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>
#endif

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
#elif defined(Q_OS_WIN)
    // The shell itself, which says whether a program took the file; no "Open with" dialog for a
    // type that none is registered for.
    const std::wstring file = QDir::toNativeSeparators(path).toStdWString();
    SHELLEXECUTEINFOW request{};
    request.cbSize = sizeof request;
    request.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    request.lpVerb = L"open";
    request.lpFile = file.c_str();
    request.nShow = SW_SHOWNORMAL;
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    const bool opened = ShellExecuteExW(&request);
    QGuiApplication::restoreOverrideCursor();
    return opened;
#else
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
#endif
}
