#pragma once

#include <QString>
#include <QVariantList>

// One SQL statement as the program builds it: the SQL Server text, with a `?` for every
// value that would otherwise stand between quotes, and the values bound to those marks in order.
struct Statement
{
    QString text;
    QVariantList values;

    bool operator==(const Statement&) const = default;
};
