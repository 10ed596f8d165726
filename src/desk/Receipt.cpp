#include "desk/Receipt.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QRawFont>
#include <QSaveFile>
#include <QStorageInfo>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

const QString creator = QStringLiteral("Pellmark dealer client");
const QMarginsF margins(15, 15, 15, 15); // millimetres
constexpr int pdfResolution = 300;
constexpr double valuePointSize = 10.5;
// Smaller text would no longer be read; what still does not fit runs past the bottom margin.
constexpr double smallestPointSize = 3;

QString documentTitle(const ReceiptContent& content)
{
    return QStringLiteral("Receipt %1").arg(content.cdKey);
}

QList<std::pair<QString, QString>> captionedValues(const ReceiptContent& c)
{
    return {{QStringLiteral("Product"), c.productName},
            {QStringLiteral("CD key"), c.cdKey},
            {QStringLiteral("Expiry date"), c.expiry},
            {QStringLiteral("Client code"), c.clientCode},
            {QStringLiteral("Organisation"), c.organisationName},
            {QStringLiteral("Contact person"), c.contactPerson},
            {QStringLiteral("Address"), c.address},
            {QStringLiteral("Land phone"), c.landPhone},
            {QStringLiteral("Mobile number"), c.mobileNumber},
            {QStringLiteral("E-mail"), c.email},
            {QStringLiteral("Business type"), c.businessType},
            {QStringLiteral("City"), c.city},
            {QStringLiteral("Status"), c.status},
            {QStringLiteral("Recorded by"), c.recordedBy}};
}

QString recordedAtText(const QDateTime& at)
{
    const QLocale locale = QLocale::system();
    return locale.toString(at, locale.dateFormat(QLocale::LongFormat) + QLatin1Char(' ') +
                                   locale.timeFormat(QLocale::ShortFormat));
}

// Meera shapes the Malayalam that Liberation Sans has no letters for.
QFont receiptFont(double pointSize, bool bold = false)
{
    QFont font;
#ifdef Q_OS_WIN
    // Windows' own faces: Nirmala UI has Malayalam from Windows 8 on, Kartika before it.
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Nirmala UI"), QStringLiteral("Kartika")});
#else
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Meera")});
#endif
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

// Whether the PDF would lose `text` as text. A PDF font maps each glyph back to one character through
// the font's own table of characters, so only text drawn in those glyphs reads back. Scripts that
// are shaped (Malayalam's conjuncts, its vowel signs joined to or written before their consonant)
// are drawn in other glyphs, which would come back missing or out of order.
bool isShaped(const QString& text)
{
    for (const char32_t c : text.toUcs4()) {
        const QChar::Script script = QChar::script(c);
        if (script != QChar::Script_Latin && script != QChar::Script_Common &&
            script != QChar::Script_Inherited)
            return true;
    }
    return false;
}

// Lays `text` out as QPainter::drawText does: a line break starts a new line, long lines wrap at a
// word boundary or, failing one, anywhere. Gives the height of the lines.
double layOutLines(QTextLayout& layout, const QString& text, double width, QPaintDevice* device)
{
    QString lines = text;
    for (QChar& c : lines) {
        if (c == QLatin1Char('\n'))
            c = QChar::LineSeparator;
        else if (c == QLatin1Char('\r') || c == QLatin1Char('\t'))
            c = QLatin1Char(' ');
    }
    QTextOption wrapping;
    wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setText(lines);
    layout.setTextOption(wrapping);
    const double leading = QFontMetricsF(layout.font(), device).leading();
    double height = -leading;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        height = std::ceil(height + leading);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return std::max(height, 0.0);
}

// The glyphs as outlines, filled in the pen's colour: they look as the shaped text does, but are no
// text in a PDF.
void drawOutlines(QPainter& painter, const QPointF& at, const QTextLine& line)
{
    QPainterPath outlines;
    for (const QGlyphRun& run : line.glyphRuns()) {
        const QRawFont font = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size(); ++i)
            outlines.addPath(font.pathForGlyph(glyphs[i]).translated(at + positions[i]));
    }
    painter.fillPath(outlines, painter.pen().brush());
}

// The characters of `line`, one glyph each, in the order they were typed, across the line's width
// and in no colour: what a PDF reader finds as the line's text. Each is the glyph its font's table
// gives for the character alone, which the PDF maps back to that character. They sit side by side,
// each where the one before it ends, a space leaving a gap, so a reader takes a word as one and two
// words as two; the row is then stretched or narrowed to the width the shaped line takes.
void drawReadableText(QPainter& painter, const QPointF& at, const QTextLine& line, const QString& text,
                      const QFont& font)
{
    const double pixelSize = font.pointSizeF() * painter.device()->logicalDpiY() / 72.0;
    QList<QRawFont> fonts;
    for (const QGlyphRun& run : line.glyphRuns())
        fonts.append(run.rawFont());
    fonts.append(QRawFont::fromFont(font));
    for (QRawFont& f : fonts)
        f.setPixelSize(pixelSize);

    struct Glyph
    {
        qsizetype font;
        quint32 index;
        double advance;
    };
    QList<Glyph> glyphs;
    qsizetype current = 0;
    // Blanks at the end of a line take none of its width.
    QString characters = text.mid(line.textStart(), line.textLength());
    while (!characters.isEmpty() && characters.back().isSpace())
        characters.chop(1);
    for (const char32_t c : characters.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Separator_Line || category == QChar::Separator_Paragraph ||
            category == QChar::Other_Control)
            continue;
        // A comma or a space stays in the font of the letters around it, as a word would.
        if (!fonts[current].supportsCharacter(c)) {
            const auto found = std::find_if(fonts.cbegin(), fonts.cend(),
                                            [c](const QRawFont& f) { return f.supportsCharacter(c); });
            if (found == fonts.cend())
                continue;
            current = found - fonts.cbegin();
        }
        const QList<quint32> index = fonts[current].glyphIndexesForString(QString::fromUcs4(&c, 1));
        if (index.isEmpty())
            continue;
        const QList<QPointF> advance = fonts[current].advancesForGlyphIndexes(index.mid(0, 1));
        glyphs.append({current, index[0], advance.value(0).x()});
    }

    // A reader takes a glyph that starts less than a tenth of the font's size after the one before
    // it for the same glyph drawn twice, and a gap of more than that tenth for the end of a word. A
    // narrow glyph (a virama) is followed by the next glyph a little over that tenth from its start;
    // the others, stretched to the width of the shaped line, each start where the one before ends.
    const double tenth = 0.1 * pixelSize;
    double width = 0;
    for (const Glyph& glyph : glyphs)
        width += glyph.advance;
    if (glyphs.isEmpty() || width <= 0)
        return;
    const double lineWidth = std::max(line.naturalTextWidth(), tenth);
    double stretch = lineWidth / width;
    const auto isNarrow = [&](const Glyph& glyph) { return glyph.advance * stretch < tenth; };
    double narrowWidth = 0;
    double wideWidth = 0;
    for (const Glyph& glyph : glyphs) {
        if (isNarrow(glyph))
            narrowWidth += tenth + glyph.advance * stretch / 2;
        else
            wideWidth += glyph.advance;
    }
    if (wideWidth > 0 && lineWidth > narrowWidth)
        stretch = (lineWidth - narrowWidth) / wideWidth;

    QList<QList<quint32>> indexes(fonts.size());
    QList<QList<QPointF>> positions(fonts.size());
    double x = 0; // on the page, from the line's start
    for (const Glyph& glyph : glyphs) {
        indexes[glyph.font].append(glyph.index);
        positions[glyph.font].append(QPointF(x / stretch, 0));
        x += isNarrow(glyph) ? tenth + glyph.advance * stretch / 2 : glyph.advance * stretch;
    }

    painter.save();
    painter.setPen(Qt::transparent);
    painter.translate(at + QPointF(line.x(), line.y() + line.ascent()));
    painter.scale(stretch, 1);
    for (qsizetype f = 0; f < fonts.size(); ++f) {
        if (indexes[f].isEmpty())
            continue;
        QGlyphRun run;
        run.setRawFont(fonts[f]);
        run.setGlyphIndexes(indexes[f]);
        run.setPositions(positions[f]);
        painter.drawGlyphRun(QPointF(0, 0), run);
    }
    painter.restore();
}

// Lays the receipt out with its values at `pointSize` and gives the height it takes; paints it as
// well when `draw`. Measuring and painting go the same way, so what was measured is what is painted.
double layOut(QPainter& painter, const QRectF& page, const ReceiptContent& content, double pointSize,
              bool draw)
{
    double y = page.top();
    // Puts `text` at the current height across `width` from `left`; gives the height it takes.
    // Shaped text is drawn as outlines, with its characters as text that does not show over them.
    const auto block = [&](const QFont& font, double left, double width, const QString& text) {
        QTextLayout layout(QString(), font, painter.device());
        const double height = layOutLines(layout, text, width, painter.device());
        const QPointF at(left, y);
        if (draw && !isShaped(text)) {
            layout.draw(&painter, at);
        } else if (draw) {
            for (int i = 0; i < layout.lineCount(); ++i) {
                drawOutlines(painter, at, layout.lineAt(i));
                drawReadableText(painter, at, layout.lineAt(i), layout.text(), font);
            }
        }
        return std::max(height, QFontMetricsF(font, painter.device()).lineSpacing());
    };

    const QFont captionFont = receiptFont(pointSize, true);
    const QFont valueFont = receiptFont(pointSize);
    const double line = QFontMetricsF(valueFont, painter.device()).lineSpacing();

    y += block(receiptFont(pointSize * 1.8, true), page.left(), page.width(),
               QStringLiteral("Registration receipt"));
    y += line * 0.5;
    y += block(receiptFont(pointSize * 1.25, true), page.left(), page.width(), content.dealerName);
    y += block(valueFont, page.left(), page.width(), recordedAtText(content.recordedAt));
    y += line * 0.6;
    if (draw)
        painter.drawLine(QPointF(page.left(), y), QPointF(page.right(), y));
    y += line * 0.8;

    const auto rows = captionedValues(content);
    const QFontMetricsF captionMetrics(captionFont, painter.device());
    double captionWidth = 0;
    for (const auto& row : rows)
        captionWidth = std::max(captionWidth, captionMetrics.horizontalAdvance(row.first));
    const double valueLeft = page.left() + captionWidth + 2 * line;
    const double valueWidth = page.right() - valueLeft;
    for (const auto& [caption, value] : rows) {
        const double captionHeight = block(captionFont, page.left(), captionWidth, caption);
        y += std::max(captionHeight, block(valueFont, valueLeft, valueWidth, value)) + line * 0.4;
    }
    return y - page.top();
}

QString notSavedText(const QFileInfo& target, qint64 size, const QString& systemText)
{
    const QString folder = QDir::toNativeSeparators(target.absolutePath());
    const QStorageInfo disk(target.absolutePath());
    if (disk.isValid() && disk.isReadOnly())
        return QStringLiteral("The receipt cannot be saved in %1: that disk can only be read. Make it "
                              "writable and try again.")
            .arg(folder);
    if (disk.isValid() && disk.bytesAvailable() < size)
        return QStringLiteral("The receipt cannot be saved in %1: the disk is full. Make room on it and try "
                              "again.")
            .arg(folder);
    return QStringLiteral("The receipt cannot be saved in %1; usually you have no permission to write there. "
                          "Ask for the right to write there and try again. (The system reported: %2.)")
        .arg(folder, systemText);
}

} // namespace

QString Receipt::fileName(const QString& cdKey, const QDate& date)
{
    static const QString unfit = QStringLiteral("/\\:*?\"<>|");
    QString key = cdKey.trimmed();
    for (QChar& c : key) {
        if (unfit.contains(c) || c.category() == QChar::Other_Control)
            c = QLatin1Char('-');
    }
    // The key sits between words and before ".pdf", so even ".." or nothing stays a plain name.
    const QString words = key.isEmpty() ? QStringLiteral("Receipt") : QStringLiteral("Receipt ") + key;
    return QStringLiteral("%1 %2.pdf").arg(words, date.toString(QStringLiteral("yyyy-MM-dd")));
}

QPageSize Receipt::pageSizeFor(const QLocale& locale)
{
    return QPageSize(locale.measurementSystem() == QLocale::ImperialUSSystem ? QPageSize::Letter
                                                                             : QPageSize::A4);
}

void Receipt::paint(QPainter& painter, const QRectF& page, const ReceiptContent& content)
{
    painter.save();
    double size = valuePointSize;
    for (double height = layOut(painter, page, content, size, false);
         height > page.height() && size > smallestPointSize;
         height = layOut(painter, page, content, size, false))
        size = std::max(smallestPointSize, size * std::clamp(page.height() / height, 0.5, 0.95));
    layOut(painter, page, content, size, true);
    painter.restore();
}

std::optional<QString> Receipt::writePdf(const ReceiptContent& content, const QString& path,
                                         const QPageSize& pageSize)
{
    // Made whole in memory first: the file then takes one write, and its size is known when the
    // disk cannot take it.
    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&pdf);
        writer.setResolution(pdfResolution);
        writer.setPageSize(pageSize);
        writer.setPageMargins(margins, QPageLayout::Millimeter);
        writer.setTitle(documentTitle(content));
        writer.setCreator(creator);
        QPainter painter(&writer);
        paint(painter, QRectF(QPointF(0, 0), writer.pageLayout().paintRectPixels(pdfResolution).size()),
              content);
    }

    const QFileInfo target(path);
    if (!target.absoluteDir().exists())
        return QStringLiteral("The folder %1 does not exist. Make it and try again.")
            .arg(QDir::toNativeSeparators(target.absolutePath()));
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(pdf.data()) == pdf.size() && file.commit())
        return std::nullopt;
    return notSavedText(target, pdf.size(), file.errorString());
}

bool Receipt::print(const ReceiptContent& content, QWidget* parent)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(pageSizeFor(QLocale::system()));
    printer.setPageMargins(margins, QPageLayout::Millimeter);
    printer.setDocName(documentTitle(content));
    printer.setCreator(creator);
    QPrintDialog dialog(&printer, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    paint(painter, QRectF(QPointF(0, 0), printer.pageLayout().paintRectPixels(printer.resolution()).size()),
          content);
    return true;
}
