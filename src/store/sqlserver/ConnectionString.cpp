#include "store/sqlserver/ConnectionString.h"

#include "store/sqlserver/FreeTdsConfig.h"

namespace ConnectionString {

bool isFreeTds(const ConnectionSettings& settings)
{
    return settings.odbcDriver.contains(QLatin1String("FreeTDS"), Qt::CaseInsensitive);
}

QString of(const ConnectionSettings& settings)
{
    const bool freeTds = isFreeTds(settings);
    // ODBC doubles a "}" inside a braced value; FreeTDS 1.3 takes the braced value as it stands and
    // would send the doubled "}}" as the password.
    QString password = settings.password;
    if (!freeTds)
        password.replace(QLatin1Char('}'), QLatin1String("}}"));
    const Encryption encryption = settings.encryption;
    QString server;
    if (!freeTds)
        server = QStringLiteral("SERVER=%1,%2;").arg(settings.host).arg(settings.port);
    else if (encryption == Encryption::Required)
        // The section of the private freetds.conf: only there can FreeTDS be given a CA file.
        server = QStringLiteral("Servername=%1;").arg(FreeTdsConfig::section);
    else
        server = QStringLiteral("SERVER=%1;PORT=%2;").arg(settings.host).arg(settings.port);
    QString text = QStringLiteral("DRIVER={%1};%2DATABASE=%3;UID=%4;PWD={%5};")
                       .arg(settings.odbcDriver, server, settings.catalog, settings.login, password);
    if (freeTds) {
        // "request" encrypts the login packet alone, and only when the server offers encryption.
        const QString word = encryption == Encryption::Required    ? QStringLiteral("require")
                             : encryption == Encryption::Preferred ? QStringLiteral("request")
                                                                   : QStringLiteral("off");
        // FreeTDS bounds the login and every statement by these keys (it ignores the ODBC attributes).
        text +=
            QStringLiteral("TDS_Version=7.4;Encryption=%1;ClientCharset=UTF-8;LoginTimeout=%2;Timeout=%3;")
                .arg(word)
                .arg(settings.loginTimeoutSeconds)
                .arg(settings.connectionTimeoutSeconds);
    } else {
        // ODBC Driver 18: "Mandatory" verifies the certificate against Windows's store unless
        // TrustServerCertificate=yes; "Optional" encrypts as the server wishes.
        const QString word = encryption == Encryption::Required    ? QStringLiteral("Mandatory")
                             : encryption == Encryption::Preferred ? QStringLiteral("Optional")
                                                                   : QStringLiteral("no");
        text +=
            QStringLiteral("Encrypt=%1;TrustServerCertificate=%2;")
                .arg(word, settings.trustServerCertificate ? QStringLiteral("yes") : QStringLiteral("no"));
    }
    return text;
}

} // namespace ConnectionString
