// Exports a result grid of 100,000 rows and 19 columns to an .xlsx workbook, and writes the same
// cells with libxlsxwriter directly, in turn, several rounds in one run; prints the median ratio
// of the two times and the peak memory each needed.

#include "BenchSupport.h"
#include "binding/GridWorkbookWriter.h"
#include "binding/ResultGrid.h"
#include "binding/SpreadsheetCell.h"

#include <benchmark/benchmark.h>
#include <xlsxwriter.h>

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

const int recordCount = 100000;
const int resultColumns = 19;
const int rounds = 5;

// Points at a local of main, because the benchmark functions receive only their State. It is valid
// for as long as the benchmarks run inside main.
ResultGrid* grid = nullptr;
QString workbookPath;

// A grid as the client search leaves it: a header row, the records, one empty row and one empty
// column, the values as a query gives them (dates without a time zone, as the data store marks them).
void fillGrid(ResultGrid& target)
{
    // Must hold at least resultColumns names, since the loop below indexes it up to that count.
    const QStringList header = {"instID",
                                "CustCode",
                                "OrganisationName",
                                "CustName",
                                "address",
                                "Phone",
                                "InstallationDate",
                                "ProductName",
                                "CDKey",
                                "MobileNo",
                                "emailID",
                                "TotalPendingBalance",
                                "AMCCharges",
                                "WarningStartDate",
                                "BlockStartDate",
                                "WarningMessage",
                                "BlockMessage",
                                "OLDCDKEY",
                                "Status"};
    target.setRedraw(false);
    target.setCols(resultColumns + 1);
    target.setRows(1);
    // Room for the header, the records and the trailing empty row: 100,002 rows.
    target.reserveRows(recordCount + 2);
    for (int c = 0; c < resultColumns; ++c)
        target.setTextMatrix(0, c, header[c]);
    const QString null = QStringLiteral("<NULL>");
    for (int i = 0; i < recordCount; ++i) {
        // Records 0, 5, 10 and so on are unregistered, 20,000 in all, so the export meets many
        // placeholder texts as well as real values.
        const bool registered = i % 5 != 0;
        QVariantList row;
        row.reserve(resultColumns);
        row << (i + 1);
        // Both branches must append exactly six values, or the columns after them would shift. A
        // full row comes to 19 values, one for each header name.
        if (registered) {
            row << QStringLiteral("CL-%1").arg(10200 + i)
                << QStringLiteral("Sree Durga Stores %1").arg(i % 97) << QStringLiteral("Anil Kumar")
                << QStringLiteral("%1/%2, M.G. Road, Kochi").arg(i % 30).arg(i % 900)
                << QStringLiteral("0484-2%1").arg(i % 1000000, 6, 10, QLatin1Char('0'))
                << QVariant(QDateTime(QDate(2025, 1, 1).addDays(i % 700), QTime(0, 0), Qt::UTC));
        } else {
            row << null << null << null << null << null << null;
        }
        // Record 42 gets the key PACC-000042-002a: the number in six decimal digits, then its
        // remainder by 7919 in four hexadecimal ones.
        row << QStringLiteral("Pellmark Accounts")
            << QStringLiteral("PACC-%1-%2")
                   .arg(i, 6, 10, QLatin1Char('0'))
                   .arg(i % 7919, 4, 16, QLatin1Char('0'));
        // Both branches are wrapped in QVariant to give the conditional one type.
        row << (registered ? QVariant(QStringLiteral("9847%1").arg(i, 6, 10, QLatin1Char('0')))
                           : QVariant(null));
        row << (registered ? QVariant(QStringLiteral("client%1@gmail.com").arg(i)) : QVariant(null));
        row << QVariant(i % 4 == 0 ? 1250.0 : 0.0) << QVariant(i % 4 == 0 ? 1500.5 : 0.0) << null << null
            << null << null << null << (registered ? QStringLiteral("AUTHORISED") : null);
        // The row is added empty and filled afterwards. Row 0 is the header, so record i lands in
        // row i + 1, which has to exist before its data and values are set.
        target.addItem(QString());
        target.setRowData(i + 1, i + 1);
        target.setRowValues(i + 1, std::move(row));
    }
    target.addItem(QString());
    // A width of zero for the instID column, which the direct write turns into a hidden column.
    target.setColWidth(0, 0);
    target.setRedraw(true);
}

// The cells the export writes, worked out before the direct write is timed and kept compactly
// (the texts in one buffer, each ended by a zero), so that the direct write only writes.
struct PlannedCells
{
    // Parallel vectors with one entry per cell, row by row from the left; the same index in each
    // belongs to the same cell. textAt holds offsets and not pointers, because the buffer may move
    // while it grows.
    std::vector<SpreadsheetCell::Kind> kinds;
    std::vector<bool> twoDecimals;
    std::vector<double> numbers;
    std::vector<size_t> textAt;
    std::string texts;
};

// Converts each cell's text through spreadsheetCell, which decides its kind, number and format.
// Doing this ahead keeps the conversion out of the direct write's time, whereas the export starts
// from the grid itself.
PlannedCells planCells(const ResultGrid& source)
{
    PlannedCells plan;
    const size_t count = size_t(source.rows()) * size_t(source.cols());
    plan.kinds.reserve(count);
    plan.twoDecimals.reserve(count);
    plan.numbers.reserve(count);
    plan.textAt.reserve(count);
    for (int r = 0; r < source.rows(); ++r) {
        for (int c = 0; c < source.cols(); ++c) {
            const SpreadsheetCell cell = spreadsheetCell(source.textMatrix(r, c));
            plan.kinds.push_back(cell.kind);
            plan.twoDecimals.push_back(cell.twoDecimals);
            plan.numbers.push_back(cell.number);
            // The offset is taken before the text is appended. The texts "ab" and "" get offsets 0
            // and 3, and an empty text points at its own ending zero.
            plan.textAt.push_back(plan.texts.size());
            plan.texts += cell.text.toStdString();
            plan.texts += '\0';
        }
    }
    return plan;
}

PlannedCells plannedCells;

// The same workbook as the export: the same values, widths and cell formats (the grid's font).
void writeDirectly(const std::string& path, int rows, int cols, const std::vector<double>& widths,
                   const QFont& font)
{
    lxw_workbook_options options{};
    // In this mode libxlsxwriter keeps only the current row in memory and flushes it when a later
    // row begins. Cells must therefore be written in rising row order, as the titles and the loop
    // below do.
    options.constant_memory = LXW_TRUE;
    lxw_workbook* workbook = workbook_new_opt(path.c_str(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "sheet1");
    const QByteArray family = font.family().toUtf8();
    lxw_format* general = workbook_add_format(workbook);
    format_set_font_name(general, family.constData());
    format_set_font_size(general, font.pointSizeF());
    lxw_format* twoDecimals = workbook_add_format(workbook);
    format_set_font_name(twoDecimals, family.constData());
    format_set_font_size(twoDecimals, font.pointSizeF());
    format_set_num_format(twoDecimals, "#0.00");
    lxw_format* title = workbook_add_format(workbook);
    format_set_bold(title);
    format_set_align(title, LXW_ALIGN_CENTER);
    for (int c = 0; c < cols; ++c) {
        lxw_row_col_options hidden{};
        // Columns of zero width are marked hidden, so they stay in the sheet without being seen.
        hidden.hidden = widths[size_t(c)] <= 0;
        worksheet_set_column_opt(sheet, lxw_col_t(c), lxw_col_t(c), widths[size_t(c)], nullptr, &hidden);
    }
    // The two merged title rows take rows 0 and 1, columns A to H, and must be written before the
    // cells below them.
    worksheet_merge_range(sheet, 0, 0, 0, 7, "CDKey Details", title);
    worksheet_merge_range(sheet, 1, 0, 1, 7, "", title);
    // Runs on across rows in the order planCells used; changing either loop alone would pair cells
    // with the wrong values.
    size_t i = 0;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c, ++i) {
            lxw_format* format = plannedCells.twoDecimals[i] ? twoDecimals : general;
            // Row 2 stays empty, so the grid's header goes to row 3 and its last row, 100001, to
            // row 100004, counted from zero.
            const auto row = lxw_row_t(r + 3);
            switch (plannedCells.kinds[i]) {
            case SpreadsheetCell::Kind::Number:
                worksheet_write_number(sheet, row, lxw_col_t(c), plannedCells.numbers[i], format);
                break;
            case SpreadsheetCell::Kind::Text:
                worksheet_write_string(sheet, row, lxw_col_t(c),
                                       plannedCells.texts.data() + plannedCells.textAt[i], format);
                break;
            case SpreadsheetCell::Kind::Empty:
                worksheet_write_blank(sheet, row, lxw_col_t(c), format);
                break;
            }
        }
    }
    // Closing assembles the .xlsx file and frees the workbook with its sheet and formats, so this
    // belongs to the timed work.
    workbook_close(workbook);
}

// Peak memory (resident set) while one benchmark runs, above what the process held before.
long kibibytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The field is matched at the start of the line, colon included. stol skips the blanks
        // after it and stops at the unit: "VmRSS:   2048 kB" gives 2048. If no line matches, the
        // result is -1.
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::string(field).size()));
    }
    return -1;
}

class PeakMemory
{
public:
    PeakMemory()
    {
        // The stream is a temporary, closed at the end of this statement, so the reset has reached
        // the kernel before VmRSS is read on the next line.
        std::ofstream("/proc/self/clear_refs") << "5"; // resets the peak to the current size
        m_before = kibibytes("VmRSS:");
    }
    // VmHWM is the highest resident size since the reset. Memory held before construction, such as
    // the grid and the planned cells, is subtracted.
    long growth() const { return kibibytes("VmHWM:") - m_before; }

private:
    long m_before;
};

std::map<std::string, long> peakGrowth; // KiB, by benchmark

void recordPeak(const std::string& name, const PeakMemory& peak)
{
    // Keeps the largest growth of all rounds. A new name starts at 0, so a negative growth is
    // recorded as 0.
    peakGrowth[name] = std::max(peakGrowth[name], peak.growth());
}

void exportGrid(benchmark::State& state)
{
    const PeakMemory peak;
    for (auto _ : state) {
        QString error;
        if (!GridWorkbookWriter::write(*grid, workbookPath, QStringLiteral("CDKey Details"), QString(),
                                       &error))
            state.SkipWithError(qPrintable(error));
        // Deleting the workbook is not part of exporting it, and it makes the next pass create a
        // new file.
        state.PauseTiming();
        QFile::remove(workbookPath);
        state.ResumeTiming();
    }
    state.counters["cells"] = double(grid->rows()) * grid->cols();
    recordPeak("export", peak);
}

void directWrite(benchmark::State& state)
{
    std::vector<double> widths;
    // The widths are worked out before the timing and before the peak is reset. Dividing keeps
    // zero at zero, so writeDirectly still hides such a column.
    for (int c = 0; c < grid->cols(); ++c)
        widths.push_back(grid->colWidth(c) / 150.0);
    // The C library takes the path as bytes, so it is encoded the way Qt encodes file names for
    // the system.
    const std::string path = QFile::encodeName(workbookPath).toStdString();
    const PeakMemory peak;
    for (auto _ : state) {
        // The font of one cell in the first record row stands for the whole sheet.
        writeDirectly(path, grid->rows(), grid->cols(), widths, grid->cellFont(1, 1));
        state.PauseTiming();
        QFile::remove(workbookPath);
        state.ResumeTiming();
    }
    recordPeak("direct", peak);
}

} // namespace

int main(int argc, char** argv)
{
    useOffscreenPlatformByDefault();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    workbookPath = dir.filePath(QStringLiteral("export.xlsx"));
    ResultGrid source;
    fillGrid(source);
    grid = &source;
    // Has to follow fillGrid and precede the benchmarks, as writeDirectly reads the plan by index
    // without checking its size.
    plannedCells = planCells(source);
    // Read after the plan is made, so this figure includes the planned cells as well as the grid.
    const long filled = kibibytes("VmRSS:");

    // The two in turn, so that a slower moment of the machine falls on both alike.
    for (int round = 1; round <= rounds; ++round) {
        // The reporter cuts names at the first slash, so the five rounds are collected under
        // "export" and "direct". With one iteration per round, each peak covers a single write.
        const std::string suffix = "/round:" + std::to_string(round);
        benchmark::RegisterBenchmark(("export" + suffix).c_str(), exportGrid)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
        benchmark::RegisterBenchmark(("direct" + suffix).c_str(), directWrite)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // Divides round by round before taking the median, so a slow spell that hits both writes of a
    // round mostly cancels out. Exports of 120, 260 and 110 ms against 100, 200 and 105 ms give
    // 1.20, 1.30 and 1.05, hence 1.20; the ratio of the medians would be 120 / 105 = 1.14.
    auto medianRatio = [](const std::vector<double>& numerators, const std::vector<double>& denominators) {
        std::vector<double> ratios;
        // A filter may leave one of the two out. The shorter list sets the count, and with no
        // pairs the median is 0.
        for (size_t i = 0; i < std::min(numerators.size(), denominators.size()); ++i)
            ratios.push_back(numerators[i] / denominators[i]);
        return median(ratios);
    };
    printf("\nExport benchmark:\n");
    printf(
        "%d rows x %d columns, %d rounds; medians: export %.0f ms (CPU %.0f ms), direct write %.0f ms (CPU "
        "%.0f ms)\n",
        source.rows(), source.cols(), rounds, reporter.median("export"), median(reporter.cpuTimes("export")),
        reporter.median("direct"), median(reporter.cpuTimes("direct")));
    printf("export / direct write, median of the rounds' ratios: %.2f (CPU time: %.2f; goal: at most 1.2)\n",
           medianRatio(reporter.realTimes("export"), reporter.realTimes("direct")),
           medianRatio(reporter.cpuTimes("export"), reporter.cpuTimes("direct")));
    // The growth is in KiB, so 1024 turns it into MiB; a benchmark that did not run shows 0.
    printf("peak memory above the filled grid: export %.1f MiB, direct write %.1f MiB\n",
           peakGrowth["export"] / 1024.0, peakGrowth["direct"] / 1024.0);
    printf("memory of the process with the filled grid, before the rounds: %.0f MiB\n", filled / 1024.0);
    return 0;
}
