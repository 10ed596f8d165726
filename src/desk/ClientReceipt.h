#pragma once

#include "desk/DeskStatements.h"
#include "desk/Receipt.h"

#include <functional>

struct LoginState;

// Where the desk's receipts go and what shows or prints them: the user's documents folder, the
// desktop's program for PDF files (openInDesktop) and the print dialog. Tests put in their own.
struct ReceiptOutput
{
    ReceiptOutput();

    QString folder;
    // Shows the file to the user; false unless the desktop confirms that a program opened it.
    std::function<bool(const QString& path)> open;
    // Prints the receipt; false when the user cancelled.
    std::function<bool(const ReceiptContent& content, QWidget* parent)> print;
};

// The receipt of a recording the desk has just made.
namespace ClientReceipt {

inline const QString waitingStatus = QStringLiteral("waiting for authorisation");

// The key as the desk showed it and the client as recorded; who recorded it names head office
// and the dealer while head office acts for a dealer.
struct RecordedKey
{
    QString cdKey;
    QString productName;
    QString expiry; // empty: the key has no expiry date, which counts as expired
};
ReceiptContent of(const RecordedKey& key, const ClientDetails& client, const LoginState& login,
                  const QDateTime& recordedAt);

// Saves the receipt as "Receipt <CD key> <date>.pdf" in the output folder, replacing an earlier one
// of the same name, and opens it. What the user must be told: why nothing was saved, or where the
// file is when no program reported opening it; nullopt when it opened.
std::optional<QString> saveAndOpen(const ReceiptContent& content, const ReceiptOutput& output);

} // namespace ClientReceipt
