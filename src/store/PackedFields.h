#pragma once

#include <QString>
#include <QVariantList>

// Writes the calls of the database's packing functions into SQL text. The client's personal
// columns are stored packed; the program never packs or unpacks anything itself.
class PackedFields
{
public:
    explicit PackedFields(QString key);

    // " dbo.Pack_Send(N'<key>', ?) ", with the value appended to the statement's bound values.
    QString packValue(const QString& value, QVariantList& boundValues) const;

    // " dbo.Pack_Receive(N'<key>', <column>) ".
    QString unpackColumn(const QString& column) const;

    // The key as the Unicode literal that every call takes as its first argument: N'<key>'.
    QString keyLiteral() const { return m_keyLiteral; }

private:
    QString m_keyLiteral;
};
