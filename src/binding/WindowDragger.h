#pragma once

#include <QObject>
#include <QPoint>

class QWidget;

// Lets the user drag a window by its free area (not by a control): the window follows the
// pointer while exactly the left button is held.
class WindowDragger : public QObject
{
    Q_OBJECT
public:
    explicit WindowDragger(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_window;
    QPoint m_pressedAt;
    bool m_pressedOnFreeArea = false;
};
