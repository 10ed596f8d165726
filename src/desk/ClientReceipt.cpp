#include "desk/ClientReceipt.h"

#include "binding/DesktopOpener.h"
#include "store/LoginState.h"

#include <QDir>
#include <QLocale>
#include <QStandardPaths>

ReceiptOutput::ReceiptOutput()
    : folder(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)),
      open([](const QString& path) { return openInDesktop(path); }), print(&Receipt::print)
{
}

ReceiptContent ClientReceipt::of(const RecordedKey& key, const ClientDetails& client, const LoginState& login,
                                 const QDateTime& recordedAt)
{
    ReceiptContent content;
    content.dealerName = login.currentDealerName;
    content.recordedAt = recordedAt;
    content.productName = key.productName;
    content.cdKey = key.cdKey;
    content.expiry = key.expiry.isEmpty() ? QStringLiteral("Expired") : key.expiry; // no expiry date: expired
    content.clientCode = client.clientCode;
    content.organisationName = client.organisationName;
    content.contactPerson = client.contactPerson;
    content.address = QString(client.address).replace(QLatin1String("\r\n"), QLatin1String("\n"));
    content.landPhone = client.landPhone;
    content.mobileNumber = client.mobileNumber;
    content.email = client.email;
    content.businessType = client.businessType;
    content.city = client.area;
    content.status = waitingStatus;
    const QString actingFor = actingForText(login);
    content.recordedBy = actingFor.isEmpty() ? login.currentUserName : actingFor;
    return content;
}

std::optional<QString> ClientReceipt::saveAndOpen(const ReceiptContent& content, const ReceiptOutput& output)
{
    if (!QDir().mkpath(output.folder))
        return QStringLiteral("The receipt was not saved: the folder %1 cannot be made.\nCheck that the disk "
                              "can be written, and try again.")
            .arg(QDir::toNativeSeparators(output.folder));
    const QString path =
        QDir(output.folder).filePath(Receipt::fileName(content.cdKey, content.recordedAt.date()));
    if (const std::optional<QString> failure =
            Receipt::writePdf(content, path, Receipt::pageSizeFor(QLocale::system())))
        return QStringLiteral("The receipt was not saved.\n%1").arg(*failure);
    if (!output.open(path))
        return QStringLiteral(
                   "The receipt was saved as %1, but the desktop did not report that a program "
                   "opened it.\nIf it did not open, open the file from there to print it or send it.")
            .arg(QDir::toNativeSeparators(path));
    return std::nullopt;
}
