#pragma once

class QApplication;

// Puts the program together: settings, the connection, the login state and the login window.
namespace Application {

int run(QApplication& app);

} // namespace Application
