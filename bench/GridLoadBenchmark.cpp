// Loads 100,000 rows of 20 columns into the result grid through the loader, and reads the same
// rows with SQLite's own interface, in one run; prints the ratio of the two and the peak memory.

#include "LargeData.h"

#include "binding/FillControl.h"
#include "binding/MessageService.h"
#include "binding/ResultGrid.h"
#include "binding/Session.h"
#include "store/Database.h"
#include "store/LoginState.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <QApplication>
#include <QTemporaryDir>

#include <map>
#include <string>
#include <vector>

namespace {

const int rowCount = 100000;
QString databasePath;

class SilentMessages : public MessageService
{
public:
    MessageAnswer show(const Message& message) override
    {
        qWarning("message: %s", qPrintable(message.text));
        return MessageAnswer::Ok;
    }
};

QString selectAll()
{
    return QStringLiteral("SELECT ") + largeTableColumns() +
           QStringLiteral(" FROM tblClientDetails ORDER BY InstID");
}

// The plain read: every value as text, kept, as a grid would need it.
void plainRead(benchmark::State& state)
{
    const QByteArray sql = selectAll().toUtf8();
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(databasePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr);
        std::vector<std::string> cells;
        cells.reserve(size_t(rowCount) * 20);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int c = 0; c < 20; ++c) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
                cells.emplace_back(text ? text : "<NULL>");
            }
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        benchmark::DoNotOptimize(cells.data());
        state.counters["rows"] = double(cells.size() / 20);
        state.PauseTiming(); // freeing what was read is not reading
        cells = {};
        state.ResumeTiming();
    }
}

void gridLoad(benchmark::State& state)
{
    ConnectionSettings settings;
    settings.embeddedPath = databasePath;
    Database db(settings);
    QString error;
    db.open(&error);
    LoginState login;
    SilentMessages messages;
    Session session{db, login, messages, PackedFields(QStringLiteral("bench"))};
    for (auto _ : state) {
        state.PauseTiming();
        auto grid = std::make_unique<ResultGrid>();
        grid->setFixedRows(1);
        state.ResumeTiming();
        FillControl(session, grid.get(), {selectAll(), {}});
        state.counters["rows"] = double(grid->rows() - 2);
        state.PauseTiming(); // freeing the grid is not loading it
        grid.reset();
        state.ResumeTiming();
    }
}

class RecordingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QTemporaryDir dir;
    databasePath = dir.filePath(QStringLiteral("large.db"));
    {
        ConnectionSettings settings;
        settings.embeddedPath = databasePath;
        Database schemaOnly(settings);
        QString error;
        if (!schemaOnly.open(&error) || !writeLargeKeyTable(databasePath, rowCount, &error)) {
            qCritical("cannot make the large database: %s", qPrintable(error));
            return 1;
        }
    }

    for (auto* run : {benchmark::RegisterBenchmark("plain_read", plainRead),
                      benchmark::RegisterBenchmark("grid_load", gridLoad)})
        run->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(5)->ReportAggregatesOnly(true);
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double plain = reporter.seconds["plain_read/iterations:2/repeats:5_median"];
    const double grid = reporter.seconds["grid_load/iterations:2/repeats:5_median"];
    if (plain > 0)
        printf("grid load / plain read (medians): %.2f (goal: at most 1.5)\n", grid / plain);
    printf("peak memory: %.0f MiB\n", usage.ru_maxrss / 1024.0);
    return 0;
}
