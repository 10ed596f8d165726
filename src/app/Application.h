#pragma once

class QApplication;

// Puts the program together: settings, the connection, the login state and the login window.
namespace Application {

// The names under which the platform's folders hold the program's settings and data.
void setIdentity();

int run(QApplication& app);

} // namespace Application
