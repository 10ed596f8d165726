#pragma once

#include <QString>

// What one grid text becomes in a worksheet cell.
//   A text that reads as a number is written as that number, with the format "#0.00" when the
//   text contains ".0"; a number that reads as zero becomes an empty cell.
//   A number that the spreadsheet would change by storing or showing it (a leading zero, as in a
//   phone number; 8 or more digits and nothing else, as in a mobile number; more than 15
//   significant digits, as in a long key) is kept as its text.
//   Any other text is written without its leading and trailing blanks, its line ends as LF alone;
//   nothing left is empty.
struct SpreadsheetCell
{
    enum class Kind
    {
        Empty,
        Number,
        Text
    };

    Kind kind = Kind::Empty;
    double number = 0;
    QString text;
    bool twoDecimals = false;
};

SpreadsheetCell spreadsheetCell(const QString& gridText);
