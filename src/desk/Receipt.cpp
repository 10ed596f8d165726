#include "desk/Receipt.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QStorageInfo>
#include <QTextOption>

#include <algorithm>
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
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Meera")});
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

// Lays the receipt out with its values at `pointSize` and gives the height it takes; paints it as
// well when `draw`. Measuring and painting go the same way, so what was measured is what is painted.
double layOut(QPainter& painter, const QRectF& page, const ReceiptContent& content, double pointSize,
              bool draw)
{
    QTextOption wrapping;
    wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    double y = page.top();
    // Puts `text` at the current height across `width` from `left`; gives the height it takes.
    const auto block = [&](const QFont& font, double left, double width, const QString& text) {
        painter.setFont(font);
        const QRectF area(left, y, width, page.height());
        if (draw)
            painter.drawText(area, text, wrapping);
        const double lineHeight = QFontMetricsF(font, painter.device()).lineSpacing();
        return std::max(painter.boundingRect(area, text, wrapping).height(), lineHeight);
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
        return QStringLiteral("The receipt cannot be saved in %1: that disk can only be read. Choose another "
                              "folder.")
            .arg(folder);
    if (disk.isValid() && disk.bytesAvailable() < size)
        return QStringLiteral(
                   "The receipt cannot be saved in %1: the disk is full. Make room on it or choose "
                   "another folder.")
            .arg(folder);
    return QStringLiteral("The receipt cannot be saved in %1; usually you have no permission to write there. "
                          "Choose another folder. (The system reported: %2.)")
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
        return QStringLiteral("The folder %1 does not exist. Choose another folder.")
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
