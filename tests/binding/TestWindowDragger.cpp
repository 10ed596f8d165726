/*
 * Sends hand-made mouse events to a window and checks how far it moves: by the full drag when the
 * left button alone is held over a free area, otherwise not at all. Press and move go straight to
 * the window, so no real pointer is needed.
 */
#include "binding/WindowDragger.h"

#include <QLabel>
#include <QTest>

class TestWindowDragger : public QObject
{
    Q_OBJECT
private slots:
    void drag_data();
    void drag();
};

void TestWindowDragger::drag_data()
{
    QTest::addColumn<QPoint>("pressAt");
    QTest::addColumn<Qt::MouseButtons>("held");
    QTest::addColumn<QPoint>("moved");
    QTest::newRow("free area, left button")
        << QPoint(150, 150) << Qt::MouseButtons(Qt::LeftButton) << QPoint(30, 20);
    // The control covers x 5 to 44 and y 5 to 24, so (15, 15) lies on it.
    QTest::newRow("on a control") << QPoint(15, 15) << Qt::MouseButtons(Qt::LeftButton) << QPoint(0, 0);
    QTest::newRow("right button") << QPoint(150, 150) << Qt::MouseButtons(Qt::RightButton) << QPoint(0, 0);
    QTest::newRow("both buttons") << QPoint(150, 150) << Qt::MouseButtons(Qt::LeftButton | Qt::RightButton)
                                  << QPoint(0, 0);
}

void TestWindowDragger::drag()
{
    QFETCH(QPoint, pressAt);
    QFETCH(Qt::MouseButtons, held);
    QFETCH(QPoint, moved);
    QWidget window;
    window.resize(300, 300);
    QLabel control(QStringLiteral("control"), &window);
    control.setGeometry(5, 5, 40, 20);
    new WindowDragger(&window);
    window.move(100, 100);
    window.show();
    // Read after show(), as the window system may place the window elsewhere than asked.
    const QPoint start = window.pos();

    // With both buttons held this picks the left one, so the press is a left click made while the
    // right is down.
    const Qt::MouseButton first = held & Qt::LeftButton ? Qt::LeftButton : Qt::RightButton;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(pressAt), window.mapToGlobal(QPointF(pressAt)), first,
                      held, Qt::NoModifier);
    QApplication::sendEvent(&window, &press);
    const QPointF to = QPointF(pressAt + QPoint(30, 20));
    QMouseEvent move(QEvent::MouseMove, to, window.mapToGlobal(to), Qt::NoButton, held, Qt::NoModifier);
    QApplication::sendEvent(&window, &move);

    QCOMPARE(window.pos() - start, moved);
}

QTEST_MAIN(TestWindowDragger)
#include "TestWindowDragger.moc"
