#pragma once

#include <functional>

struct sqlite3;

// How the embedded connection waits while another process writes to the database file: it
// retries for up to a time-out and tells an observer when a wait starts and when it is over,
// so that the window can show the busy pointer.
class EmbeddedBusyWait
{
public:
    using Observer = std::function<void(bool waiting)>;

    explicit EmbeddedBusyWait(int timeoutMilliseconds = 5000) : m_timeoutMs(timeoutMilliseconds) {}

    void install(sqlite3* handle);
    void setObserver(Observer observer) { m_observer = std::move(observer); }
    void setTimeout(int milliseconds) { m_timeoutMs = milliseconds; }
    // Called when a statement has finished: ends a wait that was reported.
    void finished();

private:
    static int onBusy(void* self, int attempt);

    int m_timeoutMs;
    bool m_waiting = false;
    Observer m_observer;
};
