#pragma once

#include <QValidator>

class QWidget;

// A box's length limit counts UTF-16 units, so a cut can fall between the two halves of a
// character beyond the first plane (an emoji, say). These keep such characters whole: one that
// does not fit is left out.
namespace WholeCharacters {

// The first `limit` units of `text`, one fewer when the cut would split a character.
QString left(const QString& text, qsizetype limit);

// Puts a WholeCharacterValidator on every line box of the window that has a length limit.
void keepWholeInLimitedBoxes(QWidget* window);

} // namespace WholeCharacters

// Drops a lone half of a character, as a box's cut at its length limit leaves one.
class WholeCharacterValidator : public QValidator
{
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};
