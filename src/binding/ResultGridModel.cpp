/*
 * Keeps a grid's cells, row tags and cell fonts and presents them to Qt views, turning grid rows
 * into model rows by taking off the header row. Writers of a single cell check the range, change
 * the storage, then signal the header or the table, depending on where the cell lies. Changes in
 * the number of rows go through resizeRows, whose callback lets appendRows and addItem fill new
 * rows before the views hear of them. While redraw is off one model reset stays open and single
 * changes send nothing, so setRedraw(false) needs a later setRedraw(true).
 */
#include "binding/ResultGridModel.h"

#include "binding/CellText.h"

#include <QStringTokenizer>

namespace {

const QString nullText = QStringLiteral("<NULL>");

} // namespace

// The initializers read the default sizes from the class: m_rows is declared before m_tags, so it
// already holds 2 when the tags are sized.
ResultGridModel::ResultGridModel(QObject* parent)
    : QAbstractTableModel(parent), m_tags(m_rows), m_fixedBackground(Qt::lightGray)
{
    m_cells.resize(m_rows);
}

void ResultGridModel::setRows(int n)
{
    n = qMax(0, n);
    if (n != m_rows)
        resizeRows(n);
}

// Runs fillNewRows once the storage and m_rows have their new size but before the insertion is
// closed, so the views first read the new rows filled. With one fixed row, going from 2 to 5 grid
// rows turns 1 model row into 4 and announces model rows 1 to 3.
void ResultGridModel::resizeRows(int n, const std::function<void()>& fillNewRows)
{
    const int oldCount = m_rows - headerRows(m_rows);
    const int newCount = n - headerRows(n);
    const bool headerChanges = headerRows(n) != headerRows(m_rows);
    const bool notify = m_redraw;
    if (notify && newCount > oldCount)
        beginInsertRows(QModelIndex(), oldCount, newCount - 1);
    else if (notify && newCount < oldCount)
        beginRemoveRows(QModelIndex(), newCount, oldCount - 1);

    // Loaders grow the grid one row at a time: grow the storage geometrically.
    if (n > m_tags.capacity()) {
        // With room for 100 rows, the 101st reserves 200. The cells come first because reserving
        // the tags changes the capacity both lines read.
        m_cells.reserve(qMax(qsizetype(n), m_tags.capacity() * 2));
        m_tags.reserve(qMax(qsizetype(n), m_tags.capacity() * 2));
    }
    m_cells.resize(n);
    m_tags.resize(n);
    m_rows = n;
    // Fonts are keyed by position, so those left behind would reappear if the grid grew again.
    dropFontsOutside(m_rows, m_cols);
    if (fillNewRows)
        fillNewRows();

    if (notify && newCount > oldCount)
        endInsertRows();
    else if (notify && newCount < oldCount)
        endRemoveRows();
    // Going from 0 to 1 row with a fixed row leaves the model row count at 0; this signal alone
    // tells the views that a heading appeared.
    if (notify && headerChanges && m_cols > 0)
        emit headerDataChanged(Qt::Horizontal, 0, m_cols - 1);
}

void ResultGridModel::setCols(int n)
{
    n = qMax(0, n);
    if (n == m_cols)
        return;
    const bool notify = m_redraw;
    const int oldCols = m_cols;
    if (notify && n > oldCols)
        beginInsertColumns(QModelIndex(), oldCols, n - 1);
    else if (notify)
        beginRemoveColumns(QModelIndex(), n, oldCols - 1);

    // Widening needs no storage, since cells past a row's end read as empty; narrowing must cut
    // them, or old values would return on widening.
    if (n < oldCols)
        m_cells.truncateCells(n);
    m_cols = n;
    dropFontsOutside(m_rows, m_cols);

    if (notify && n > oldCols)
        endInsertColumns();
    else if (notify)
        endRemoveColumns();
}

void ResultGridModel::setFixedRows(int n)
{
    n = qMax(0, n);
    if (n == m_fixedRows)
        return;
    // Rare, and may turn the first row into the header or back: start the views afresh.
    if (m_redraw)
        beginResetModel();
    m_fixedRows = n;
    if (m_redraw)
        endResetModel();
}

void ResultGridModel::setFixedCols(int n)
{
    n = qMax(0, n);
    if (n == m_fixedCols)
        return;
    // Only the columns whose background flips are repainted: from 1 to 3 fixed columns in a wide
    // enough grid, columns 1 and 2.
    const int first = qMin(n, m_fixedCols);
    const int last = qMin(qMax(n, m_fixedCols), m_cols) - 1;
    m_fixedCols = n;
    if (m_redraw && rowCount() > 0 && first <= last)
        emit dataChanged(index(0, first), index(rowCount() - 1, last), {Qt::BackgroundRole});
}

QString ResultGridModel::textMatrix(int row, int col) const
{
    return contains(row, col) ? cellText(row, col) : QString();
}

QString ResultGridModel::cellText(int row, int col) const
{
    // The :: reaches the free function, which the member of the same name hides. The callers have
    // checked the range.
    return ::cellText(m_cells.cell(row, col), nullText);
}

void ResultGridModel::setTextMatrix(int row, int col, const QString& text)
{
    setValue(row, col, QVariant(text));
}

void ResultGridModel::setValue(int row, int col, const QVariant& value)
{
    if (!contains(row, col))
        return;
    m_cells.setCell(row, col, value);
    notifyCellChanged(row, col, Qt::DisplayRole);
}

void ResultGridModel::setRowValues(int row, const QVariantList& values)
{
    if (row < 0 || row >= m_rows)
        return;
    m_cells.setRow(row, values.size() > m_cols ? values.first(m_cols) : values);
    if (m_redraw && m_cols > 0) {
        if (row < headerRows(m_rows))
            emit headerDataChanged(Qt::Horizontal, 0, m_cols - 1);
        else
            emit dataChanged(index(modelRow(row), 0), index(modelRow(row), m_cols - 1), {Qt::DisplayRole});
    }
}

void ResultGridModel::appendRows(CompactRows&& rows, int count, const QVector<qint32>& tags)
{
    count = qBound(0, count, rows.size());
    if (count == 0)
        return;
    const int first = m_rows;
    const bool tooWide = rows.cellCount(0) > m_cols;
    resizeRows(first + count, [&] {
        // resizeRows has already added count blank rows; they are cut off so that the incoming
        // ones land at index first. The tags stay resized, so rows without a given tag keep 0.
        m_cells.resize(first);
        m_cells.appendRows(std::move(rows), count);
        for (int i = 0; i < count && i < tags.size(); ++i)
            m_tags[first + i] = tags.at(i);
        if (tooWide)
            m_cells.truncateCells(m_cols);
    });
}

qint32 ResultGridModel::rowData(int row) const
{
    return row >= 0 && row < m_rows ? m_tags.at(row) : 0;
}

void ResultGridModel::setRowData(int row, qint32 tag)
{
    if (row >= 0 && row < m_rows)
        m_tags[row] = tag;
}

bool ResultGridModel::hasCellFont(int row, int col) const
{
    return m_fonts.contains(fontKey(row, col));
}

QFont ResultGridModel::cellFont(int row, int col) const
{
    return m_fonts.value(fontKey(row, col));
}

void ResultGridModel::setCellFont(int row, int col, const QFont& font)
{
    if (!contains(row, col))
        return;
    m_fonts.insert(fontKey(row, col), font);
    notifyCellChanged(row, col, Qt::FontRole);
}

void ResultGridModel::clear()
{
    m_cells.clearCells();
    m_fonts.clear();
    if (!m_redraw || m_cols == 0)
        return;
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, m_cols - 1), {Qt::DisplayRole, Qt::FontRole});
    if (headerRows(m_rows) > 0)
        emit headerDataChanged(Qt::Horizontal, 0, m_cols - 1);
}

void ResultGridModel::addItem(const QString& text)
{
    if (text.isEmpty()) { // the loaders' empty row: nothing to split, nothing to store
        resizeRows(m_rows + 1);
        return;
    }
    const int row = m_rows;
    resizeRows(m_rows + 1, [&] {
        QVariantList parts;
        // Empty parts count as cells: in a grid of 3 columns, a, tab, tab, b fills the first and
        // third and leaves the second blank.
        for (const QStringView part : qTokenize(text, u'\t')) {
            if (parts.size() >= m_cols)
                break;
            parts.append(part.toString());
        }
        m_cells.setRow(row, parts);
    });
}

void ResultGridModel::setRedraw(bool on)
{
    if (on == m_redraw)
        return;
    // The reset stays open while redraw is off, so the views never read a half-changed model
    // as if it were settled.
    if (on) {
        // A repeated call returned above, so each begin meets one end; a single switch on closes
        // the reset however often redraw was switched off.
        m_redraw = true;
        endResetModel();
    } else {
        beginResetModel();
        m_redraw = false;
    }
}

void ResultGridModel::reserveRows(int n)
{
    if (n <= 0)
        return;
    m_cells.reserve(n);
    m_tags.reserve(n);
}

int ResultGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows - headerRows(m_rows);
}

int ResultGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_cols;
}

QVariant ResultGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const int row = gridRow(index.row());
    const int col = index.column();
    if (!contains(row, col))
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return cellText(row, col);
    case Qt::FontRole: {
        const auto font = m_fonts.constFind(fontKey(row, col));
        return font == m_fonts.cend() ? QVariant() : QVariant::fromValue(*font);
    }
    case Qt::BackgroundRole:
        return row < m_fixedRows || col < m_fixedCols ? QVariant::fromValue(m_fixedBackground) : QVariant();
    default:
        return {};
    }
}

QVariant ResultGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    const bool hasHeaderCell = headerRows(m_rows) > 0 && section >= 0 && section < m_cols;
    if (role == Qt::DisplayRole)
        return hasHeaderCell ? cellText(0, section) : QString();
    if (role == Qt::FontRole && hasHeaderCell) {
        const auto font = m_fonts.constFind(fontKey(0, section));
        if (font != m_fonts.cend())
            return QVariant::fromValue(*font);
    }
    return {};
}

Qt::ItemFlags ResultGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void ResultGridModel::dropFontsOutside(int rows, int cols)
{
    if (m_fonts.isEmpty())
        return;
    m_fonts.removeIf([rows, cols](const auto& entry) {
        // Undoes fontKey: the row is the upper 32 bits, the column the lower.
        const int row = int(entry.key() >> 32);
        const int col = int(entry.key() & 0xffffffffu);
        return row >= rows || col >= cols;
    });
}

void ResultGridModel::notifyCellChanged(int row, int col, int role)
{
    if (!m_redraw)
        return;
    // With a header, grid row 0 has no model index and goes out as a header change; grid row 5
    // becomes model row 4.
    if (row < headerRows(m_rows)) {
        emit headerDataChanged(Qt::Horizontal, col, col);
    } else {
        const QModelIndex cell = index(modelRow(row), col);
        emit dataChanged(cell, cell, {role});
    }
}
