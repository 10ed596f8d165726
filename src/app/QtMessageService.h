#pragma once

#include "binding/MessageService.h"

// Shows messages as Qt message boxes over the active window.
class QtMessageService : public MessageService
{
public:
    MessageAnswer show(const Message& message) override;
};
