/*
 * Keeps a character of two UTF-16 units from being cut in half, when code shortens a text and when
 * a limited line box cuts its input.
 */
#include "desk/WholeCharacters.h"

#include <QLineEdit>
#include <QWidget>

namespace {

// Qt's line box without a limit of its own.
const int noLimit = 32767;

} // namespace

QString WholeCharacters::left(const QString& text, qsizetype limit)
{
    if (limit <= 0)
        return {};
    if (limit >= text.size())
        return text;
    // Two letters and an emoji make 4 units: a limit of 3 falls between its halves and drops to 2.
    // The return above keeps at(limit) in range.
    if (text.at(limit - 1).isHighSurrogate() && text.at(limit).isLowSurrogate())
        --limit;
    return text.left(limit);
}

void WholeCharacters::keepWholeInLimitedBoxes(QWidget* window)
{
    for (QLineEdit* box : window->findChildren<QLineEdit*>()) {
        // A validator set earlier stays; the new one belongs to its box.
        if (box->maxLength() < noLimit && !box->validator())
            box->setValidator(new WholeCharacterValidator(box));
    }
}

QValidator::State WholeCharacterValidator::validate(QString& input, int& pos) const
{
    QString whole;
    whole.reserve(input.size());
    int newPos = pos;
    for (qsizetype i = 0; i < input.size(); ++i) {
        const QChar c = input.at(i);
        const bool pairedHigh =
            c.isHighSurrogate() && i + 1 < input.size() && input.at(i + 1).isLowSurrogate();
        const bool pairedLow = c.isLowSurrogate() && i > 0 && input.at(i - 1).isHighSurrogate();
        if (c.isSurrogate() && !pairedHigh && !pairedLow) {
            // Each half dropped before the cursor moves it back by one.
            if (i < pos)
                --newPos;
            continue;
        }
        whole.append(c);
    }
    if (whole.size() != input.size()) {
        input = whole;
        pos = newPos;
    }
    return Acceptable;
}
