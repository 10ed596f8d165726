#pragma once

#include <QDialog>

#include <functional>
#include <memory>

struct Session;

// The windows the main window opens from folders that build on the shell: the registration
// desk, the client search and the reports. The application hands in how to make them, so that
// the shell does not depend on those folders. An empty maker leaves its label without effect.
struct WorkWindows
{
    using Maker = std::function<std::unique_ptr<QDialog>(Session& session, QWidget* parent)>;

    Maker registration;
    Maker searchClient;
    Maker reports;
};
