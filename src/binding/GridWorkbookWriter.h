#pragma once

#include <QFont>
#include <QHash>
#include <QString>
#include <QStringEncoder>

class ResultGrid;
struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

// Writes what a result grid shows into a new .xlsx workbook with the worksheet "sheet1": the
// title and the second title in the merged, centred, bold rows A1:H1 and A2:H2, row 3 empty,
// then grid cell (r, c) at sheet row r + 4, column c + 1, each with its grid font, under column
// widths of the grid's twips / 150 (0 for a hidden column). Cell texts follow spreadsheetCell().
//
// The grid is read through its own interface only. Rows go out in order (the library's
// constant-memory mode), so memory stays the same however long the grid; writeRows() may be
// called piece by piece to show progress. The file appears only when finish() succeeds.
class GridWorkbookWriter
{
public:
    GridWorkbookWriter(const ResultGrid& grid, const QString& path);
    ~GridWorkbookWriter();
    GridWorkbookWriter(const GridWorkbookWriter&) = delete;
    GridWorkbookWriter& operator=(const GridWorkbookWriter&) = delete;

    // Makes the workbook, the titles and the column widths.
    bool start(const QString& title, const QString& secondTitle);
    // The next `count` grid rows.
    bool writeRows(int count);
    bool atEnd() const { return m_nextRow >= m_rows; }
    int rowsWritten() const { return m_nextRow; }
    int rowCount() const { return m_rows; }
    int colCount() const { return m_cols; }
    // Writes the file; false when it cannot be written.
    bool finish();
    // Drops an unfinished workbook without writing anything.
    void abandon();

    // Why the workbook could not be written, in plain words, with what the user can do.
    QString errorText() const { return m_error; }

    // A libxlsxwriter error (lxw_error) in plain words; `systemError` is the errno the failure
    // left, which tells what went wrong with the disk behind the library's file errors.
    static QString libraryErrorText(int libraryError, int systemError);

    // The whole grid at once.
    static bool write(const ResultGrid& grid, const QString& path, const QString& title,
                      const QString& secondTitle, QString* error);

private:
    struct FontFormats
    {
        lxw_format* general = nullptr;
        lxw_format* twoDecimals = nullptr;
    };
    lxw_format* cellFormat(const QFont& font, bool twoDecimals);
    lxw_format* titleFormat(double size);
    // The text as UTF-8, valid until the next call.
    const char* utf8(const QString& text);
    // Keeps the error's text (with the place, for a cell) and says whether there was none.
    bool check(int libraryError, const QString& place = {});

    const ResultGrid& m_grid;
    QString m_path;
    QByteArray m_tmpFolder; // the library keeps a pointer to it
    lxw_workbook* m_workbook = nullptr;
    lxw_worksheet* m_sheet = nullptr;
    int m_rows = 0;
    int m_cols = 0;
    int m_nextRow = 0;
    QString m_error;
    // Each text on its own: nothing of one cell carries over into the next.
    QStringEncoder m_encoder{QStringEncoder::Utf8, QStringConverter::Flag::Stateless};
    QByteArray m_utf8;

    // One format per distinct font and number format, not one per cell.
    QHash<QFont, FontFormats> m_formats;
    QFont m_lastFont;
    FontFormats* m_lastFormats = nullptr;
};
