#pragma once

#include <QDateTime>
#include <QPageSize>
#include <QString>

#include <optional>

class QLocale;
class QPainter;
class QRectF;
class QWidget;

// What a client's receipt shows: one recording, as the desk made it.
struct ReceiptContent
{
    QString dealerName;
    QDateTime recordedAt;
    QString productName;
    QString cdKey;
    QString expiry; // as the desk shows it (a date text, or "Expired")
    QString clientCode;
    QString organisationName;
    QString contactPerson;
    QString address; // may hold line breaks and up to 500 characters
    QString landPhone;
    QString mobileNumber;
    QString email;
    QString businessType;
    QString city;
    QString status;     // the desk passes "waiting for authorisation"
    QString recordedBy; // the user's name, or "<user> of head office, acting for <dealer>"
};

// The one-page receipt the dealer hands to the client: saved as a PDF or printed.
namespace Receipt {

// "Receipt <CD key> <date>.pdf", the date as yyyy-MM-dd. Characters a file name cannot hold on
// Windows or Linux (/ \ : * ? " < > | and control characters) become "-": the result is always a
// plain file name in the folder it is put in, never a path.
QString fileName(const QString& cdKey, const QDate& date);

// A4, or US Letter where the locale measures in the US system.
QPageSize pageSizeFor(const QLocale& locale);

// Paints the receipt onto a page whose paintable area is `page` (device pixels of the painter's
// device). The title, the dealer and the time of recording, then each caption beside its value;
// long values wrap in their column. When the values are too long for one page at the usual size,
// the text is made smaller until they fit.
void paint(QPainter& painter, const QRectF& page, const ReceiptContent& content);

// Writes the one-page PDF; nullopt on success, otherwise why not, in plain words. The file appears
// whole or not at all: an existing file at `path` is only replaced once the new one is complete.
std::optional<QString> writePdf(const ReceiptContent& content, const QString& path,
                                const QPageSize& pageSize);

// Shows the print dialog and prints the receipt on the chosen printer; false when the user
// cancelled or the printer could not be started.
bool print(const ReceiptContent& content, QWidget* parent);

} // namespace Receipt
