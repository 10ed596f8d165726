#include "binding/WindowDragger.h"

#include <QMouseEvent>
#include <QWidget>

WindowDragger::WindowDragger(QWidget* window) : QObject(window), m_window(window)
{
    window->installEventFilter(this);
}

bool WindowDragger::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window)
        return false;
    if (event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        m_pressedAt = mouse->position().toPoint();
        m_pressedOnFreeArea = m_window->childAt(m_pressedAt) == nullptr;
    } else if (event->type() == QEvent::MouseMove) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (m_pressedOnFreeArea && mouse->buttons() == Qt::LeftButton)
            m_window->move(m_window->pos() + (mouse->position().toPoint() - m_pressedAt));
    }
    return false;
}
