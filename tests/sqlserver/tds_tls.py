"""TLS for the test SQL Server, as SQL Server carries it: the handshake's records travel inside
PRELOGIN packets; after it every byte is a TLS record on the socket (full encryption), or only the
LOGIN7 message is, and the connection goes back to clear (login-only encryption).

Also a socket wrapper that keeps a raw log of every byte that crossed the socket, both ways.
"""

import ssl
import struct
import threading

import tds_protocol as tds


class RawLog:
    """Appends every byte that crossed any connection's socket to one file."""

    def __init__(self, path):
        self.lock = threading.Lock()
        self.file = open(path, "ab") if path else None

    def write(self, data):
        if self.file and data:
            with self.lock:
                self.file.write(data)
                self.file.flush()


class LoggedSocket:
    """The connection's socket, every byte it carries copied to the raw log."""

    def __init__(self, sock, raw_log):
        self.sock = sock
        self.raw_log = raw_log

    def recv(self, count):
        data = self.sock.recv(count)
        self.raw_log.write(data)
        return data

    def sendall(self, data):
        self.raw_log.write(data)
        self.sock.sendall(data)

    def fileno(self):
        return self.sock.fileno()

    def shutdown(self, how):
        self.sock.shutdown(how)

    def close(self):
        self.sock.close()


def server_context(cert_file, key_file):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.maximum_version = ssl.TLSVersion.TLSv1_2  # FreeTDS 1.3 hangs on TLS 1.3
    context.load_cert_chain(cert_file, key_file)
    return context


class TlsSocket:
    """TLS over a socket through memory buffers, so that the handshake can travel in TDS packets."""

    def __init__(self, context, raw):
        self.raw = raw
        self.incoming = ssl.MemoryBIO()
        self.outgoing = ssl.MemoryBIO()
        self.tls = context.wrap_bio(self.incoming, self.outgoing, server_side=True)

    def handshake(self, spid):
        """Runs the handshake; each flight of the client arrives in PRELOGIN packets, each of ours
        leaves in one."""
        stream = tds.PacketStream(self.raw)
        while True:
            try:
                self.tls.do_handshake()
                self._flush_in_prelogin(spid)
                return
            except ssl.SSLWantReadError:
                self._flush_in_prelogin(spid)
                _kind, _status, payload = stream.read_packet()
                self.incoming.write(payload)

    def _flush_in_prelogin(self, spid):
        data = self.outgoing.read()
        if data:
            self.raw.sendall(struct.pack(">BBHHBB", tds.PKT_PRELOGIN, tds.STATUS_EOM, len(data) + 8, spid, 1, 0) +
                             data)

    def recv(self, count):
        while True:
            try:
                return self.tls.read(count)
            except ssl.SSLWantReadError:
                data = self.raw.recv(65536)
                if not data:
                    return b""
                self.incoming.write(data)
            except ssl.SSLZeroReturnError:
                return b""

    def sendall(self, data):
        self.tls.write(data)
        self.raw.sendall(self.outgoing.read())

    def fileno(self):
        return self.raw.fileno()

    def shutdown(self, how):
        self.raw.shutdown(how)

    def close(self):
        self.raw.close()
