#pragma once

#include <QString>

namespace SqlLiteral {

// The value with every single quote doubled, ready to stand between single quotes.
inline QString doubledQuotes(QString value)
{
    return value.replace(QLatin1Char('\''), QLatin1String("''"));
}

} // namespace SqlLiteral
