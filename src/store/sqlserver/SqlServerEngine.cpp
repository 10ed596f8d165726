#include "store/sqlserver/SqlServerEngine.h"

#include "store/sqlserver/BatchAnswer.h"
#include "store/sqlserver/ConnectionString.h"
#include "store/sqlserver/EncryptionProbe.h"
#include "store/sqlserver/FreeTdsConfig.h"
#include "store/sqlserver/LoginRefusal.h"
#include "store/sqlserver/NewSockets.h"
#include "store/sqlserver/OdbcDriver.h"

#include <QDir>

namespace {

DbError closedConnectionError()
{
    return {QStringLiteral("The connection to the database is closed."), QStringLiteral("08003")};
}

bool isClosedConnectionError(const DbError& error)
{
    const DbError closed = closedConnectionError();
    return error.sqlState == closed.sqlState && error.text == closed.text;
}

} // namespace

SqlServerEngine::SqlServerEngine(ConnectionSettings settings, bool checksForcedEncryption)
    : m_settings(std::move(settings)), m_codePage(m_settings.codePage),
      m_connection(ResultCeiling::of(m_settings)), m_checksForcedEncryption(checksForcedEncryption)
{
}

QString SqlServerEngine::address() const
{
    return QStringLiteral("%1:%2").arg(m_settings.host).arg(m_settings.port);
}

void SqlServerEngine::close()
{
    m_ownTransaction = false;
    m_connection.close();
}

bool SqlServerEngine::beginTransaction(DbError* error)
{
    DbError failure;
    m_ownTransaction = sendAlone(QStringLiteral("BEGIN TRANSACTION"), &failure);
    if (!m_ownTransaction && error)
        *error = failure;
    return m_ownTransaction;
}

bool SqlServerEngine::commit(DbError* error)
{
    DbError failure;
    const bool committed = sendAlone(QStringLiteral("COMMIT TRANSACTION"), &failure);
    if (!committed) {
        rollback(); // a failed COMMIT leaves the transaction open on SQL Server
        if (error)
            *error = failure;
    }
    m_ownTransaction = false;
    return committed;
}

void SqlServerEngine::rollback()
{
    m_ownTransaction = false;
    if (isOpen())
        sendAlone(QStringLiteral("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION"), nullptr);
}

bool SqlServerEngine::sendAlone(const QString& sql, DbError* failure)
{
    // The driver stays in auto-commit mode and the transaction is the server's own: one request
    // per step, where the driver's manual-commit mode would add requests of its own.
    if (!isOpen()) {
        if (failure)
            *failure = closedConnectionError();
        return false;
    }
    for (const OdbcConnection::AnswerPart& part : m_connection.request({sql, {}})) {
        if (part.kind == OdbcConnection::AnswerPart::Kind::Failure) {
            const DbError error = checked(part.error);
            if (failure)
                *failure = error;
            return false;
        }
    }
    return true;
}

BatchOutcome SqlServerEngine::run(const Batch& batch)
{
    BatchOutcome outcome;
    outcome.steps.resize(batch.steps().size());
    if (batch.isEmpty())
        return outcome;
    if (const std::optional<DbError> refused = unsendableValue(batch)) {
        outcome.fail(*refused);
        return outcome;
    }
    if (!isOpen()) {
        outcome.fail(closedConnectionError());
        return outcome;
    }
    const bool ownTransaction = batch.isTransaction() && !m_ownTransaction;
    // By the time a result passes the ceiling the server may have run the whole request, its
    // commit included: a transaction's answer is read to its end to know.
    QList<OdbcConnection::AnswerPart> answer = m_connection.request(
        BatchAnswer::request(batch, ownTransaction),
        ownTransaction ? OdbcConnection::PastCeiling::ReadOn : OdbcConnection::PastCeiling::Cancel);
    for (OdbcConnection::AnswerPart& part : answer)
        if (part.kind == OdbcConnection::AnswerPart::Kind::Failure)
            part.error = checked(part.error);
    outcome = BatchAnswer::assign(batch.steps(), answer, ownTransaction);
    // XACT_ABORT has rolled back whatever it could; a failure it does not cover (a COMMIT
    // refused, say) must not leave the transaction open on the connection.
    if (ownTransaction && outcome.undone() && isOpen())
        sendAlone(QStringLiteral("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION"), nullptr);
    if (!isOpen() && !outcome.ok() && outcome.error().resultTooLarge) {
        // The server did not stop when told to: its connection was closed rather than left with the
        // rest of that answer on it. The next statement meets a fresh one.
        close();
        QString ignored;
        open(&ignored);
    }
    return outcome;
}

std::optional<DbError> SqlServerEngine::unsendableValue(const Batch& batch) const
{
    for (const BatchStep& step : batch.steps()) {
        const QVariantList& values = step.statement.values;
        for (int i = 0; i < values.size(); ++i) {
            const QVariant& value = values.at(i);
            if (value.typeId() != QMetaType::QString)
                continue;
            const QString character = m_codePage.firstMissingCharacter(value.toString());
            if (!character.isEmpty())
                return DbError{QStringLiteral("Nothing was sent to the database server: value %1 holds the "
                                              "character \"%2\", which its code page (%3) cannot store.")
                                   .arg(i + 1)
                                   .arg(character, m_codePage.name()),
                               QString()};
        }
    }
    return std::nullopt;
}

DbError SqlServerEngine::checked(DbError error)
{
    error.text = scrubbed(error.text);
    // A connection the server or the network dropped cannot be used again: closing it lets the
    // next open() (the login's OK, a reconnect) start afresh instead of finding it "open".
    if (error.isConnectionLoss() && !isClosedConnectionError(error)) {
        close();
        error.text = QStringLiteral("The database server %1 did not answer: the connection was lost or the "
                                    "answer took too long.\n\n%2")
                         .arg(address(), error.text);
    }
    return error;
}

bool SqlServerEngine::usesFreeTds() const
{
    return m_dialect == ConnectionString::Dialect::FreeTds;
}

bool SqlServerEngine::isLocalServer() const
{
    const QString host = m_settings.host.trimmed().toLower();
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("::1") ||
           host == QLatin1String("[::1]") || host == QLatin1String("localhost");
}

QString SqlServerEngine::scrubbed(QString text) const
{
    if (!m_settings.password.isEmpty())
        text.replace(m_settings.password, QStringLiteral("***"));
    return text;
}

bool SqlServerEngine::open(QString* error)
{
    if (isOpen())
        return true;
    // Everything the login does, the program's own PRELOGIN questions included, ends by then.
    const QDeadlineTimer deadline(qint64(m_settings.loginTimeoutSeconds) * 1000 + loginGraceMs);
    m_notice.clear();
    if (const QString refusal = refusalBeforeSending(); !refusal.isEmpty()) {
        *error = refusal;
        return false;
    }
    FreeTdsConfig driverConfig;
    if (usesFreeTds() && m_settings.encryption == Encryption::Required &&
        !driverConfig.install(m_settings, error))
        return false;
    DbError failure;
    m_connection.setStatementTimeout(m_settings.connectionTimeoutSeconds);
    const NewSockets socketsBefore;
    const auto endDriversWait = [this, &socketsBefore] { socketsBefore.shutDownTo(m_settings.port); };
    // The driver is given the login time-out; the program's own deadline follows it by the grace,
    // in which the interrupted driver may still return.
    const QDeadlineTimer driversDeadline(
        qMax<qint64>(0, deadline.remainingTime() - OdbcConnection::interruptedLoginGraceMs));
    if (m_connection.open(ConnectionString::of(m_settings, m_dialect), m_settings.loginTimeoutSeconds,
                          driversDeadline, endDriversWait, &failure)) {
        if (const QString mismatch = loadedDriverMismatch(); !mismatch.isEmpty()) {
            close();
            *error = mismatch;
            return false;
        }
        noteWhetherEncryptionIsForced(deadline);
        return true;
    }
    *error = openFailureText(failure, deadline);
    close();
    return false;
}

QString SqlServerEngine::refusalBeforeSending()
{
    const QString file = QDir::toNativeSeparators(m_settings.settingsFile);
    const QString nothingSent = QStringLiteral("Nothing was sent to the database server %1: ").arg(address());
    if (m_settings.encryption == Encryption::Off && !isLocalServer())
        return nothingSent +
               QStringLiteral("database/encrypt=off in %1 is allowed only for a server on this "
                              "computer, and the password would cross the network in clear. Set "
                              "database/encrypt=required in %1.")
                   .arg(file);
    if (m_settings.password.isEmpty())
        return nothingSent +
               QStringLiteral("database/password in %1 is empty. Set it to the password of the "
                              "program's SQL Server login, which the vendor's installation gives.")
                   .arg(file);
    const OdbcDriver::Registered driver = OdbcDriver::lookUp(m_settings.odbcDriver);
    if (!driver.found)
        return nothingSent +
               QStringLiteral("the ODBC driver \"%1\" that database/odbc_driver in %2 names is not "
                              "installed. Install it, or name an installed driver there.")
                   .arg(m_settings.odbcDriver, file);
    // Where the driver manager does not say which library it loads (Windows), the name decides.
    const std::optional<ConnectionString::Dialect> dialect =
        driver.library.isEmpty()
            ? (m_settings.odbcDriver.contains(QLatin1String("FreeTDS"), Qt::CaseInsensitive)
                   ? ConnectionString::Dialect::FreeTds
                   : ConnectionString::Dialect::Microsoft)
            : OdbcDriver::dialectOfLibrary(driver.library);
    if (!dialect)
        return nothingSent +
               QStringLiteral("the ODBC driver \"%1\" that database/odbc_driver in %2 names (%3) is "
                              "neither FreeTDS nor Microsoft's ODBC Driver for SQL Server, and the "
                              "program cannot tell it how to protect the connection. Name one of them "
                              "there.")
                   .arg(m_settings.odbcDriver, file, QDir::toNativeSeparators(driver.library));
    m_dialect = *dialect;
    if (const auto unsafe = ConnectionString::unsafeValue(m_settings, m_dialect))
        return nothingSent + QStringLiteral("the setting %1 in %2 %3. Change it there.")
                                 .arg(unsafe->key, file, unsafe->why);
    if (!usesFreeTds() && !m_settings.caFile.isEmpty())
        return nothingSent +
               QStringLiteral("the setting database/ca_file in %1 is not used with %2: add the "
                              "authority's certificate to the Windows certificate store (Trusted Root "
                              "Certification Authorities) and leave database/ca_file empty.")
                   .arg(file, m_settings.odbcDriver);
    return {};
}

QString SqlServerEngine::loadedDriverMismatch() const
{
    const std::optional<ConnectionString::Dialect> loaded =
        OdbcDriver::dialectOfLibrary(m_connection.driverLibrary());
    if (!loaded || *loaded == m_dialect)
        return {};
    return QStringLiteral(
               "The connection to the database server %1 was closed again: the ODBC driver \"%2\" "
               "turned out to be %3, not the driver its registration names, so the connection's "
               "protection may not be what database/encrypt asks for. Check the driver's registration.")
        .arg(address(), m_settings.odbcDriver, m_connection.driverLibrary());
}

void SqlServerEngine::noteWhetherEncryptionIsForced(const QDeadlineTimer& deadline)
{
    // FreeTDS, told to require encryption, still goes on without it when the server answers that it
    // will not encrypt, which someone on the path can make it answer, unless the server insists.
    if (!m_checksForcedEncryption || !usesFreeTds() || m_settings.encryption != Encryption::Required)
        return;
    switch (EncryptionProbe::ask(m_settings.host.trimmed(), m_settings.port, deadline)) {
    case EncryptionProbe::Answer::Forced:
        return;
    case EncryptionProbe::Answer::Offered:
    case EncryptionProbe::Answer::NotOffered:
        m_notice = QStringLiteral(
                       "The database server %1 does not insist on encryption (Force Encryption is off): "
                       "someone on the network path could make this connection go without it, the "
                       "login alone encrypted. Ask the server's administrator to turn Force Encryption on.")
                       .arg(address());
        return;
    case EncryptionProbe::Answer::NoAnswer:
        m_notice =
            QStringLiteral("Whether the database server %1 insists on encryption could not be found out "
                           "within the login's time-out.")
                .arg(address());
        return;
    }
}

QString SqlServerEngine::encryptionFailureText(const DbError& failure, const QDeadlineTimer& deadline) const
{
    // FreeTDS says "Unable to connect to data source" both for a server without encryption and
    // for a certificate that does not verify; a PRELOGIN of our own (no login in it) tells them apart.
    // A server that answered the login with a refusal was reached, encryption and all: no question.
    if (!usesFreeTds() || m_settings.encryption != Encryption::Required || loginRefusalText(failure))
        return {};
    const QString file = QDir::toNativeSeparators(m_settings.settingsFile);
    switch (EncryptionProbe::ask(m_settings.host.trimmed(), m_settings.port, deadline)) {
    case EncryptionProbe::Answer::NotOffered:
        return QStringLiteral(
                   "The database server %1 does not offer an encrypted connection, which "
                   "database/encrypt=required in %2 asks for. The login was not sent. Ask the server's "
                   "administrator to give it a certificate and turn encryption on.")
            .arg(address(), file);
    case EncryptionProbe::Answer::Offered:
    case EncryptionProbe::Answer::Forced:
        if (m_settings.trustServerCertificate)
            return QStringLiteral(
                       "The database server %1 offers encryption, but the encrypted connection could "
                       "not be made. The login was not sent.")
                .arg(address());
        return QStringLiteral(
                   "The database server %1 offers encryption, but its certificate could not be "
                   "verified: it is not signed by an authority of %2, or it is made out to another "
                   "name than %3. The login was not sent. Check database/host, and "
                   "database/ca_file or database/trust_server_certificate in %4.")
            .arg(address(),
                 m_settings.caFile.isEmpty() ? QStringLiteral("the system's store")
                                             : QDir::toNativeSeparators(m_settings.caFile),
                 m_settings.host, file);
    case EncryptionProbe::Answer::NoAnswer:
        break;
    }
    return {};
}

std::optional<QString> SqlServerEngine::loginRefusalText(const DbError& failure) const
{
    return LoginRefusal::advice(failure, {address(), m_settings.login, m_settings.catalog,
                                          QDir::toNativeSeparators(m_settings.settingsFile)});
}

QString SqlServerEngine::openFailureText(const DbError& failure, const QDeadlineTimer& deadline) const
{
    // What failed and what the user can do first; the driver's own words after it, for support.
    const QString file = QDir::toNativeSeparators(m_settings.settingsFile);
    QString advice;
    if (const std::optional<QString> refusal = loginRefusalText(failure))
        advice = *refusal;
    else if (failure.isTimeOut())
        advice =
            QStringLiteral("The database server %1 did not answer within %2 seconds, so the login did not "
                           "happen. Check that the server is running and that this computer reaches it, or "
                           "raise database/login_timeout in %3.")
                .arg(address())
                .arg(m_settings.loginTimeoutSeconds)
                .arg(file);
    else if (const QString encryption = encryptionFailureText(failure, deadline); !encryption.isEmpty())
        advice = encryption;
    else
        advice = QStringLiteral("The database server %1 cannot be reached. Check the network, or the server "
                                "settings in %2.")
                     .arg(address(), file);
    return advice + QStringLiteral("\n\n") + scrubbed(failure.text);
}
