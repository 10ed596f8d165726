#pragma once

#include <QString>

// The characters a varchar column of the vendor's SQL Server can hold: its code page is
// Windows-1252, and it silently stores any other character as "?".
namespace CodePage1252 {

// The distinct characters of the text that the code page lacks, in their order; empty when
// the text can be stored as it is.
QString missingCharacters(const QString& text);

} // namespace CodePage1252
