/*
 * Asks the database about each text in turn and words a message for the first one holding a
 * character it cannot store; later fields are not looked at.
 */
#include "binding/StorableText.h"

#include "store/Database.h"

std::optional<UnstorableField> firstUnstorableField(const Database& database, const QList<FieldText>& fields)
{
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QString character = database.unstorableCharacter(fields.at(i).text);
        if (character.isEmpty())
            continue;
        // All three values go into one arg() call, so a "%2" inside a caption is not taken for a
        // placeholder.
        return UnstorableField{
            i, QStringLiteral("The %1 cannot be sent to the database server: its character \"%2\" is not in "
                              "the server's code page (%3). Please remove or replace it.")
                   .arg(fields.at(i).caption, character, database.characterSetName())};
    }
    return std::nullopt;
}

std::optional<QString> unstorableTextMessage(const Database& database, const QList<FieldText>& fields)
{
    if (const std::optional<UnstorableField> field = firstUnstorableField(database, fields))
        return field->message;
    return std::nullopt;
}
