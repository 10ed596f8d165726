/*
 * Shared plumbing for the benchmark programs: message boxes that need no user, run times kept for
 * later statistics, waits that pump Qt events, and memory readings from glibc and the kernel.
 * Times are filed under a shortened benchmark name as runs are reported, and the same short name
 * fetches them afterwards. The waits process events on the calling thread and give up after a
 * fixed time, so their bool result tells whether the awaited state came. The platform default must
 * be set before QApplication is constructed, because Qt reads it there.
 */
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <malloc.h>
#include <sqlite3.h>
#include <sys/resource.h>

MessageAnswer SilentMessages::show(const Message& message)
{
    qWarning("message: %s", qPrintable(message.text));
    return MessageAnswer::Ok;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void RecordingReporter::ReportRuns(const std::vector<Run>& runs)
{
    for (const Run& run : runs) {
        // Aggregate rows (mean, median, deviation) are skipped, or they would be counted as
        // further runs.
        if (run.run_type != Run::RT_Iteration)
            continue;
        const std::string full = run.benchmark_name();
        // "export/round:3/iterations:1" becomes "export"; without a slash, find gives npos and the
        // whole name stays.
        const std::string name = full.substr(0, full.find('/'));
        const double iterations = double(run.iterations);
        // The accumulated time is in seconds over all iterations: 0.5 s over 10 iterations is
        // stored as 50 ms.
        m_realMs[name].push_back(run.real_accumulated_time / iterations * 1000.0);
        m_cpuMs[name].push_back(run.cpu_accumulated_time / iterations * 1000.0);
    }
    ConsoleReporter::ReportRuns(runs);
}

std::vector<double> RecordingReporter::realTimes(const std::string& name) const
{
    const auto found = m_realMs.find(name);
    return found == m_realMs.end() ? std::vector<double>{} : found->second;
}

std::vector<double> RecordingReporter::cpuTimes(const std::string& name) const
{
    const auto found = m_cpuMs.find(name);
    return found == m_cpuMs.end() ? std::vector<double>{} : found->second;
}

PaintCounter::PaintCounter(QWidget* widget) : QObject(widget)
{
    widget->installEventFilter(this);
}

bool PaintCounter::waitBeyond(int seen) const
{
    QElapsedTimer timer;
    timer.start();
    while (m_paints <= seen && timer.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return m_paints > seen;
}

bool PaintCounter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint)
        ++m_paints;
    return QObject::eventFilter(watched, event);
}

bool showAndWaitExposed(QWidget* window)
{
    window->show();
    QElapsedTimer timer;
    timer.start();
    // windowHandle() is null until the native window exists, so it is tested before isExposed().
    while (!(window->windowHandle() && window->windowHandle()->isExposed()) && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
    return window->windowHandle() && window->windowHandle()->isExposed();
}

qint64 heapBytesInUse()
{
    const struct mallinfo2 info = mallinfo2();
    // Large blocks that malloc maps separately are missing from uordblks, so hblkhd is added.
    return qint64(info.uordblks + info.hblkhd);
}

double peakResidentMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

qint64 minorPageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

ConnectionSettings embeddedSettings(const QString& path)
{
    ConnectionSettings settings;
    settings.embeddedPath = path;
    return settings;
}

bool runSql(sqlite3* db, const char* sql, QString* error)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    *error = QString::fromUtf8(message);
    // SQLite allocated the message, so it is released here once its text is copied.
    sqlite3_free(message);
    return false;
}

void useOffscreenPlatformByDefault()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}
