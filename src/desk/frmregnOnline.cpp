/*
 * Runs the desk's registration window, from choosing a product and one of its CD keys to recording
 * the client and handing out a receipt. The lists carry only texts: a handler cuts the product or
 * key out of the chosen entry and reads the rest from the database. Registering sends the
 * recording and a fresh read of the product and city lists as one transaction. Two pieces of state
 * follow this path: the client fields as last loaded or recorded, which tell whether closing would
 * lose typing, and the receipt of the latest recording, which is withdrawn as soon as another key
 * is selected.
 */
#include "desk/frmregnOnline.h"

#include "ui_frmregnOnline.h"

#include "binding/BusinessTypes.h"
#include "binding/BusyPointer.h"
#include "binding/FillControl.h"
#include "binding/Session.h"
#include "binding/StorableText.h"
#include "binding/StoreFailureText.h"
#include "desk/ClientRecording.h"
#include "desk/KeySelection.h"
#include "desk/LowStockMarks.h"
#include "desk/StockEntries.h"
#include "desk/WholeCharacters.h"
#include "store/Batch.h"
#include "store/Database.h"
#include "store/LoginState.h"

#include <QFocusEvent>
#include <QGuiApplication>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>

#include <algorithm>

namespace {

// At 1440 twips and 96 pixels to the inch, a pixel is 15 twips: the key list is 7185 / 15 = 479
// pixels wide at rest and 13755 / 15 = 917 when wide.
int twips(int value)
{
    return qRound(value / 15.0);
}

const int keyListWidthAtRest = 7185;
const int keyListWidthWide = 13755;
// In UTF-16 units. QPlainTextEdit has no length limit of its own, so the textChanged handler in
// the constructor enforces this one.
const int addressMaxLength = 500;

// Added below the cities the database gives, and offered even when that query fails.
const char* const extraCities[] = {"Outside Kerala", "BANGLORE", "MUMBAI", "BAHRIN",     "CHENNAI",
                                   "OMAN",           "DUBAI",    "MANDYA", "OTHER AREAS"};

// The documented fonts, followed by free fonts of about their width where those are missing: the
// captions beside the client's fields have no room for a wider font.
void addFallbackFonts(QWidget* window)
{
    static const QHash<QString, QStringList> fallbacks = {
        {QStringLiteral("Segoe UI"), {QStringLiteral("Liberation Sans"), QStringLiteral("Arial")}},
        {QStringLiteral("Calibri"), {QStringLiteral("Carlito"), QStringLiteral("Liberation Sans")}},
        {QStringLiteral("Courier New"), {QStringLiteral("Liberation Mono")}},
        {QStringLiteral("SquireD"), {QStringLiteral("Liberation Sans")}},
    };
    QFont windowFont = window->font();
    // Microsoft Sans Serif: Windows' outline face of the same design, where Qt cannot draw the bitmap one.
    windowFont.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                            QStringLiteral("Liberation Sans")});
    // Controls without a font of their own inherit this one, which is why the loop below passes
    // them over.
    window->setFont(windowFont);
    for (QWidget* control : window->findChildren<QWidget*>()) {
        if (!control->testAttribute(Qt::WA_SetFont))
            continue;
        QFont font = control->font();
        const auto extra = fallbacks.constFind(font.families().value(0));
        if (extra == fallbacks.cend())
            continue;
        // The first family stays in front, so the added ones serve only where it is missing or
        // lacks a character.
        font.setFamilies(QStringList{font.families().value(0)} + *extra);
        control->setFont(font);
    }
}

} // namespace

// The widgets have to exist before fonts, validators, filters and connections can reach them, so
// setupUi comes first. The database is asked last, when the window is fully wired.
frmregnOnline::frmregnOnline(Session& session, QWidget* parent, ReceiptOutput receipts)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Tool), m_ui(new Ui::frmregnOnline), m_session(session),
      m_stock(session.database, session.packing, session.login), m_receipts(std::move(receipts))
{
    m_ui->setupUi(this);
    addFallbackFonts(this);
    WholeCharacters::keepWholeInLimitedBoxes(this);
    m_ui->lstAllotedCDKeys->installEventFilter(this);
    m_ui->txtClientCode->installEventFilter(this);

    onSelection(m_ui->lstProducts, &frmregnOnline::lstProducts_Click);
    onSelection(m_ui->lstAllotedCDKeys, &frmregnOnline::lstAllotedCDKeys_Click);
    connect(m_ui->txtSearchCDKey, &QLineEdit::returnPressed, this, &frmregnOnline::txtSearchCDKey_Enter);
    connect(m_ui->cmdFillAll, &QPushButton::clicked, this, &frmregnOnline::cmdFillAll_Click);
    connect(m_ui->Command3, &QPushButton::clicked, this, [this] { setKeyListWide(true); });
    connect(m_ui->cmdRegister, &QPushButton::clicked, this, &frmregnOnline::cmdRegister_Click);
    connect(m_ui->Command1, &QPushButton::clicked, this, &frmregnOnline::Command1_Click);
    connect(m_ui->Command2, &QPushButton::clicked, this, &QDialog::reject);
    // The button is the menu's parent and so deletes it; setMenu alone would not take ownership.
    auto* receiptChoices = new QMenu(m_ui->cmdReceipt);
    QAction* savePdf =
        receiptChoices->addAction(QStringLiteral("Save as PDF and open"), this, &frmregnOnline::saveReceipt);
    savePdf->setObjectName(QStringLiteral("actReceiptPdf"));
    QAction* print =
        receiptChoices->addAction(QStringLiteral("Print\u2026"), this, &frmregnOnline::printReceipt);
    print->setObjectName(QStringLiteral("actReceiptPrint"));
    m_ui->cmdReceipt->setMenu(receiptChoices);
    connect(m_ui->txtAddress, &QPlainTextEdit::textChanged, this, [this] {
        QPlainTextEdit* address = m_ui->txtAddress;
        // This return also ends the recursion: setPlainText below raises textChanged again, and by
        // then the text is within the limit.
        if (address->toPlainText().size() <= addressMaxLength)
            return;
        address->setPlainText(WholeCharacters::left(address->toPlainText(), addressMaxLength));
        // setPlainText puts the cursor at the start, where further typing would land in front of
        // the address.
        address->moveCursor(QTextCursor::End);
    });

    setUp();
    // Taken after setUp, which empties the business type box; otherwise that change could pass for
    // typing.
    clientFieldsAtRest();
}

frmregnOnline::~frmregnOnline() = default;

// The same nine fields that Command1_Click clears. The city is not among them, so choosing one
// does not count as typing. The texts are compared only with an earlier result of this method, so
// their order is free as long as it is fixed.
QStringList frmregnOnline::clientFieldTexts() const
{
    return {m_ui->txtClientCode->text(),          m_ui->txtOrganisationName->text(),
            m_ui->txtContactPerson->text(),       m_ui->txtAddress->toPlainText(),
            m_ui->txtLandPhone->text(),           m_ui->txtRegCode->text(),
            m_ui->cboBusinessType->currentText(), m_ui->txtemailID->text(),
            m_ui->txtMobileNumber->text()};
}

void frmregnOnline::clientFieldsAtRest()
{
    m_clientAtRest = clientFieldTexts();
}

// A form that is wholly empty has nothing to lose, even when it differs from the state at rest, as
// after clearing a registered client's details.
bool frmregnOnline::holdsUnrecordedTyping() const
{
    const QStringList now = clientFieldTexts();
    const bool empty =
        std::all_of(now.cbegin(), now.cend(), [](const QString& text) { return text.isEmpty(); });
    return !empty && now != m_clientAtRest;
}

void frmregnOnline::keyPressEvent(QKeyEvent* event)
{
    // The tests run from left to right, so the question appears only for the cancel key and only
    // when typing would be lost. Any answer but Yes swallows the key; otherwise QDialog gets it
    // and closes the window.
    if (event->matches(QKeySequence::Cancel) && holdsUnrecordedTyping() &&
        say(MessageIcon::Question,
            QStringLiteral(
                "The client's details you typed are not recorded. Close the registration window anyway?"),
            MessageButtons::YesNo) != MessageAnswer::Yes) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Runs the handler for keyboard and mouse alike. Arrow keys change the selection with no button
// down and come through the first connection. A click changes it while the button is down, which
// the first one ignores, and arrives once through itemClicked. Clicking an entry that is already
// selected therefore runs the handler again.
void frmregnOnline::onSelection(QListWidget* list, void (frmregnOnline::*handler)())
{
    // Selection, not the current row: a list that gets the focus makes its first entry current.
    connect(list, &QListWidget::itemSelectionChanged, this, [this, list, handler] {
        // An entry can be current without being selected, and a selection can be emptied; neither
        // is a choice.
        if (list->currentItem() && list->currentItem()->isSelected() &&
            QGuiApplication::mouseButtons() == Qt::NoButton)
            (this->*handler)();
    });
    connect(list, &QListWidget::itemClicked, this, [this, handler] { (this->*handler)(); });
}

MessageAnswer frmregnOnline::say(MessageIcon icon, const QString& text, MessageButtons buttons)
{
    return m_session.messages.show({icon, text, buttons, {}, this});
}

void frmregnOnline::setUp()
{
    // The same two steps that follow a recording in cmdRegister_Click, here in a batch of their
    // own.
    Batch batch;
    const SetUpSteps steps = addSetUpSteps(batch);
    BatchOutcome answer = runBusy(batch);
    showSetUp(answer, steps);
}

BatchOutcome frmregnOnline::runBusy(const Batch& batch)
{
    // Lives until run has returned, so it covers the whole request.
    BusyPointer busy;
    return m_session.database.run(batch);
}

// Appends the two queries and returns their places in the batch. Those places fit only the answer
// to this same batch, so the steps and the answer have to travel together to showSetUp.
frmregnOnline::SetUpSteps frmregnOnline::addSetUpSteps(Batch& batch) const
{
    return {batch.query(m_stock.productCountsStatement()), batch.query(DeskStatements::keralaCities())};
}

// Fills the lists from an answer already received and sends nothing itself. When the product query
// failed it stops after the dealer's name, leaving products, cities and business types as they
// were. The answer is not const because the city result is taken out of it.
void frmregnOnline::showSetUp(BatchOutcome& answer, const SetUpSteps& steps)
{
    m_ui->txtDealer->setText(m_session.login.currentDealerName);

    const DbOutcome<QList<ProductEntry>> products = DeskStock::productEntriesIn(answer.query(steps.products));
    if (!products.ok()) {
        say(MessageIcon::Exclamation, products.error().text);
        return;
    }
    {
        // Without the blocker, emptying and refilling the list could set off lstProducts_Click in
        // the middle of the change.
        const QSignalBlocker quiet(m_ui->lstProducts);
        m_ui->lstProducts->clear();
        for (const ProductEntry& product : products.value()) {
            auto* item = new QListWidgetItem(product.text, m_ui->lstProducts);
            // An entry that carries no count is left unmarked rather than treated as having no
            // keys.
            if (product.freeKeys && LowStockMarks::isLow(*product.freeKeys, m_session.lowStockKeys))
                LowStockMarks::mark(item, *product.freeKeys);
        }
    }

    // Emptied here too, so that a failing city query does not leave the fixed entries twice.
    m_ui->cboCity->clear();
    FillControl(m_session, m_ui->cboCity, answer.takeQuery(steps.cities));
    // Counted before the fixed cities go in, since afterwards the box is never empty.
    const bool anyKeralaCity = m_ui->cboCity->count() > 0;
    for (const char* city : extraCities)
        m_ui->cboCity->addItem(QLatin1String(city));
    // A combo box selects the first entry added to it when empty. Without this line a fixed city
    // would stand there as if the user had chosen it.
    if (!anyKeralaCity)
        m_ui->cboCity->setCurrentIndex(-1);

    m_ui->cboBusinessType->clear();
    FillBusinessTypes(m_ui->cboBusinessType);
    m_ui->cboBusinessType->addItem(KeySelection::noBusinessType);
    // Leaves the type unchosen: cmdRegister_Click tells a choice from none by an index of 0 or
    // more. "<NONE>" is an entry like the others and counts as a choice.
    m_ui->cboBusinessType->setCurrentIndex(-1);
}

// The common path of the product, search and fill-all reads. The entries replace the list only
// when the read succeeds; after a failure the old ones stay. The reader is called before this
// returns, so it may hold references to the caller's locals.
void frmregnOnline::showKeyEntries(const std::function<DbOutcome<QStringList>()>& read)
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const DbOutcome<QStringList> entries = read();
    if (entries.ok()) {
        // Keeps the refill from running lstAllotedCDKeys_Click, which would withdraw the receipt
        // and empty the key's boxes.
        const QSignalBlocker quiet(m_ui->lstAllotedCDKeys);
        m_ui->lstAllotedCDKeys->clear();
        m_ui->lstAllotedCDKeys->addItems(entries.value());
    }
    // Restored before any message, which would otherwise wait for an answer under the wait cursor.
    QGuiApplication::restoreOverrideCursor();
    if (!entries.ok()) {
        say(MessageIcon::Exclamation, entries.error().text);
        resumeLostConnection(entries.error(), QStringLiteral("Connection Resumed. Please try again."));
    }
}

void frmregnOnline::lstProducts_Click()
{
    const QListWidgetItem* item = m_ui->lstProducts->currentItem();
    if (!item)
        return;
    const QString entry = item->text();
    // "<ALL CDKEYS>" has no count marker, so productOfEntry would give an empty name for it;
    // nullopt asks without a product instead. "PEN    (12)" asks for "PEN".
    const std::optional<QString> product =
        entry == StockEntries::allKeys ? std::nullopt : std::optional(StockEntries::productOfEntry(entry));
    showKeyEntries([this, product] { return m_stock.freeKeysOfProduct(product); });
}

void frmregnOnline::txtSearchCDKey_Enter()
{
    const QString part = m_ui->txtSearchCDKey->text();
    // Checked before the text goes into a query. No box is passed, so a refusal shows its message
    // and leaves the focus alone.
    if (refusesUnstorableText({{nullptr, {QStringLiteral("Search Cdkey"), part}}}))
        return;
    showKeyEntries([this, part] { return m_stock.freeKeysContaining(part); });
}

// Lists the dealer's keys and opens the first as if it had been chosen. With an empty list it
// stops there, and the key shown so far stays.
void frmregnOnline::FillAll()
{
    showKeyEntries([this] { return m_stock.allKeysOfDealer(); });
    QListWidget* keys = m_ui->lstAllotedCDKeys;
    if (keys->count() == 0)
        return;
    {
        // Setting the row would run the selection handler by itself, and the direct call below
        // would make it a second read of the same key.
        const QSignalBlocker quiet(keys);
        keys->setCurrentRow(0);
    }
    // The handler works from the current entry, so the row has to be set first.
    lstAllotedCDKeys_Click();
    keys->setFocus();
}

void frmregnOnline::cmdFillAll_Click()
{
    FillAll();
    // FillAll widens the list only through the focus it gives, which it skips when there are no
    // keys; this call widens it in that case too.
    setKeyListWide(true);
}

void frmregnOnline::setKeyListWide(bool wide)
{
    QListWidget* keys = m_ui->lstAllotedCDKeys;
    // Only the width changes; the height stays as the form has it.
    keys->resize(twips(wide ? keyListWidthWide : keyListWidthAtRest), keys->height());
    if (wide)
        keys->raise(); // over the client's fields
}

// Watches the two boxes whose focus matters: the key list is wide while it has the focus, and the
// client code is checked on leaving. The event is always passed on, so the boxes still handle
// their own focus.
bool frmregnOnline::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn && watched == m_ui->lstAllotedCDKeys) {
        setKeyListWide(true);
    } else if (event->type() == QEvent::FocusOut) {
        // Leaving for another program or a menu is not leaving the box.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Without this, a context menu on the key list would narrow it, and switching programs
        // would set off the client code check and its message.
        const bool withinDesk = reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
        if (watched == m_ui->lstAllotedCDKeys && withinDesk)
            setKeyListWide(false);
        else if (watched == m_ui->txtClientCode && withinDesk)
            txtClientCode_LostFocus();
    }
    return QDialog::eventFilter(watched, event);
}

// Starts afresh for the chosen key: undoes the lock of an earlier recording, withdraws its receipt
// and empties the key's own boxes before reading. The client's fields are left to showSelectedKey,
// which knows whether there is a client to show.
void frmregnOnline::lstAllotedCDKeys_Click()
{
    offerReceipt(std::nullopt);
    m_ui->cmdRegister->setVisible(true);
    m_ui->cmdRegister->setEnabled(true);
    m_ui->Command1->setVisible(true);
    m_ui->txtRegCode->setEnabled(true); // a recording disabled it

    // The list stays enabled: disabling it would push the keyboard focus out of it (and narrow it).
    // No input is handled while a selection runs, so a second one cannot start meanwhile.
    QListWidget* keys = m_ui->lstAllotedCDKeys;
    m_ui->lblProductDetails->clear();
    // Emptied before the read, so that a key whose row is gone leaves no key behind and
    // cmdRegister_Click refuses to go on.
    m_ui->txtCDKey->clear();
    m_ui->txtApplicationID->clear();

    // Without a current entry the text is empty, holds no "<>", and nothing is read.
    const QString entry = keys->currentItem() ? keys->currentItem()->text() : QString();
    m_ui->lblStatus->setText(entry);
    if (const std::optional<QString> cdKey = StockEntries::cdKeyOfEntry(entry))
        showSelectedKey(*cdKey);
}

// Each control is set on its own: what cannot be read leaves the control as it was.
void frmregnOnline::showSelectedKey(const QString& cdKey)
{
    // Four results are told apart below: the read failed, the key has no row, the key is free, or
    // it has a client.
    const DbOutcome<std::optional<SelectedKey>> outcome =
        KeySelection::read(m_session.database, m_session.packing, cdKey);
    // A free key can be registered in any role; one that already has a client only by
    // Role::Company.
    const bool mayOverwrite = m_session.login.currentRole == Role::Company;
    if (!outcome.ok()) {
        // A selection says nothing of its failures; a lost connection is opened again quietly,
        // so that selecting the key once more works.
        m_session.database.reopenIfLost(outcome.error());
        m_ui->txtCDKey->setText(cdKey.toUpper());
        // After a failed read it is unknown whether the key has a client, so the stricter rule for
        // registered keys applies.
        m_ui->cmdRegister->setEnabled(mayOverwrite);
        return;
    }
    if (!outcome.value())
        return; // the key is gone
    const SelectedKey& key = *outcome.value();
    m_ui->lblProductDetails->setText(key.productName);
    m_ui->txtCDKey->setText(cdKey.toUpper());
    m_ui->txtApplicationID->setText(key.applicationId);
    m_ui->txtExpiry->setText(key.expiry);
    if (!key.registered) {
        m_ui->cmdRegister->setEnabled(true);
        // Removes the details of the client shown before, which would otherwise be registered to
        // this key.
        Command1_Click();
        clientFieldsAtRest();
        return;
    }
    if (key.clientCode)
        m_ui->txtClientCode->setText(*key.clientCode);
    if (key.organisationName)
        m_ui->txtOrganisationName->setText(*key.organisationName);
    m_ui->txtContactPerson->setText(key.contactPerson);
    // The counterpart of typedClient, which turns each "\n" back into "\r\n". The replacement
    // works on a copy because the key is const.
    m_ui->txtAddress->setPlainText(QString(key.address).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    m_ui->txtLandPhone->setText(key.landPhone);
    m_ui->txtRegCode->setText(key.regCode);
    const int businessType =
        m_ui->cboBusinessType->findText(key.businessType, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // A stored type that the list does not have leaves the selection as it was. "<NONE>" is found
    // because showSetUp adds it.
    if (businessType >= 0)
        m_ui->cboBusinessType->setCurrentIndex(businessType);
    m_ui->txtemailID->setText(key.email);
    m_ui->txtMobileNumber->setText(key.mobileNumber);
    m_ui->cmdRegister->setEnabled(mayOverwrite);
    // Taken from the boxes and not from the row: a box may have kept its earlier text, and that
    // must not count as typing.
    clientFieldsAtRest();
}

// Runs when the focus leaves the code for another part of the desk. It asks whether another key
// already uses the code and, if so, offers a changed one.
void frmregnOnline::txtClientCode_LostFocus()
{
    const QString code = m_ui->txtClientCode->text();
    if (code.isEmpty())
        return;
    // The focus is not pulled back: the user must stay free to leave for Clear or Close.
    if (refusesUnstorableText({{nullptr, {QStringLiteral("Unique ClientCode"), code}}}))
        return;
    // Passed along so that the row of the selected key itself does not count as a clash when its
    // client is shown again.
    const QString ownKey = m_ui->txtCDKey->text();
    const DbOutcome<std::optional<QString>> refusal =
        KeySelection::clientCodeRefusal(m_session.database, m_session.packing, code, ownKey);
    if (!refusal.ok()) {
        say(MessageIcon::Exclamation, refusal.error().text);
        return;
    }
    if (!refusal.value())
        return;
    say(MessageIcon::None, *refusal.value());
    // Code "ABC" with key "K1" becomes "ABCK1". The focus goes back to the box, so leaving it once
    // more checks the new code in turn.
    m_ui->txtClientCode->setText(code + ownKey);
    m_ui->txtClientCode->setFocus();
}

ClientDetails frmregnOnline::typedClient() const
{
    // Values go in as typed, without trimming. The city travels as the area.
    ClientDetails client;
    client.clientCode = m_ui->txtClientCode->text();
    client.organisationName = m_ui->txtOrganisationName->text();
    client.contactPerson = m_ui->txtContactPerson->text();
    // The address keeps the platform's line ends, as a multi-line box gives them.
    client.address = m_ui->txtAddress->toPlainText().replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    client.landPhone = m_ui->txtLandPhone->text();
    client.regCode = m_ui->txtRegCode->text();
    client.businessType = m_ui->cboBusinessType->currentText();
    client.email = m_ui->txtemailID->text();
    client.mobileNumber = m_ui->txtMobileNumber->text();
    client.area = m_ui->cboCity->currentText();
    return client;
}

// Pairs each value with its box, so that a refusal can name the caption and move the focus there.
// The values come from the client and not from the boxes, so the address is tested with the line
// ends it is sent with.
QList<frmregnOnline::TypedField> frmregnOnline::typedFields(const ClientDetails& client) const
{
    // In the order of the form; the captions are those beside the boxes.
    return {
        {m_ui->txtClientCode, {QStringLiteral("Unique ClientCode"), client.clientCode}},
        {m_ui->txtOrganisationName, {QStringLiteral("Organisation Name"), client.organisationName}},
        {m_ui->txtContactPerson, {QStringLiteral("Contact Person"), client.contactPerson}},
        {m_ui->txtAddress, {QStringLiteral("Address With PinCode"), client.address}},
        {m_ui->txtMobileNumber, {QStringLiteral("Mobile Number"), client.mobileNumber}},
        {m_ui->txtLandPhone, {QStringLiteral("LandPhone"), client.landPhone}},
        {m_ui->txtemailID, {QStringLiteral("EmailID"), client.email}},
        {m_ui->cboBusinessType, {QStringLiteral("Business Type"), client.businessType}},
        {m_ui->cboCity, {QStringLiteral("City"), client.area}},
        {m_ui->txtRegCode, {QStringLiteral("Regn Code"), client.regCode}},
    };
}

// Shows the message for the first field the database cannot store and returns true, on which the
// caller has to stop.
bool frmregnOnline::refusesUnstorableText(const QList<TypedField>& fields)
{
    QList<FieldText> texts;
    // Kept in the order of the fields, since the index of the refused text is used on that list
    // below.
    for (const TypedField& field : fields)
        texts << field.text;
    const std::optional<UnstorableField> refused = firstUnstorableField(m_session.database, texts);
    if (!refused)
        return false;
    say(MessageIcon::Exclamation, refused->message);
    // The search box and the client code check pass no box, so the focus stays where it is.
    if (QWidget* box = fields.at(refused->index).box)
        box->setFocus();
    return true;
}

// Locked from the moment a recording is sent. A failure unlocks it at once; after any other result
// it stays locked until lstAllotedCDKeys_Click opens a key.
void frmregnOnline::setRecordingLocked(bool locked)
{
    m_ui->txtRegCode->setEnabled(!locked);
    m_ui->cmdRegister->setVisible(!locked);
    m_ui->cmdRegister->setEnabled(!locked);
    m_ui->Command1->setVisible(!locked);
}

// Key, terms, required fields and storable text are checked in that order, and leaving at any of
// them changes nothing. Only then are the controls locked and the request sent.
void frmregnOnline::cmdRegister_Click()
{
    // Without a key the statement could match no row: nothing is asked or sent, nothing is locked.
    if (m_ui->txtCDKey->text().trimmed().isEmpty()) {
        say(MessageIcon::Exclamation, ClientRecording::noKeySelectedMessage());
        return;
    }
    if (say(MessageIcon::Question, ClientRecording::termsQuestion(), MessageButtons::YesNo) !=
        MessageAnswer::Yes)
        return;
    // Read once: the same values are checked, recorded and put on the receipt.
    const ClientDetails client = typedClient();
    const QString missing = ClientRecording::missingField(client, m_ui->cboBusinessType->currentIndex() >= 0);
    if (!missing.isEmpty()) {
        say(MessageIcon::Critical, missing);
        return;
    }
    if (refusesUnstorableText(typedFields(client))) // before the statement is built
        return;

    setRecordingLocked(true);
    const QString cdKey = m_ui->txtCDKey->text();
    // The recording and the desk's lists read afresh after it: one transaction, one request.
    Batch batch = Batch::transaction();
    // First in the batch, so that the product counts read after it already reflect this recording.
    const int recording =
        batch.change(ClientRecording::recordStatement(m_session.packing, m_session.login, client, cdKey));
    const SetUpSteps setUpSteps = addSetUpSteps(batch);
    BatchOutcome answer = runBusy(batch);
    const ExecOutcome outcome = answer.change(recording);
    if (!outcome.ok()) {
        // Reported while the controls are still locked, so Register cannot be pressed again until
        // the messages are answered.
        reportRecordingFailure(outcome.error());
        setRecordingLocked(false); // everything typed stays, ready for another try
        return;
    }
    // The statement ran but matched no row. No receipt is offered, yet the lists are still
    // refreshed.
    if (outcome.value() == 0)
        say(MessageIcon::Exclamation, ClientRecording::notRecordedMessage(cdKey));
    else
        offerReceipt(ClientReceipt::of({cdKey, m_ui->lblProductDetails->text(), m_ui->txtExpiry->text()},
                                       client, m_session.login, QDateTime::currentDateTime()));
    // This empties the business type box, so the state at rest has to be taken afterwards. The
    // other way round, the form would seem to hold typing and closing would ask about a client
    // already recorded.
    showSetUp(answer, setUpSteps);
    if (outcome.value() != 0) // recorded: nothing typed is lost by leaving now
        clientFieldsAtRest();
}

void frmregnOnline::reportRecordingFailure(const DbError& error)
{
    // The failure is told first; a second message about the connection follows only if it was
    // lost.
    say(MessageIcon::Exclamation, storeFailureText(QStringLiteral("The client was not recorded."), error));
    resumeLostConnection(error, QStringLiteral("Connection Resumed. Please press Register again."));
}

// The dealer cannot reach the main window's Reconnect while the desk is open: a lost
// connection is opened again here, so that the action can simply be done once more.
void frmregnOnline::resumeLostConnection(const DbError& error, const QString& resumedText)
{
    if (!error.isConnectionLoss())
        return;
    QString reopenError;
    // Only the connection is restored. The failed action is not repeated, which is why the text
    // asks the user to do it again.
    if (m_session.database.reopen(&reopenError))
        say(MessageIcon::Exclamation, resumedText);
    else
        say(MessageIcon::Exclamation,
            QStringLiteral(
                "The connection could not be restored: %1\nClose the desk, use Reconnect and try again.")
                .arg(reopenError));
}

// The one place that changes the receipt, so that the button shows exactly when there is something
// to save or print.
void frmregnOnline::offerReceipt(std::optional<ReceiptContent> receipt)
{
    m_receipt = std::move(receipt);
    m_ui->cmdReceipt->setVisible(m_receipt.has_value());
}

void frmregnOnline::saveReceipt()
{
    if (!m_receipt)
        return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const std::optional<QString> toTell = ClientReceipt::saveAndOpen(*m_receipt, m_receipts);
    // Restored before the message, as in showKeyEntries.
    QGuiApplication::restoreOverrideCursor();
    if (toTell)
        say(MessageIcon::Exclamation, *toTell);
}

void frmregnOnline::printReceipt()
{
    // Goes through the output given to the constructor, with this window as the parent.
    if (m_receipt)
        m_receipts.print(*m_receipt, this);
}

// Also called by showSelectedKey for a free key. The key, its expiry and the city stay. The state
// at rest needs no renewal here, because an empty form never counts as typing.
void frmregnOnline::Command1_Click()
{
    m_ui->txtClientCode->clear();
    m_ui->txtOrganisationName->clear();
    m_ui->txtContactPerson->clear();
    m_ui->txtAddress->clear();
    m_ui->txtLandPhone->clear();
    m_ui->txtRegCode->clear();
    m_ui->cboBusinessType->setCurrentIndex(-1);
    m_ui->txtemailID->clear();
    m_ui->txtMobileNumber->clear();
}
