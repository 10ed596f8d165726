// What a user waits for when a result grid fills, against a plain read of the same rows with
// SQLite's own interface that keeps every value: a load into a shown grid up to its first paint,
// and a refresh over a grid that already holds the rows (its old rows are dropped inside the wait).
// A bare read (each value in its own type, copied into one buffer that is kept from round to round)
// shows the floor beneath both. Each run counts the page faults it takes.
// 100,000 rows of 20 columns. The three run in turn, round after round, in one run, so that the
// drift of a shared machine falls on each alike; the medians, their ratios against the goal, the
// memory the grid keeps per row against the text it holds, and the peak memory are printed.

#include "BenchSupport.h"
#include "LargeData.h"

#include "binding/FillControl.h"
#include "binding/ResultGrid.h"
#include "binding/Session.h"
#include "store/Database.h"
#include "store/LoginState.h"

#include <sqlite3.h>

#include <QApplication>
#include <QTableView>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

namespace {

const int rowCount = 100000;
const int rounds = 7;
const double ratioGoal = 1.2;
const double memoryGoal = 2.0; // memory per row against the text it holds
const QString packingKey = QStringLiteral("bench");

QString databasePath;
double textBytesPerRow = 0;

Statement selectAll()
{
    return {QStringLiteral("SELECT ") + largeTableColumns() +
                QStringLiteral(" FROM tblClientDetails ORDER BY InstID"),
            {}};
}

// A window with a grid of the main window's size, on the screen.
struct ShownGrid
{
    ShownGrid() : grid(new ResultGrid(&window)), painted(grid->view()->viewport())
    {
        window.resize(620, 420);
        grid->setGeometry(10, 10, 586, 380);
        grid->setFixedRows(1);
        showAndWaitExposed(&window);
    }

    QWidget window;
    ResultGrid* grid; // owned by the window
    PaintCounter painted;
};

struct Connection
{
    Connection() : db(embeddedSettings(databasePath)), session{db, login, messages, PackedFields(packingKey)}
    {
        QString error;
        if (!db.open(&error))
            qFatal("cannot open the benchmark database: %s", qPrintable(error));
    }

    Database db;
    LoginState login;
    SilentMessages messages;
    Session session;
};

// Loads the rows and waits for the grid's first paint after them.
void loadAndPaint(Connection& connection, ShownGrid& shown)
{
    const int paintsBefore = shown.painted.paints();
    FillControl(connection.session, shown.grid, selectAll());
    if (!shown.painted.waitBeyond(paintsBefore))
        qWarning("the grid did not paint after its load");
}

// Loads and paints as the timed part of a benchmark, counting the page faults it takes.
void timedLoadAndPaint(benchmark::State& state, Connection& connection, ShownGrid& shown)
{
    const qint64 faults = minorPageFaults();
    loadAndPaint(connection, shown);
    state.counters["page_faults"] = double(minorPageFaults() - faults);
    state.counters["rows"] = shown.grid->rows() - 2;
}

// Every value as text, kept, as a grid would need it: one string per value.
struct StringPerValue
{
    StringPerValue() { cells.reserve(size_t(rowCount) * 20); }
    ~StringPerValue()
    {
        if (!cells.empty())
            textBytesPerRow = double(textBytes) / double(cells.size() / 20);
    }
    void addRow(sqlite3_stmt* statement)
    {
        for (int c = 0; c < 20; ++c) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
            textBytes += sqlite3_column_bytes(statement, c);
            cells.emplace_back(text ? text : "<NULL>");
        }
    }

    std::vector<std::string> cells;
    qint64 textBytes = 0;
};

// The least a reader can do: every value in its own type, copied into one buffer. The buffer
// stays from round to round, so that its memory is not fresh from the system (no page faults),
// as the grid's blocks mostly come from memory the allocator already holds.
struct OneBuffer
{
    OneBuffer()
    {
        bytes.clear();
        ends.clear();
        bytes.reserve(size_t(rowCount) * 400);
        ends.reserve(size_t(rowCount) * 20);
    }
    void addRow(sqlite3_stmt* statement)
    {
        for (int c = 0; c < 20; ++c) {
            switch (sqlite3_column_type(statement, c)) {
            case SQLITE_INTEGER: {
                const sqlite3_int64 number = sqlite3_column_int64(statement, c);
                bytes.append(reinterpret_cast<const char*>(&number), sizeof number);
                break;
            }
            case SQLITE_NULL:
                break;
            default:
                bytes.append(reinterpret_cast<const char*>(sqlite3_column_text(statement, c)),
                             size_t(sqlite3_column_bytes(statement, c)));
            }
            ends.push_back(quint32(bytes.size()));
        }
    }

    static std::string bytes;
    static std::vector<quint32> ends;
};
std::string OneBuffer::bytes;
std::vector<quint32> OneBuffer::ends;

// Reads every row with SQLite's own interface into a Kept; freeing what was kept is not reading.
template <typename Kept> void sqliteRead(benchmark::State& state)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(databasePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                    nullptr);
    const QByteArray sql = selectAll().text.toUtf8();
    for (auto _ : state) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr);
        const qint64 faults = minorPageFaults();
        auto kept = std::make_unique<Kept>();
        while (sqlite3_step(statement) == SQLITE_ROW)
            kept->addRow(statement);
        sqlite3_finalize(statement);
        state.counters["page_faults"] = double(minorPageFaults() - faults);
        benchmark::DoNotOptimize(kept.get());
        state.PauseTiming();
        kept.reset();
        state.ResumeTiming();
    }
    sqlite3_close(db);
}

void gridLoad(benchmark::State& state)
{
    Connection connection;
    for (auto _ : state) {
        state.PauseTiming();
        auto shown = std::make_unique<ShownGrid>();
        state.ResumeTiming();
        timedLoadAndPaint(state, connection, *shown);
        state.PauseTiming(); // closing the window is not loading it
        shown.reset();
        state.ResumeTiming();
    }
}

// One grid for every round: each refresh finds it full from the one before.
std::unique_ptr<ShownGrid> fullGrid;

void gridRefresh(benchmark::State& state)
{
    Connection connection;
    for (auto _ : state) {
        state.PauseTiming();
        if (!fullGrid) {
            fullGrid = std::make_unique<ShownGrid>();
            loadAndPaint(connection, *fullGrid);
        }
        state.ResumeTiming();
        timedLoadAndPaint(state, connection, *fullGrid);
    }
}

// What a loaded grid keeps, per row, measured at the allocator.
double gridBytesPerRow()
{
    Connection connection;
    ShownGrid shown;
    const qint64 before = heapBytesInUse();
    loadAndPaint(connection, shown);
    const qint64 after = heapBytesInUse();
    return double(after - before) / double(shown.grid->rows() - 2);
}

} // namespace

int main(int argc, char** argv)
{
    useOffscreenPlatformByDefault();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    databasePath = dir.filePath(QStringLiteral("large.db"));
    LargeDataShape shape;
    shape.keys = rowCount;
    QString error;
    if (!writeLargeDatabase(databasePath, shape, packingKey, &error)) {
        qCritical("cannot make the large database: %s", qPrintable(error));
        return 1;
    }

    for (int round = 1; round <= rounds; ++round) {
        const std::string suffix = "/round:" + std::to_string(round);
        for (auto* run :
             {benchmark::RegisterBenchmark(("plain_read" + suffix).c_str(), sqliteRead<StringPerValue>),
              benchmark::RegisterBenchmark(("bare_read" + suffix).c_str(), sqliteRead<OneBuffer>),
              benchmark::RegisterBenchmark(("grid_load_and_paint" + suffix).c_str(), gridLoad),
              benchmark::RegisterBenchmark(("grid_refresh" + suffix).c_str(), gridRefresh)})
            run->Unit(benchmark::kMillisecond)->Iterations(1);
    }
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    fullGrid.reset();

    const double plain = reporter.median("plain_read");
    const double bare = reporter.median("bare_read");
    const double load = reporter.median("grid_load_and_paint");
    const double refresh = reporter.median("grid_refresh");
    const double bytesPerRow = gridBytesPerRow();
    if (plain <= 0 || bare <= 0 || load <= 0 || refresh <= 0)
        return 0; // a filter left some out
    printf("\nGrid benchmark: %d rows of 20 columns, medians of %d rounds run in turn\n\n", rowCount, rounds);
    printf("| measure | result | against | goal |\n|---|---|---|---|\n");
    printf("| plain read (SQLite's own interface, every value kept) | %.0f ms | | |\n", plain);
    printf("| bare read (each value in its own type, into one buffer) | %.0f ms | %.2f x plain read | |\n",
           bare, bare / plain);
    printf("| load into a shown grid, to its first paint | %.0f ms | %.2f x plain read, %.2f x bare read | "
           "%.1f x plain read |\n",
           load, load / plain, load / bare, ratioGoal);
    printf("| refresh over a full grid, to its first paint | %.0f ms | %.2f x plain read, %.2f x bare read | "
           "%.1f x plain read |\n",
           refresh, refresh / plain, refresh / bare, ratioGoal);
    printf("| grid memory per row | %.0f bytes | %.2f x its %.0f bytes of text | %.1f |\n", bytesPerRow,
           bytesPerRow / textBytesPerRow, textBytesPerRow, memoryGoal);
    printf("| peak memory of the run | %.0f MiB | | |\n", peakResidentMiB());
    return 0;
}
