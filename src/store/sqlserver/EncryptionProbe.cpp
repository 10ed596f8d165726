#include "store/sqlserver/EncryptionProbe.h"

#include <QByteArray>

#ifndef _WIN32
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fcntl.h>
#endif

namespace {

const char packetPrelogin = 0x12;
const unsigned char tokenEncryption = 0x01;
const unsigned char tokenTerminator = 0xFF;
const unsigned char encryptOn = 0x01;
const unsigned char encryptNotSupported = 0x02;

// A PRELOGIN message asking for encryption: VERSION and ENCRYPTION, nothing else.
QByteArray preloginRequest()
{
    QByteArray options;
    const int headerSize = 2 * 5 + 1;
    const QByteArray version("\x00\x00\x00\x00\x00\x00", 6);
    const QByteArray encryption(1, char(encryptOn));
    auto option = [&](unsigned char token, int offset, int length) {
        options += char(token);
        options += char(offset >> 8);
        options += char(offset & 0xFF);
        options += char(length >> 8);
        options += char(length & 0xFF);
    };
    option(0x00, headerSize, version.size());
    option(tokenEncryption, headerSize + version.size(), encryption.size());
    options += char(tokenTerminator);
    options += version + encryption;
    const int length = 8 + options.size();
    QByteArray packet;
    packet += packetPrelogin;
    packet += char(0x01); // end of message
    packet += char(length >> 8);
    packet += char(length & 0xFF);
    packet += QByteArray("\x00\x00\x01\x00", 4); // spid, packet number, window
    return packet + options;
}

// The ENCRYPTION option of a PRELOGIN answer's payload; -1 when it has none.
int encryptionOf(const QByteArray& payload)
{
    for (int pos = 0; pos + 5 <= payload.size() && uchar(payload[pos]) != tokenTerminator; pos += 5) {
        const int offset = (uchar(payload[pos + 1]) << 8) | uchar(payload[pos + 2]);
        const int length = (uchar(payload[pos + 3]) << 8) | uchar(payload[pos + 4]);
        if (uchar(payload[pos]) == tokenEncryption && length >= 1 && offset < payload.size())
            return uchar(payload[offset]);
    }
    return -1;
}

#ifndef _WIN32
class Socket
{
public:
    ~Socket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int fd = -1;
};

bool waitFor(int fd, short events, int timeoutMs)
{
    pollfd entry{fd, events, 0};
    int rc;
    do
        rc = ::poll(&entry, 1, timeoutMs);
    while (rc < 0 && errno == EINTR);
    return rc > 0 && (entry.revents & events);
}

bool connectTo(Socket& socket, const QString& host, int port, int timeoutMs)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &found) != 0)
        return false;
    bool connected = false;
    for (addrinfo* a = found; a && !connected; a = a->ai_next) {
        socket.fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (socket.fd < 0)
            continue;
        ::fcntl(socket.fd, F_SETFL, ::fcntl(socket.fd, F_GETFL) | O_NONBLOCK);
        if (::connect(socket.fd, a->ai_addr, a->ai_addrlen) == 0) {
            connected = true;
        } else if (errno == EINPROGRESS && waitFor(socket.fd, POLLOUT, timeoutMs)) {
            int problem = 0;
            socklen_t size = sizeof problem;
            connected = ::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &problem, &size) == 0 && problem == 0;
        }
        if (!connected) {
            ::close(socket.fd);
            socket.fd = -1;
        }
    }
    ::freeaddrinfo(found);
    return connected;
}

bool sendAll(int fd, const QByteArray& data, int timeoutMs)
{
    for (qsizetype sent = 0; sent < data.size();) {
        if (!waitFor(fd, POLLOUT, timeoutMs))
            return false;
        const ssize_t n = ::send(fd, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        sent += qMax<ssize_t>(n, 0);
    }
    return true;
}

bool receive(int fd, QByteArray* into, qsizetype count, int timeoutMs)
{
    while (into->size() < count) {
        if (!waitFor(fd, POLLIN, timeoutMs))
            return false;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, size_t(qMin<qsizetype>(count - into->size(), sizeof buffer)), 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return false;
        into->append(buffer, qMax<ssize_t>(n, 0));
    }
    return true;
}
#endif

} // namespace

EncryptionProbe::Answer EncryptionProbe::ask(const QString& host, int port, int timeoutSeconds)
{
#ifdef _WIN32
    Q_UNUSED(host);
    Q_UNUSED(port);
    Q_UNUSED(timeoutSeconds);
    return Answer::NoAnswer; // Microsoft's driver tells the two failures apart itself
#else
    const int timeoutMs = qMax(1, timeoutSeconds) * 1000;
    Socket socket;
    if (!connectTo(socket, host, port, timeoutMs) || !sendAll(socket.fd, preloginRequest(), timeoutMs))
        return Answer::NoAnswer;
    QByteArray header;
    if (!receive(socket.fd, &header, 8, timeoutMs) || header[0] != char(0x04))
        return Answer::NoAnswer;
    const int length = (uchar(header[2]) << 8) | uchar(header[3]);
    QByteArray payload;
    if (length < 8 || !receive(socket.fd, &payload, length - 8, timeoutMs))
        return Answer::NoAnswer;
    const int encryption = encryptionOf(payload);
    if (encryption < 0)
        return Answer::NoAnswer;
    return encryption == encryptNotSupported ? Answer::NotOffered : Answer::Offered;
#endif
}
