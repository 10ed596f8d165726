#pragma once

#include <QString>

// Asks the desktop to open a file in the user's program for its type; true only when the desktop
// confirms that it did.
//
// On Linux and the other free desktops this runs the desktop's opener `program` (xdg-open, found
// on the PATH) with the file and takes its exit code: xdg-open also exits when nothing opens the
// type ("no method available"), where Qt's own opener reports success. An opener that has not
// answered within `answerWithinMs` (xdg-open without a desktop may run the spreadsheet program
// itself and wait for it) is left running and counts as not confirmed. On Windows the shell's
// answer (ShellExecuteEx) is taken, on macOS the system's through QDesktopServices.
bool openInDesktop(const QString& path, const QString& program = QStringLiteral("xdg-open"),
                   int answerWithinMs = 5000);
