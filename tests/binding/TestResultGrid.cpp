/*
 * Qt Test cases that drive a ResultGrid through its public calls and check the result through its
 * item model, its main table view and the overlay view for fixed columns. Two row numberings meet
 * here: grid rows count the header as row 0, while model rows start after it, so grid row 3 is
 * model row 2 unless the fixed row count is 0. Most cases build a grid with fill(), change it,
 * then compare texts, signals or geometry. Column widths are given in twips, 15 to a pixel, and
 * checked in both units.
 */
#include "binding/ResultGrid.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QWheelEvent>

#include <climits>

namespace {

// The coordinates are grid coordinates: the header of column 1 reads "0,1", and the first model
// row below it reads "1,1". A cell that lands in the wrong place therefore shows where it came
// from.
QString cellName(int row, int col)
{
    return QStringLiteral("%1,%2").arg(row).arg(col);
}

// Every cell holds its own coordinates and every row the tag 100 + row.
void fill(ResultGrid& grid, int rows, int cols)
{
    grid.setCols(cols);
    grid.setRows(rows);
    for (int row = 0; row < rows; ++row) {
        // The tag is never 0 for a filled row, so it can't be confused with the 0 that rowData()
        // gives for a new or out-of-range row.
        grid.setRowData(row, 100 + row);
        for (int col = 0; col < cols; ++col)
            grid.setTextMatrix(row, col, cellName(row, col));
    }
}

// Indexes and row counts taken from this model exclude the header row as long as at least one row
// is fixed; convert before comparing them with grid rows.
QAbstractItemModel* model(const ResultGrid& grid)
{
    return grid.view()->model();
}

// Looks the overlay up by object name, so these tests depend on the name "frozenColumns" staying
// as it is.
QTableView* frozenView(const ResultGrid& grid)
{
    return grid.findChild<QTableView*>(QStringLiteral("frozenColumns"));
}

// Small enough to need scrolling both ways.
bool showSmall(ResultGrid& grid)
{
    grid.resize(320, 200);
    grid.show();
    // Scroll ranges and cell rectangles are reliable only once the window is laid out. The wait
    // returns false on a timeout, which callers turn into a failure with QVERIFY.
    return QTest::qWaitForWindowExposed(&grid);
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus "_data". Every test creates its own grid, so none depends on what another left behind.
class TestResultGrid : public QObject
{
    Q_OBJECT
private slots:
    void modelStaysConsistent();
    void resizeKeepsCells_data();
    void resizeKeepsCells();
    void clearBlanksEveryCell();
    void addItemSplitsAtTabs_data();
    void addItemSplitsAtTabs();
    void fixedRows_data();
    void fixedRows();
    void columnWidths_data();
    void columnWidths();
    void frozenColumns_data();
    void frozenColumns();
    void currentCellScrollsIntoView_data();
    void currentCellScrollsIntoView();
    void changeSignals();
    void outOfRangeIsHarmless_data();
    void outOfRangeIsHarmless();
    void doubleClickGivesGridCoordinates_data();
    void doubleClickGivesGridCoordinates();
};

void TestResultGrid::modelStaysConsistent()
{
    ResultGrid grid;
    // The tester listens to the model's signals and fails the test as soon as an insert, removal
    // or reset doesn't match the model's actual contents. It must be attached before the first
    // change to see them all.
    QAbstractItemModelTester tester(model(grid), QAbstractItemModelTester::FailureReportingMode::QtTest);

    grid.setCols(4);
    grid.setRows(6);
    grid.setTextMatrix(0, 1, QStringLiteral("Header"));
    grid.setTextMatrix(3, 2, QStringLiteral("x"));
    grid.addItem(QStringLiteral("a\tb"));
    grid.setRows(3);
    grid.setCols(6);
    grid.setCols(2);
    grid.setFixedCols(2);
    // Fixing no rows turns the header into an ordinary model row, so with 3 grid rows the model
    // goes from 2 rows to 3. Fixing 2 takes it back to 2, as only row 0 ever leaves the model.
    grid.setFixedRows(0);
    grid.setFixedRows(2);
    grid.setCellFont(1, 0, QFont(QStringLiteral("Serif"), 14));
    grid.setRows(0);
    grid.addItem(QStringLiteral("becomes the header"));
    grid.addItem(QStringLiteral("first data row"));
    grid.clear();
    // Changes made with redraw off must still leave a model that agrees with itself once redraw is
    // back on.
    grid.setRedraw(false);
    for (int i = 0; i < 50; ++i)
        grid.addItem(QStringLiteral("row\t%1").arg(i));
    grid.setCols(5);
    grid.setRedraw(true);
    // The grid holds 52 rows here: 2 from before and 50 from the loop. Cutting it to 1 leaves just
    // the header, hence 0 model rows, even though 2 rows are set as fixed.
    grid.setRows(1);

    QCOMPARE(model(grid)->rowCount(), 0);
    QCOMPARE(model(grid)->columnCount(), 5);
}

void TestResultGrid::resizeKeepsCells_data()
{
    QTest::addColumn<int>("midRows");
    QTest::addColumn<int>("midCols");
    QTest::addColumn<int>("endRows");
    QTest::addColumn<int>("endCols");

    // The grid starts with 4 rows and 3 columns, resized first to mid, then to end.
    QTest::newRow("more rows") << 4 << 3 << 7 << 3;
    QTest::newRow("fewer rows") << 2 << 3 << 2 << 3;
    QTest::newRow("more columns") << 4 << 3 << 4 << 6;
    QTest::newRow("fewer columns") << 4 << 1 << 4 << 1;
    // Catches old contents coming back: cell 1,1 existed at the start, is cut off at 2 by 1, and
    // must be empty after growing to 5 by 4.
    QTest::newRow("shrunk then grown") << 2 << 1 << 5 << 4;
    QTest::newRow("to nothing and back") << 0 << 0 << 3 << 3;
    QTest::newRow("negative counts as nothing") << -3 << -1 << -3 << -1;
}

void TestResultGrid::resizeKeepsCells()
{
    QFETCH(int, midRows);
    QFETCH(int, midCols);
    QFETCH(int, endRows);
    QFETCH(int, endCols);
    ResultGrid grid;
    fill(grid, 4, 3);

    grid.setRows(midRows);
    grid.setCols(midCols);
    grid.setRows(endRows);
    grid.setCols(endCols);

    // Negative sizes are expected to act as 0, so -3 rows gives rows() of 0, and the model's count
    // must not drop to -1 either.
    const int rows = qMax(0, endRows);
    const int cols = qMax(0, endCols);
    QCOMPARE(grid.rows(), rows);
    QCOMPARE(grid.cols(), cols);
    QCOMPARE(model(grid)->rowCount(), qMax(0, rows - 1));
    QCOMPARE(model(grid)->columnCount(), cols);
    // A row survives only if it was inside the grid at every stage: the 4 original rows, the
    // middle size and the end size. For "shrunk then grown" that is min(4, 2, 5) = 2 rows and
    // min(3, 1, 4) = 1 column.
    const int keptRows = qMin(4, qMin(qMax(0, midRows), rows));
    const int keptCols = qMin(3, qMin(qMax(0, midCols), cols));
    for (int row = 0; row < rows; ++row) {
        QCOMPARE(grid.rowData(row), row < keptRows ? 100 + row : 0);
        for (int col = 0; col < cols; ++col)
            QCOMPARE(grid.textMatrix(row, col),
                     row < keptRows && col < keptCols ? cellName(row, col) : QString());
    }
}

void TestResultGrid::clearBlanksEveryCell()
{
    ResultGrid grid;
    fill(grid, 5, 3);
    QFont bold = grid.font();
    bold.setBold(true);
    grid.setCellFont(2, 1, bold);

    grid.clear();

    QCOMPARE(grid.rows(), 5);
    QCOMPARE(grid.cols(), 3);
    for (int row = 0; row < 5; ++row) {
        for (int col = 0; col < 3; ++col)
            QCOMPARE(grid.textMatrix(row, col), QString());
    }
    // The header is not a model row, so the views' copy of it has to be checked through
    // headerData().
    for (int col = 0; col < 3; ++col)
        QCOMPARE(model(grid)->headerData(col, Qt::Horizontal).toString(), QString());
    // Clearing drops a cell's own font, and the cell falls back to the view's font. Row tags are
    // different: they survive, as the next check shows.
    QCOMPARE(grid.cellFont(2, 1), grid.view()->font());
    QCOMPARE(grid.rowData(3), 103);
}

void TestResultGrid::addItemSplitsAtTabs_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("cells");

    QTest::newRow("one part per column") << "a\tb\tc" << QStringList{"a", "b", "c"};
    QTest::newRow("fewer parts than columns") << "a\tb" << QStringList{"a", "b", ""};
    // Parts beyond the last column are dropped; the grid does not grow a fourth column for "d".
    QTest::newRow("more parts than columns") << "a\tb\tc\td" << QStringList{"a", "b", "c"};
    QTest::newRow("empty parts keep their place") << "\tb\t" << QStringList{"", "b", ""};
    QTest::newRow("no tab") << "a b" << QStringList{"a b", "", ""};
}

void TestResultGrid::addItemSplitsAtTabs()
{
    QFETCH(QString, text);
    QFETCH(QStringList, cells);
    ResultGrid grid;
    fill(grid, 2, 3);
    // With 2 grid rows, header included, the added row is grid row 2 but model row 1. That is why
    // the signal's first and last row are both expected to be 1.
    QSignalSpy inserted(model(grid), &QAbstractItemModel::rowsInserted);
    QStringList seenOnInsert;
    // Runs inside addItem(), at the moment views react to the new row. The texts must already be
    // in place then, since a view would otherwise read blank cells.
    connect(model(grid), &QAbstractItemModel::rowsInserted, this, [&](const QModelIndex&, int first) {
        for (int col = 0; col < 3; ++col)
            seenOnInsert << model(grid)->index(first, col).data().toString();
    });

    grid.addItem(text);

    QCOMPARE(grid.rows(), 3);
    for (int col = 0; col < 3; ++col)
        QCOMPARE(grid.textMatrix(2, col), cells.at(col));
    QCOMPARE(grid.textMatrix(1, 0), cellName(1, 0));
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.first().at(1).toInt(), 1);
    QCOMPARE(inserted.first().at(2).toInt(), 1);
    QCOMPARE(seenOnInsert, cells);
}

void TestResultGrid::fixedRows_data()
{
    QTest::addColumn<int>("fixedRows");
    QTest::addColumn<int>("modelRows");
    QTest::addColumn<bool>("headerShown");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("firstModelRow");
    QTest::addColumn<bool>("firstModelRowFixed");

    QTest::newRow("none") << 0 << 4 << false << QString() << QString("0,1") << false;
    QTest::newRow("header only") << 1 << 3 << true << QString("0,1") << QString("1,1") << false;
    // The second fixed row stays in the model, so the count remains 3. It is marked by a
    // background instead of being moved to the header.
    QTest::newRow("header and one more") << 2 << 3 << true << QString("0,1") << QString("1,1") << true;
}

void TestResultGrid::fixedRows()
{
    QFETCH(int, fixedRows);
    QFETCH(int, modelRows);
    QFETCH(bool, headerShown);
    QFETCH(QString, header);
    QFETCH(QString, firstModelRow);
    QFETCH(bool, firstModelRowFixed);
    ResultGrid grid;
    fill(grid, 4, 3);
    grid.setFixedCols(1);

    grid.setFixedRows(fixedRows);

    const QAbstractItemModel* m = model(grid);
    QCOMPARE(m->rowCount(), modelRows);
    QCOMPARE(grid.view()->horizontalHeader()->isHidden(), !headerShown);
    QCOMPARE(m->headerData(1, Qt::Horizontal).toString(), header);
    QCOMPARE(m->index(0, 1).data().toString(), firstModelRow);
    // A valid background role is what tells a fixed cell from a normal one. Column 1 is used
    // because column 0 is fixed and so has a background in any row.
    QCOMPARE(m->index(0, 1).data(Qt::BackgroundRole).isValid(), firstModelRowFixed);
    // The last model row is grid row 3 in every case, which lies below the fixed rows. It is plain
    // in column 1 but coloured in column 0, the fixed column.
    QVERIFY(!m->index(modelRows - 1, 1).data(Qt::BackgroundRole).isValid());
    QVERIFY(m->index(modelRows - 1, 0).data(Qt::BackgroundRole).isValid());
}

void TestResultGrid::columnWidths_data()
{
    QTest::addColumn<QList<int>>("widths");
    QTest::addColumn<bool>("whileRedrawOff");
    QTest::addColumn<int>("draggedTo"); // pixels; 0: not dragged
    QTest::addColumn<bool>("draggedOnFixedPart");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<int>("twips");

    // The default is 64 pixels, and 64 * 15 = 960 twips.
    QTest::newRow("default") << QList<int>{} << false << 0 << false << false << 64 << 960;
    QTest::newRow("1500 twips") << QList<int>{1500} << false << 0 << false << false << 100 << 1500;
    // 1000 / 15 is 66.67, shown as 67 pixels. Reading the width back must give the 1000 that was
    // set, not 67 * 15 = 1005.
    QTest::newRow("rounded to a pixel") << QList<int>{1000} << false << 0 << false << false << 67 << 1000;
    QTest::newRow("narrow") << QList<int>{150} << false << 0 << false << false << 10 << 150;
    QTest::newRow("zero hides") << QList<int>{0} << false << 0 << false << true << 0 << 0;
    // A negative width hides the column like 0 does and reads back as 0, not as -30.
    QTest::newRow("negative hides") << QList<int>{-30} << false << 0 << false << true << 0 << 0;
    QTest::newRow("shown again") << QList<int>{0, 1500} << false << 0 << false << false << 100 << 1500;
    QTest::newRow("default while loading") << QList<int>{} << true << 0 << false << false << 64 << 960;
    QTest::newRow("set while loading") << QList<int>{1500} << true << 0 << false << false << 100 << 1500;
    QTest::newRow("hidden while loading") << QList<int>{0} << true << 0 << false << true << 0 << 0;
    // A drag sets pixels, so the twips follow from them: 90 * 15 = 1350.
    QTest::newRow("dragged by the user") << QList<int>{} << false << 90 << false << false << 90 << 1350;
    QTest::newRow("dragged on the fixed part") << QList<int>{} << false << 90 << true << false << 90 << 1350;
}

void TestResultGrid::columnWidths()
{
    QFETCH(QList<int>, widths);
    QFETCH(bool, whileRedrawOff);
    QFETCH(int, draggedTo);
    QFETCH(bool, draggedOnFixedPart);
    QFETCH(bool, hidden);
    QFETCH(int, pixels);
    QFETCH(int, twips);
    // Column 3 is new and fixed, so the overlay must follow as well.
    ResultGrid grid;
    fill(grid, 3, 2);
    // Asks for 4 fixed columns while only 2 exist. The count has to be kept so that column 3 is
    // fixed as soon as setCols(4) creates it.
    grid.setFixedCols(4);

    grid.setRedraw(!whileRedrawOff);
    grid.setCols(4);
    for (int width : widths)
        grid.setColWidth(3, width);
    // Adding a row after the width is set checks that the width outlasts both a row insertion and,
    // in the loading cases, the refresh when redraw comes back.
    grid.addItem(QStringLiteral("more"));
    grid.setRedraw(true);
    if (draggedTo > 0) {
        // Dragging in either view has to reach the other one, which is why both are checked below
        // whichever was dragged.
        const QTableView* dragged = draggedOnFixedPart ? frozenView(grid) : grid.view();
        dragged->horizontalHeader()->resizeSection(3, draggedTo);
    }

    QCOMPARE(grid.colWidth(3), twips);
    for (const QTableView* view : {grid.view(), frozenView(grid)}) {
        QCOMPARE(view->isColumnHidden(3), hidden);
        if (!hidden)
            QCOMPARE(view->columnWidth(3), pixels);
    }
}

void TestResultGrid::frozenColumns_data()
{
    QTest::addColumn<int>("fixedCols");
    QTest::newRow("none") << 0;
    QTest::newRow("one") << 1;
    QTest::newRow("three") << 3;
}

void TestResultGrid::frozenColumns()
{
    QFETCH(int, fixedCols);
    ResultGrid grid;
    fill(grid, 60, 12);
    grid.setFixedCols(fixedCols);
    QVERIFY(showSmall(grid));
    QTableView* view = grid.view();
    QTableView* frozen = frozenView(grid);

    QCOMPARE(frozen->isHidden(), fixedCols == 0);
    // The overlay shows the same columns as the main view but hides the ones that scroll, so the
    // two sets must split exactly at fixedCols.
    for (int col = 0; col < 12; ++col)
        QCOMPARE(frozen->isColumnHidden(col), col >= fixedCols);
    if (fixedCols == 0)
        return;
    const QRect viewport = view->viewport()->geometry();
    const QRect placed = frozen->geometry();
    // Columns have the default 64 pixels, so three fixed ones make the overlay 192 wide.
    QCOMPARE(placed.width(), 64 * fixedCols);
    QCOMPARE(placed.left(), viewport.left());
    QCOMPARE(placed.bottom(), viewport.bottom());

    view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum());
    // Confirms that the main view really scrolled; without this the checks that the overlay stayed
    // put would prove nothing.
    QVERIFY(view->columnViewportPosition(0) < 0);
    QCOMPARE(frozen->geometry(), placed);
    QCOMPARE(frozen->columnViewportPosition(0), 0);

    // The position has to stay below the scroll bar's maximum, or the wheel turn further down
    // could not move it on.
    view->verticalScrollBar()->setValue(100);
    QCOMPARE(frozen->rowAt(0), view->rowAt(0));
    const int before = view->verticalScrollBar()->value();
    const QPointF inside(5, 5);
    // One wheel notch downwards (-120) over the overlay. It must scroll the main view, and the
    // overlay must end on the same top row, or the fixed cells would no longer line up with their
    // rows.
    QWheelEvent wheel(inside, frozen->viewport()->mapToGlobal(inside), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(frozen->viewport(), &wheel);
    QVERIFY(view->verticalScrollBar()->value() > before);
    QCOMPARE(frozen->rowAt(0), view->rowAt(0));
}

void TestResultGrid::currentCellScrollsIntoView_data()
{
    QTest::addColumn<bool>("scrolledRight");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("col");

    QTest::newRow("row far below") << false << 150 << 3;
    QTest::newRow("column far right") << false << 20 << 11;
    // Scrolled fully right, column 1 lies off to the left. Bringing it merely to the viewport's
    // edge would leave it under the overlay.
    QTest::newRow("column hidden by the fixed one") << true << 5 << 1;
    QTest::newRow("fixed column leaves the sideways scroll") << true << 5 << 0;
}

void TestResultGrid::currentCellScrollsIntoView()
{
    QFETCH(bool, scrolledRight);
    QFETCH(int, row);
    QFETCH(int, col);
    ResultGrid grid;
    fill(grid, 200, 12);
    grid.setFixedCols(1);
    QVERIFY(showSmall(grid));
    QTableView* view = grid.view();
    QScrollBar* sideways = view->horizontalScrollBar();
    if (scrolledRight)
        sideways->setValue(sideways->maximum());
    const int sidewaysBefore = sideways->value();

    // The row is a model row here, so 150 stands for grid row 151.
    const QModelIndex index = model(grid)->index(row, col);
    view->setCurrentIndex(index);

    const QRect cell = view->visualRect(index);
    const QRect area = view->viewport()->rect();
    QVERIFY(cell.top() >= area.top());
    QVERIFY(cell.bottom() <= area.bottom());
    // A fixed column is already visible in the overlay, so selecting it must not move the view
    // sideways. Any other column has to fit between the overlay's right edge and the viewport's.
    if (col < grid.fixedCols()) {
        QCOMPARE(sideways->value(), sidewaysBefore);
    } else {
        QVERIFY(cell.left() >= frozenView(grid)->width());
        QVERIFY(cell.right() <= area.right());
    }
}

void TestResultGrid::changeSignals()
{
    ResultGrid grid;
    fill(grid, 10, 3);
    QAbstractItemModel* m = model(grid);
    // The spies are created after fill() so that its own signals are not counted.
    QSignalSpy reset(m, &QAbstractItemModel::modelReset);
    QSignalSpy changed(m, &QAbstractItemModel::dataChanged);
    QSignalSpy headerChanged(m, &QAbstractItemModel::headerDataChanged);
    QSignalSpy inserted(m, &QAbstractItemModel::rowsInserted);
    QSignalSpy columnsInserted(m, &QAbstractItemModel::columnsInserted);

    grid.setRedraw(false);
    QVERIFY(!grid.redraw());
    grid.clear();
    grid.setCols(5);
    for (int i = 0; i < 1000; ++i)
        grid.addItem(QStringLiteral("%1\tx").arg(i));
    grid.setTextMatrix(0, 4, QStringLiteral("Title"));
    grid.setTextMatrix(5, 1, QStringLiteral("changed"));
    grid.setCellFont(5, 1, QFont(QStringLiteral("Serif"), 14));
    grid.setRedraw(true);
    // Repeating the call must not cause a second reset; the count below stays at 1.
    grid.setRedraw(true);

    QVERIFY(grid.redraw());
    QCOMPARE(reset.count(), 1);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(headerChanged.count(), 0);
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(columnsInserted.count(), 0);
    // 10 rows plus 1000 added make 1010 grid rows, or 1009 in the model. The last, model row 1008,
    // holds the item numbered 999, and grid row 5 appears as model row 4.
    QCOMPARE(m->rowCount(), 1009);
    QCOMPARE(m->columnCount(), 5);
    QCOMPARE(m->index(1008, 0).data().toString(), QStringLiteral("999"));
    QCOMPARE(m->index(4, 1).data().toString(), QStringLiteral("changed"));
    QCOMPARE(m->headerData(4, Qt::Horizontal).toString(), QStringLiteral("Title"));

    // With redraw on, one cell's change names that cell only.
    grid.setTextMatrix(3, 2, QStringLiteral("y"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).value<QModelIndex>(), m->index(2, 2));
    QCOMPARE(changed.first().at(1).value<QModelIndex>(), m->index(2, 2));
    grid.setTextMatrix(0, 1, QStringLiteral("Heading"));
    QCOMPARE(headerChanged.count(), 1);
    // The arguments are orientation, first and last section, so only column 1 is announced. A
    // header edit must not raise dataChanged as well, hence the unchanged count after it.
    QCOMPARE(headerChanged.first(), (QVariantList{QVariant::fromValue(Qt::Horizontal), 1, 1}));
    QCOMPARE(changed.count(), 1);

    // The first row added to an empty grid is the header, not a row of the views.
    grid.setRows(0);
    headerChanged.clear();
    inserted.clear();
    grid.addItem(QStringLiteral("Name\tCode"));
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(headerChanged.count(), 1);
    QCOMPARE(m->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Code"));
}

void TestResultGrid::outOfRangeIsHarmless_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("col");

    QTest::newRow("row before") << -1 << 0;
    QTest::newRow("column before") << 0 << -1;
    // The grid is 3 by 3, so 3 is the first index past the end.
    QTest::newRow("row after") << 3 << 0;
    QTest::newRow("column after") << 0 << 3;
    // The extreme values also expose a range check that overflows, for instance by adding 1 before
    // it compares.
    QTest::newRow("largest") << INT_MAX << INT_MAX;
    QTest::newRow("smallest") << INT_MIN << INT_MIN;
}

void TestResultGrid::outOfRangeIsHarmless()
{
    QFETCH(int, row);
    QFETCH(int, col);
    ResultGrid grid;
    fill(grid, 3, 3);

    grid.setTextMatrix(row, col, QStringLiteral("stray"));
    grid.setCellFont(row, col, QFont(QStringLiteral("Serif"), 30));
    QCOMPARE(grid.textMatrix(row, col), QString());
    // Tested only when the row itself is invalid. In a case such as "column before", row 0 exists,
    // and writing 7 would rightly replace its tag of 100.
    if (row < 0 || row >= 3) {
        grid.setRowData(row, 7);
        QCOMPARE(grid.rowData(row), 0);
    }
    if (col < 0 || col >= 3) {
        grid.setColWidth(col, 1500);
        QCOMPARE(grid.colWidth(col), 0);
    }

    // A stray write could also land in a neighbouring cell, so the whole grid is compared with
    // what fill() stored.
    for (int r = 0; r < 3; ++r) {
        QCOMPARE(grid.rowData(r), 100 + r);
        for (int c = 0; c < 3; ++c) {
            QCOMPARE(grid.textMatrix(r, c), cellName(r, c));
            QCOMPARE(grid.cellFont(r, c), grid.view()->font());
        }
    }
    for (int c = 0; c < 3; ++c)
        QCOMPARE(grid.colWidth(c), 960);
}

void TestResultGrid::doubleClickGivesGridCoordinates_data()
{
    QTest::addColumn<bool>("onFrozen");
    QTest::addColumn<int>("modelRow"); // -1: the column header
    QTest::addColumn<int>("col");
    QTest::addColumn<int>("gridRow");

    QTest::newRow("scrolling part") << false << 2 << 3 << 3;
    // No fixed columns are set in this test, so this case relies on a new grid having at least
    // column 0 fixed.
    QTest::newRow("fixed column") << true << 1 << 0 << 2;
    // The header has no model row; a double click on it is reported as grid row 0.
    QTest::newRow("column header") << false << -1 << 2 << 0;
}

void TestResultGrid::doubleClickGivesGridCoordinates()
{
    QFETCH(bool, onFrozen);
    QFETCH(int, modelRow);
    QFETCH(int, col);
    QFETCH(int, gridRow);
    ResultGrid grid;
    fill(grid, 10, 6);
    QVERIFY(showSmall(grid));
    QSignalSpy clicked(&grid, &ResultGrid::cellDoubleClicked);
    QTableView* view = onFrozen ? frozenView(grid) : grid.view();

    if (modelRow < 0) {
        QHeaderView* header = view->horizontalHeader();
        // Aims at the middle of the section, because near its edges a header takes the mouse for
        // resizing the column.
        const QPoint middle(header->sectionViewportPosition(col) + header->sectionSize(col) / 2,
                            header->height() / 2);
        QTest::mouseDClick(header->viewport(), Qt::LeftButton, {}, middle);
    } else {
        // A real double click starts with a click on the same cell.
        const QPoint middle = view->visualRect(model(grid)->index(modelRow, col)).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, middle);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, middle);
    }

    // Exactly one signal is expected, so a click must not be reported by both views or once for
    // each mouse event.
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.first(), (QVariantList{gridRow, col}));
}

// Creates the application object that widgets need before any test runs. The .moc include after it
// is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestResultGrid)
#include "TestResultGrid.moc"
