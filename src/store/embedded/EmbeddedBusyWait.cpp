#include "store/embedded/EmbeddedBusyWait.h"

#include <sqlite3.h>

namespace {
constexpr int PauseMilliseconds = 10;
}

void EmbeddedBusyWait::install(sqlite3* handle)
{
    sqlite3_busy_handler(handle, &EmbeddedBusyWait::onBusy, this);
}

int EmbeddedBusyWait::onBusy(void* self, int attempt)
{
    auto* wait = static_cast<EmbeddedBusyWait*>(self);
    if (attempt * PauseMilliseconds >= wait->m_timeoutMs)
        return 0; // give up: the statement fails with "database is locked"
    if (!wait->m_waiting) {
        wait->m_waiting = true;
        if (wait->m_observer)
            wait->m_observer(true);
    }
    sqlite3_sleep(PauseMilliseconds);
    return 1;
}

void EmbeddedBusyWait::finished()
{
    if (!m_waiting)
        return;
    m_waiting = false;
    if (m_observer)
        m_observer(false);
}
