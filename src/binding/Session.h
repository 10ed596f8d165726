#pragma once

#include "binding/WorkWindows.h"
#include "store/PackedFields.h"

class Database;
class MessageService;
struct LoginState;

// What every window works with: the one connection, the login state, the message boxes and
// the packing key. Owned by the application; windows keep a reference.
struct Session
{
    Database& database;
    LoginState& login;
    MessageService& messages;
    PackedFields packing;
    WorkWindows windows = {};
    int lowStockKeys = 5; // the desk marks products with this many free keys or fewer; 0: never
};
