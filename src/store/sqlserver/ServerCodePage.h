#pragma once

#include <QString>

// The characters a varchar column of the database server can hold. Its code page is a setting
// (1252, Windows' Western European, unless set otherwise); the driver refuses a bound text with
// any other character and the server would store it as "?".
class ServerCodePage
{
public:
    explicit ServerCodePage(int number = 1252);

    int number() const { return m_number; }
    // Whether the program can check texts against this code page (1252, 65001, or one the
    // platform's converters know).
    bool isKnown() const;
    // How the code page is named to a user: "Windows-1252".
    QString name() const;

    // The distinct characters of the text that the code page lacks, in their order; empty when
    // the text can be stored as it is. A character beyond the first 65,536 is kept whole.
    QString missingCharacters(const QString& text) const;
    // The first of them; empty when there is none.
    QString firstMissingCharacter(const QString& text) const;

private:
    bool holds(const QString& character) const;

    int m_number;
};
