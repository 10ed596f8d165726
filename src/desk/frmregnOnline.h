#pragma once

#include "binding/MessageService.h"
#include "binding/StorableText.h"
#include "desk/ClientReceipt.h"
#include "desk/DeskStock.h"

#include <QDialog>
#include <QScopedPointer>

#include <functional>

namespace Ui {
class frmregnOnline;
}
class Batch;
class BatchOutcome;
class QListWidget;
struct Session;

// The registration desk: the products and CD keys in stock, and the form with which the client
// of one key is recorded.
class frmregnOnline : public QDialog
{
    Q_OBJECT
public:
    explicit frmregnOnline(Session& session, QWidget* parent = nullptr, ReceiptOutput receipts = {});
    ~frmregnOnline() override;

    // The dealer's name, the products with their free keys, the cities and the business types.
    // Runs when the desk opens and after each recording; refills without duplicates.
    void setUp();
    // Where the set-up's statements stand in a batch.
    struct SetUpSteps
    {
        int products = -1;
        int cities = -1;
    };
    SetUpSteps addSetUpSteps(Batch& batch) const;
    // Sends the batch with the busy pointer shown while the desk waits for the answer.
    BatchOutcome runBusy(const Batch& batch);
    // Fills the dealer, the product list, the cities and the business types from the answer.
    void showSetUp(BatchOutcome& answer, const SetUpSteps& steps);
    // Every key of the current dealer, registered or not; selects the first.
    void FillAll();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Escape asks before typing that was not recorded is thrown away.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void lstProducts_Click();
    void txtSearchCDKey_Enter();
    void lstAllotedCDKeys_Click();
    void txtClientCode_LostFocus();
    void cmdFillAll_Click();
    void cmdRegister_Click();
    void Command1_Click();
    void saveReceipt();
    void printReceipt();
    // The Receipt button, for the recording just made; hidden again at the next selection.
    void offerReceipt(std::optional<ReceiptContent> receipt);

    // Reads a list's entries (busy pointer meanwhile), then shows them in one go.
    void showKeyEntries(const std::function<DbOutcome<QStringList>()>& read);
    void showSelectedKey(const QString& cdKey);
    ClientDetails typedClient() const;
    struct TypedField
    {
        QWidget* box; // null: the focus stays where it is
        FieldText text;
    };
    // The client's texts that Register writes, with their boxes.
    QList<TypedField> typedFields(const ClientDetails& client) const;
    // Tells the user about the first text the database cannot store and puts the focus in its box.
    bool refusesUnstorableText(const QList<TypedField>& fields);
    void setRecordingLocked(bool locked);
    // The client's fields as they read now, in the order of the form.
    QStringList clientFieldTexts() const;
    // From here on the client's fields hold nothing the dealer typed.
    void clientFieldsAtRest();
    bool holdsUnrecordedTyping() const;
    void reportRecordingFailure(const DbError& error);
    void resumeLostConnection(const DbError& error, const QString& resumedText);
    void setKeyListWide(bool wide);
    // Acts on the current row of a list when it changed by the keyboard or from code; a mouse
    // click acts on release, also on the entry that is already current.
    void onSelection(QListWidget* list, void (frmregnOnline::*handler)());
    MessageAnswer say(MessageIcon icon, const QString& text, MessageButtons buttons = MessageButtons::Ok);

    QScopedPointer<Ui::frmregnOnline> m_ui;
    Session& m_session;
    DeskStock m_stock;
    QStringList m_clientAtRest; // what the desk itself last put in the client's fields
    ReceiptOutput m_receipts;
    std::optional<ReceiptContent> m_receipt; // of the latest recording, until the next selection
};
