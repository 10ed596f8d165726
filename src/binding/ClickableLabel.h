#pragma once

#include <QLabel>

// A label that acts as a button: the program's windows draw their buttons as labels.
class ClickableLabel : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};
