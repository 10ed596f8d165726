#pragma once

#include <QList>
#include <QString>

#include <optional>

class Database;

// A text the user typed, with the caption of its box as the window shows it ("Organisation Name").
struct FieldText
{
    QString caption;
    QString text;
};

// The first field whose text holds a character the database cannot store.
struct UnstorableField
{
    qsizetype index; // in the list given
    QString message; // what the user is told: the field, the character and the server's code page
};

// Checks the fields in their order before a statement is built from them: the server would
// refuse the whole statement. Nothing is ever refused on the embedded database.
std::optional<UnstorableField> firstUnstorableField(const Database& database, const QList<FieldText>& fields);

// The message for the first field that holds a character the database cannot store; nothing
// when every text can be sent.
std::optional<QString> unstorableTextMessage(const Database& database, const QList<FieldText>& fields);
