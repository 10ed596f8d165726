#pragma once

#include <QString>

class QWidget;

enum class MessageIcon
{
    None,
    Information,
    Exclamation,
    Critical,
    Question
};
enum class MessageButtons
{
    Ok,
    YesNo,
    RetryCancel
};
enum class MessageAnswer
{
    Ok,
    Yes,
    No,
    Retry,
    Cancel
};

struct Message
{
    MessageIcon icon = MessageIcon::Exclamation;
    QString text;
    MessageButtons buttons = MessageButtons::Ok;
    QString title; // empty: the program's own title
    // The window that asks: the box belongs to it, shows over it and never ends the program.
    QWidget* parent = nullptr;
};

// Every message box of the program goes through this service, so that tests can answer them.
class MessageService
{
public:
    virtual ~MessageService() = default;
    virtual MessageAnswer show(const Message& message) = 0;

    static QString defaultTitle() { return QStringLiteral("Pellmark Online Registration"); }
};
