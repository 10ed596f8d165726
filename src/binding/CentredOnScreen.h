#pragma once

#include <QObject>

class QWidget;

// Centres a window on its screen the first time it is shown; later the user's placement stays.
class CentredOnScreen : public QObject
{
    Q_OBJECT
public:
    explicit CentredOnScreen(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_window;
};
