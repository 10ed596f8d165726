#pragma once

#include <QString>

// Asks a SQL Server whether it offers an encrypted connection: one PRELOGIN packet (the protocol's
// first, which carries no login, no password and no user data) and its answer, then the socket is
// closed. Used after a connection that demanded encryption failed, to say why: FreeTDS reports a
// server without encryption and a certificate that does not verify in the same words.
class EncryptionProbe
{
public:
    enum class Answer
    {
        Offered,    // the server answered that it can encrypt (or insists on it)
        NotOffered, // the server answered that it cannot encrypt
        NoAnswer,   // no connection, or no PRELOGIN answer
    };

    static Answer ask(const QString& host, int port, int timeoutSeconds);
};
