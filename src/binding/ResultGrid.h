#pragma once

#include "store/CompactRows.h"

#include <QFont>
#include <QVector>
#include <QWidget>

class QModelIndex;
class QTableView;
class ResultGridModel;

// The grid the program shows query results in, with the interface of the old flexible grid
// control: texts are addressed as (row, col) counted from the top-left fixed cell, rows carry an
// integer tag, column widths are in twips (15 twips to a pixel) and a width of 0 hides a column.
//
// Fixed rows: the first fixed row is shown as the column header and is not a row of view();
// further fixed rows (rare) are shown as the first rows of the table with the grey fixed-cell
// background. Without fixed rows the column header is hidden.
// Fixed columns are drawn with the fixed-cell background and stay in place when the grid
// scrolls sideways: an overlay view showing only those columns covers the left of the main view.
//
// The cells live in a ResultGridModel, so large results are cheap; to fill a large grid, turn
// redraw off, load, and turn it on again. A database NULL shows as "<NULL>". A new grid has two
// rows and two columns, one of each fixed, like the control it replaces. Reading or writing a cell
// outside the grid does nothing.
//
// Column widths: a column keeps the width its window gives it (setColWidth) or the user drags;
// fitColumnsToContents() widens every other shown column to its heading and the texts of the rows
// first shown, up to about 40 characters.
class ResultGrid : public QWidget
{
    Q_OBJECT
public:
    explicit ResultGrid(QWidget* parent = nullptr);
    ~ResultGrid() override;

    int rows() const;
    void setRows(int n);
    int cols() const;
    void setCols(int n);
    int fixedRows() const;
    void setFixedRows(int n);
    int fixedCols() const;
    void setFixedCols(int n);

    QString textMatrix(int row, int col) const;
    void setTextMatrix(int row, int col, const QString& text);
    // Stores a query's value as it came; the cell shows its text (see cellText()).
    void setValue(int row, int col, const QVariant& value);
    // Replaces a whole row's values, as a query gave them.
    void setRowValues(int row, const QVariantList& values);
    // Appends the first `count` rows of a query's result, taking over their storage, with their tags.
    void appendRows(CompactRows&& rows, int count, const QVector<qint32>& tags);
    qint32 rowData(int row) const;
    void setRowData(int row, qint32 tag);
    int colWidth(int col) const;
    void setColWidth(int col, int twips);
    // Widens the columns that neither the window nor the user sized to fit what they show first.
    void fitColumnsToContents();
    QFont cellFont(int row, int col) const;
    void setCellFont(int row, int col, const QFont& font);

    // Blanks every cell (fixed ones too) and their fonts; the numbers of rows and columns stay.
    void clear();
    // Appends a row; the tab-separated parts of text fill its first cells.
    void addItem(const QString& text);

    void setRedraw(bool on);
    bool redraw() const;
    void reserveRows(int n);

    QTableView* view() const { return m_view; }

signals:
    // Grid coordinates; the column header reports row 0.
    void cellDoubleClicked(int row, int col);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyColumn(int col);
    void applyColumns();
    int fittedPixels(int col, int sampleRows) const;
    void followSectionResize(QTableView* other, int col, int pixels);
    void updateFrozenGeometry();
    void scrollToCurrent(const QModelIndex& current);

    ResultGridModel* m_model;
    QTableView* m_view;
    QTableView* m_frozen;
    QVector<int> m_colTwips;
    QVector<bool> m_colSizedByCaller; // by the window or the user: fitting leaves it
    bool m_applyingWidths = false;
};
