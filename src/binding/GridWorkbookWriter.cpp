#include "binding/GridWorkbookWriter.h"

#include "binding/ResultGrid.h"
#include "binding/SpreadsheetCell.h"

#include <QFile>
#include <QFileInfo>

#include <xlsxwriter.h>

#include <cstdio>

namespace {

constexpr int firstGridRow = 3; // the sheet's fourth row, counted from 0
constexpr double twipsPerWidthUnit = 150.0;
constexpr int titleColumns = 8; // A to H
constexpr int longestText = 32767;

double pointSize(const QFont& font)
{
    if (font.pointSizeF() > 0)
        return font.pointSizeF();
    return font.pixelSize() > 0 ? font.pixelSize() * 0.75 : 11.0;
}

} // namespace

GridWorkbookWriter::GridWorkbookWriter(const ResultGrid& grid, const QString& path)
    : m_grid(grid), m_path(path), m_tmpFolder(QFile::encodeName(QFileInfo(path).absolutePath()))
{
}

GridWorkbookWriter::~GridWorkbookWriter()
{
    abandon();
}

bool GridWorkbookWriter::check(int libraryError, const QString& doing)
{
    if (libraryError == LXW_NO_ERROR)
        return true;
    m_error = QStringLiteral("%1: %2").arg(doing, QString::fromUtf8(lxw_strerror(lxw_error(libraryError))));
    return false;
}

bool GridWorkbookWriter::start(const QString& title, const QString& secondTitle)
{
    m_rows = m_grid.rows();
    m_cols = m_grid.cols();
    m_nextRow = 0;
    if (m_rows + firstGridRow > LXW_ROW_MAX || m_cols > LXW_COL_MAX) {
        m_error = QStringLiteral("The grid of %1 rows and %2 columns does not fit on a worksheet "
                                 "(at most %3 rows below the titles and %4 columns).")
                      .arg(m_rows)
                      .arg(m_cols)
                      .arg(LXW_ROW_MAX - firstGridRow)
                      .arg(LXW_COL_MAX);
        return false;
    }

    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = m_tmpFolder.data();
    const QByteArray path = QFile::encodeName(m_path);
    m_workbook = workbook_new_opt(path.constData(), &options);
    if (m_workbook)
        m_sheet = workbook_add_worksheet(m_workbook, "sheet1");
    if (!m_sheet) {
        m_error = QStringLiteral("The workbook could not be made (no memory or no room for its "
                                 "temporary files in %1).")
                      .arg(QFileInfo(m_path).absolutePath());
        abandon();
        return false;
    }

    // Widths first: in constant-memory mode the rows go out as soon as they are written.
    for (int c = 0; c < m_cols; ++c) {
        const int twips = m_grid.colWidth(c);
        lxw_row_col_options hidden{};
        hidden.hidden = twips <= 0 ? LXW_TRUE : LXW_FALSE;
        if (!check(worksheet_set_column_opt(m_sheet, lxw_col_t(c), lxw_col_t(c), twips / twipsPerWidthUnit,
                                            nullptr, &hidden),
                   QStringLiteral("Setting the width of column %1").arg(c + 1)))
            return false;
    }

    const QByteArray first = title.toUtf8();
    const QByteArray second = secondTitle.toUtf8();
    return check(
               worksheet_merge_range(m_sheet, 0, 0, 0, titleColumns - 1, first.constData(), titleFormat(15)),
               QStringLiteral("Writing the title")) &&
           check(
               worksheet_merge_range(m_sheet, 1, 0, 1, titleColumns - 1, second.constData(), titleFormat(11)),
               QStringLiteral("Writing the second title"));
}

lxw_format* GridWorkbookWriter::titleFormat(double size)
{
    lxw_format* format = workbook_add_format(m_workbook);
    format_set_align(format, LXW_ALIGN_CENTER);
    format_set_font_size(format, size);
    format_set_bold(format);
    return format;
}

const char* GridWorkbookWriter::utf8(const QString& text)
{
    // One buffer for every cell: converting a text costs no allocation.
    const QStringView kept = QStringView(text).left(longestText);
    m_utf8.resize(m_encoder.requiredSpace(kept.size()) + 1);
    char* end = m_encoder.appendToBuffer(m_utf8.data(), kept);
    *end = '\0';
    return m_utf8.constData();
}

lxw_format* GridWorkbookWriter::cellFormat(const QFont& font, bool twoDecimals)
{
    if (!m_lastFormats || !(font == m_lastFont)) {
        m_lastFont = font;
        m_lastFormats = &m_formats[font];
    }
    lxw_format*& format = twoDecimals ? m_lastFormats->twoDecimals : m_lastFormats->general;
    if (!format) {
        format = workbook_add_format(m_workbook);
        const QByteArray family = font.family().toUtf8();
        format_set_font_name(format, family.constData());
        format_set_font_size(format, pointSize(font));
        if (font.bold())
            format_set_bold(format);
        if (font.italic())
            format_set_italic(format);
        if (font.underline())
            format_set_underline(format, LXW_UNDERLINE_SINGLE);
        if (twoDecimals)
            format_set_num_format(format, "#0.00");
    }
    return format;
}

bool GridWorkbookWriter::writeRows(int count)
{
    if (!m_sheet) {
        m_error = QStringLiteral("The workbook is not open.");
        return false;
    }
    const int end = qMin(m_rows, m_nextRow + qMax(0, count));
    for (; m_nextRow < end; ++m_nextRow) {
        const int r = m_nextRow;
        const auto sheetRow = lxw_row_t(r + firstGridRow);
        for (int c = 0; c < m_cols; ++c) {
            const SpreadsheetCell cell = spreadsheetCell(m_grid.textMatrix(r, c));
            lxw_format* format = cellFormat(m_grid.cellFont(r, c), cell.twoDecimals);
            const auto sheetCol = lxw_col_t(c);
            lxw_error written = LXW_NO_ERROR;
            switch (cell.kind) {
            case SpreadsheetCell::Kind::Number:
                written = worksheet_write_number(m_sheet, sheetRow, sheetCol, cell.number, format);
                break;
            case SpreadsheetCell::Kind::Text:
                written = worksheet_write_string(m_sheet, sheetRow, sheetCol, utf8(cell.text), format);
                break;
            case SpreadsheetCell::Kind::Empty:
                written = worksheet_write_blank(m_sheet, sheetRow, sheetCol, format);
                break;
            }
            if (written != LXW_NO_ERROR)
                return check(written, QStringLiteral("Writing row %1, column %2").arg(r).arg(c));
        }
    }
    return true;
}

bool GridWorkbookWriter::finish()
{
    if (!m_workbook) {
        m_error = QStringLiteral("The workbook is not open.");
        return false;
    }
    lxw_workbook* workbook = m_workbook;
    m_workbook = nullptr;
    m_sheet = nullptr;
    return check(workbook_close(workbook), QStringLiteral("Writing %1").arg(m_path));
}

void GridWorkbookWriter::abandon()
{
    // Freeing a workbook leaves its sheet's temporary file open (libxlsxwriter 1.1): close it.
    if (m_sheet && m_sheet->optimize_tmpfile) {
        fclose(m_sheet->optimize_tmpfile);
        m_sheet->optimize_tmpfile = nullptr;
    }
    if (m_workbook)
        lxw_workbook_free(m_workbook);
    m_workbook = nullptr;
    m_sheet = nullptr;
}

bool GridWorkbookWriter::write(const ResultGrid& grid, const QString& path, const QString& title,
                               const QString& secondTitle, QString* error)
{
    GridWorkbookWriter writer(grid, path);
    const bool written = writer.start(title, secondTitle) && writer.writeRows(grid.rows()) && writer.finish();
    if (!written && error)
        *error = writer.errorText();
    return written;
}
