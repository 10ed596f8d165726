#pragma once

#include "binding/WorkWindows.h"

// The registration desk, the client search and the reports, as the main window opens them.
WorkWindows programWorkWindows();
