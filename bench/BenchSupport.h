#pragma once

#include "binding/MessageService.h"
#include "store/Settings.h"

#include <benchmark/benchmark.h>

#include <QObject>

#include <map>
#include <string>
#include <vector>

class QWidget;
struct sqlite3;

// Message boxes of a benchmark: written to the log, answered OK.
class SilentMessages : public MessageService
{
public:
    MessageAnswer show(const Message& message) override;
};

// The middle value (the mean of the two middle ones for an even count); 0 for none.
double median(std::vector<double> values);

// Keeps the real and CPU time of every run, in milliseconds and in the order of the runs, by the
// benchmark's name (without the part after the first '/', so that rounds of one benchmark fall
// together).
class RecordingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override;
    double median(const std::string& name) const { return ::median(realTimes(name)); }
    std::vector<double> realTimes(const std::string& name) const;
    std::vector<double> cpuTimes(const std::string& name) const;

private:
    std::map<std::string, std::vector<double>> m_realMs;
    std::map<std::string, std::vector<double>> m_cpuMs;
};

// Counts the paints of a widget, so that a benchmark can wait for the one that follows a load.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget* widget);
    int paints() const { return m_paints; }
    // Lets events run until the widget has painted more than `seen` times (at most two seconds).
    bool waitBeyond(int seen) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int m_paints = 0;
};

// Shows a window and lets events run until the platform has put it on the screen.
bool showAndWaitExposed(QWidget* window);

// Bytes the process holds from the allocator now, and at most so far (peak resident size).
qint64 heapBytesInUse();
double peakResidentMiB();
// Page faults the process has taken so far that needed no disk (fresh memory, mostly).
qint64 minorPageFaults();

// The settings of the embedded database at `path`.
ConnectionSettings embeddedSettings(const QString& path);

// Runs SQL on a connection of SQLite's own interface; false with SQLite's message.
bool runSql(sqlite3* db, const char* sql, QString* error);

// Runs the program's offscreen unless a platform is chosen.
void useOffscreenPlatformByDefault();
