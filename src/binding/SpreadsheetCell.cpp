#include "binding/SpreadsheetCell.h"

#include <cmath>

namespace {

// The most digits a spreadsheet keeps of a number.
constexpr int keptDigits = 15;
// A text of this many digits and nothing else is a mobile or phone number, an account or a key,
// not an amount: as a number a spreadsheet shows it in exponent form (9.847E+09) in a column of
// the grid's width.
constexpr int digitsOfAnIdentifier = 8;

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// The parts of a decimal number: [sign] digits [. digits] [e [sign] digits], with at least one
// digit before or after the point.
struct NumberText
{
    bool negative = false;
    QStringView whole;    // digits before the point
    QStringView fraction; // digits after it
    bool hasPoint = false;
    bool hasExponent = false;
};

bool readNumber(QStringView text, NumberText* parts)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        parts->negative = text[i++] == u'-';
    const qsizetype wholeStart = i;
    while (i < n && isDigit(text[i]))
        ++i;
    parts->whole = text.mid(wholeStart, i - wholeStart);
    if (i < n && text[i] == u'.') {
        parts->hasPoint = true;
        const qsizetype fractionStart = ++i;
        while (i < n && isDigit(text[i]))
            ++i;
        parts->fraction = text.mid(fractionStart, i - fractionStart);
    }
    if (parts->whole.isEmpty() && parts->fraction.isEmpty())
        return false;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        parts->hasExponent = true;
        ++i;
        if (i < n && (text[i] == u'+' || text[i] == u'-'))
            ++i;
        const qsizetype exponentStart = i;
        while (i < n && isDigit(text[i]))
            ++i;
        if (i == exponentStart)
            return false;
    }
    return i == n;
}

int significantDigits(const NumberText& parts)
{
    QStringView whole = parts.whole;
    QStringView fraction = parts.fraction;
    while (!whole.isEmpty() && whole.front() == u'0')
        whole = whole.mid(1);
    while (!fraction.isEmpty() && fraction.back() == u'0')
        fraction.chop(1);
    if (whole.isEmpty()) {
        while (!fraction.isEmpty() && fraction.front() == u'0')
            fraction = fraction.mid(1);
    }
    return int(whole.size() + fraction.size());
}

// Whole numbers of up to 15 digits, the most common numbers in a grid, are read exactly without
// the general conversion.
double valueOf(QStringView text, const NumberText& parts, bool* ok)
{
    if (parts.hasPoint || parts.hasExponent || parts.whole.size() > keptDigits)
        return text.toDouble(ok);
    qint64 value = 0;
    for (const QChar digit : parts.whole)
        value = value * 10 + (digit.unicode() - u'0');
    *ok = true;
    return double(parts.negative ? -value : value);
}

} // namespace

SpreadsheetCell spreadsheetCell(const QString& gridText)
{
    SpreadsheetCell cell;
    const QStringView trimmed = QStringView(gridText).trimmed();
    NumberText parts;
    bool isNumber = readNumber(trimmed, &parts);
    if (isNumber) {
        cell.number = valueOf(trimmed, parts, &isNumber);
        isNumber = isNumber && std::isfinite(cell.number);
    }
    if (isNumber) {
        cell.twoDecimals = gridText.contains(QLatin1String(".0"));
        if (cell.number == 0)
            return cell; // zero values are left out
        const bool leadingZero = parts.whole.size() > 1 && parts.whole.front() == u'0';
        const bool identifier = parts.whole.size() == trimmed.size() && trimmed.size() >= digitsOfAnIdentifier;
        if (!leadingZero && !identifier && significantDigits(parts) <= keptDigits) {
            cell.kind = SpreadsheetCell::Kind::Number;
            return cell;
        }
        cell.number = 0;
        cell.twoDecimals = false;
    }
    if (!trimmed.isEmpty()) {
        cell.kind = SpreadsheetCell::Kind::Text;
        // Most texts have no blanks around them: share the grid's text instead of copying it.
        cell.text = trimmed.size() == gridText.size() ? gridText : trimmed.toString();
        // A line ends with LF alone: a CR (of a CR LF, as addresses are stored) would be written
        // as the escape _x000D_, which some spreadsheet programs show as it stands.
        if (cell.text.contains(u'\r')) {
            cell.text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            cell.text.replace(u'\r', u'\n');
        }
    }
    return cell;
}
