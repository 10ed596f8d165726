#include "store/CodePage1252.h"

namespace {

// What Windows-1252 puts at 0x80 to 0x9F, where Latin-1 has control codes (five places unused).
constexpr char16_t Upper128To159[] = u"€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ";

bool inCodePage(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return true;
    for (const char16_t mapped : Upper128To159) {
        if (mapped != 0 && mapped == u)
            return true;
    }
    return false;
}

} // namespace

QString CodePage1252::missingCharacters(const QString& text)
{
    QString missing;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A character beyond the first 65,536 comes as a pair of halves; keep the pair whole.
        const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, length);
        if ((length == 2 || !inCodePage(text[i])) && !missing.contains(character))
            missing += character;
        i += length - 1;
    }
    return missing;
}
