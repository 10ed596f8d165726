#include "desk/ClientRecording.h"

#include "store/LoginState.h"
#include "store/Lookups.h"

QString ClientRecording::termsQuestion()
{
    return QStringLiteral(
        " \r\n \r\n \r\n \r\nif you agree with these terms press [YES], Press [NO] to exit ");
}

QString ClientRecording::missingField(const ClientDetails& client, bool businessTypeChosen)
{
    // Blanks only count as empty; other white space is text like any other.
    const auto empty = [](const QString& text) { return text.count(QLatin1Char(' ')) == text.size(); };
    const std::pair<bool, const char*> required[] = {
        {empty(client.clientCode), "Please enter client code"},
        {empty(client.organisationName), "Please enter Organisation Name"},
        {empty(client.contactPerson), "Please enter contact person"},
        {empty(client.address), "Please enter address"},
        {empty(client.landPhone), "Please enter Landphone"},
        {empty(client.regCode), "Please enter RegCode "},
        {!businessTypeChosen, "Please enter Business Type"},
        {empty(client.email), "Please enter emailID"},
        {empty(client.mobileNumber), "Please enter Mobile Number"},
    };
    for (const auto& [missing, message] : required) {
        if (missing)
            return QLatin1String(message);
    }
    return {};
}

Statement ClientRecording::recordStatement(const PackedFields& packing, const LoginState& login,
                                           const ClientDetails& client, const QString& cdKey)
{
    RecordingContext context;
    context.warningNote = QStringLiteral("Online by ") + login.currentUserName;
    context.computerName = Lookups::machineName();
    context.dealerId = login.currentDealerId;
    context.dealerName = login.currentDealerName;
    context.serverDate = login.serverDate;
    context.overwriteRegistered = login.currentRole == Role::Company;
    return DeskStatements::recordClient(packing, client, context, cdKey);
}

QString ClientRecording::noKeySelectedMessage()
{
    return QStringLiteral("Please select a CD key from the list first.");
}

QString ClientRecording::notRecordedMessage(const QString& cdKey)
{
    return QStringLiteral(
               "The client was not recorded: the CD key %1 is already registered or no longer exists.")
        .arg(cdKey);
}
