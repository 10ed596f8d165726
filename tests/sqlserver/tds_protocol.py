"""TDS 7.4 wire format for the test SQL Server: packets, login, request parsing and answer tokens.

Only what the dealer client and its drivers (FreeTDS, pytds) use is here. The byte layouts follow
Microsoft's MS-TDS documents.
"""

import datetime
import decimal
import struct

# Packet types.
PKT_BATCH = 0x01
PKT_RPC = 0x03
PKT_REPLY = 0x04
PKT_ATTENTION = 0x06
PKT_TRANSACTION = 0x0E
PKT_LOGIN7 = 0x10
PKT_PRELOGIN = 0x12

STATUS_EOM = 0x01

# DONE status bits.
DONE_FINAL = 0x0000
DONE_MORE = 0x0001
DONE_ERROR = 0x0002
DONE_INXACT = 0x0004
DONE_COUNT = 0x0010
DONE_ATTN = 0x0020
DONE_SRVERROR = 0x0100

# DONE current command numbers.
CMD_SELECT = 0xC1
CMD_INSERT = 0xC3
CMD_DELETE = 0xC4
CMD_UPDATE = 0xC5

# SQL_Latin1_General_CP1_CI_AS.
COLLATION = bytes([0x09, 0x04, 0xD0, 0x00, 0x34])
SERVER_NAME = "PELLMARKTEST"
SERVER_VERSION = (15, 0, 2000)  # a SQL Server 2019 build number
TDS74 = 0x74000004

DAY_1900 = datetime.date(1900, 1, 1)
DAY_0001 = datetime.date(1, 1, 1)


class ProtocolError(Exception):
    pass


class ConnectionClosed(Exception):
    pass


# ---------------------------------------------------------------------------------------------
# Packets


class PacketStream:
    """Reads and writes whole TDS messages over a socket. The socket may later be wrapped (TLS)."""

    def __init__(self, sock):
        self.sock = sock
        self.packet_size = 4096
        self.spid = 51

    def _read_exact(self, count):
        data = bytearray()
        while len(data) < count:
            chunk = self.sock.recv(count - len(data))
            if not chunk:
                raise ConnectionClosed()
            data += chunk
        return bytes(data)

    def read_packet(self):
        """One packet: (type, status, payload)."""
        header = self._read_exact(8)
        kind, status, length = struct.unpack(">BBH", header[:4])
        if length < 8:
            raise ProtocolError("packet length %d" % length)
        return kind, status, self._read_exact(length - 8)

    def read_message(self):
        """One message, joined from its packets: (type, payload)."""
        kind, status, payload = self.read_packet()
        parts = [payload]
        while not status & STATUS_EOM:
            next_kind, status, payload = self.read_packet()
            if next_kind == PKT_ATTENTION:
                # An attention cuts the message short; the message is dropped.
                return PKT_ATTENTION, payload
            parts.append(payload)
        return kind, b"".join(parts)

    def write_message(self, kind, payload):
        room = self.packet_size - 8
        packet_id = 1
        offset = 0
        out = bytearray()
        while True:
            chunk = payload[offset:offset + room]
            offset += len(chunk)
            last = offset >= len(payload)
            out += struct.pack(">BBHHBB", kind, STATUS_EOM if last else 0, len(chunk) + 8, self.spid,
                               packet_id & 0xFF, 0)
            out += chunk
            packet_id += 1
            if last:
                break
        self.sock.sendall(bytes(out))


# ---------------------------------------------------------------------------------------------
# PRELOGIN

PL_VERSION, PL_ENCRYPTION, PL_INSTOPT, PL_THREADID, PL_MARS, PL_TRACEID, PL_TERMINATOR = 0, 1, 2, 3, 4, 5, 0xFF
ENCRYPT_OFF, ENCRYPT_ON, ENCRYPT_NOT_SUP, ENCRYPT_REQ = 0, 1, 2, 3


def parse_prelogin(payload):
    options = {}
    pos = 0
    while pos < len(payload) and payload[pos] != PL_TERMINATOR:
        token, offset, length = struct.unpack(">BHH", payload[pos:pos + 5])
        options[token] = payload[offset:offset + length]
        pos += 5
    return options


def build_prelogin(thread_id, encryption=ENCRYPT_NOT_SUP):
    major, minor, build = SERVER_VERSION
    options = [
        (PL_VERSION, struct.pack(">BBHH", major, minor, build, 0)),
        (PL_ENCRYPTION, bytes([encryption])),
        (PL_INSTOPT, b"\x00"),
        (PL_THREADID, struct.pack(">I", thread_id)),
        (PL_MARS, b"\x00"),
    ]
    head = bytearray()
    body = bytearray()
    start = len(options) * 5 + 1
    for token, data in options:
        head += struct.pack(">BHH", token, start + len(body), len(data))
        body += data
    head.append(PL_TERMINATOR)
    return bytes(head + body)


# ---------------------------------------------------------------------------------------------
# LOGIN7


def decode_password(raw):
    out = bytearray()
    for b in raw:
        b ^= 0xA5
        out.append(((b << 4) & 0xF0) | (b >> 4))
    return out.decode("utf-16-le")


def parse_login7(payload):
    _length, version, packet_size = struct.unpack("<III", payload[:12])

    def text(pos, password=False):
        offset, count = struct.unpack("<HH", payload[pos:pos + 4])
        raw = payload[offset:offset + count * 2]
        return decode_password(raw) if password else raw.decode("utf-16-le")

    return {
        "tds_version": version,
        "packet_size": packet_size,
        "host": text(36),
        "user": text(40),
        "password": text(44, password=True),
        "app": text(48),
        "server": text(52),
        "library": text(60),
        "language": text(64),
        "database": text(68),
    }


# ---------------------------------------------------------------------------------------------
# Answer tokens


def b_varchar(text):
    data = text.encode("utf-16-le")
    return bytes([len(data) // 2]) + data


def us_varchar(text):
    data = text.encode("utf-16-le")
    return struct.pack("<H", len(data) // 2) + data


def env_change(kind, new, old):
    """new/old: str (B_VARCHAR) or bytes (B_VARBYTE)."""
    def enc(v):
        if isinstance(v, str):
            return b_varchar(v)
        return bytes([len(v)]) + v
    body = bytes([kind]) + enc(new) + enc(old)
    return b"\xE3" + struct.pack("<H", len(body)) + body


def login_ack():
    major, minor, build = SERVER_VERSION
    body = b"\x01" + struct.pack(">I", TDS74) + b_varchar("Microsoft SQL Server") + \
        struct.pack(">BBH", major, minor, build)
    return b"\xAD" + struct.pack("<H", len(body)) + body


def message(number, state, severity, text, line=1, info=False, proc=""):
    body = struct.pack("<IBB", number, state, severity) + us_varchar(text) + b_varchar(SERVER_NAME) + \
        b_varchar(proc) + struct.pack("<I", line)
    return (b"\xAB" if info else b"\xAA") + struct.pack("<H", len(body)) + body


def done(status=DONE_FINAL, cmd=0, rows=0, token=0xFD):
    return struct.pack("<BHHQ", token, status, cmd, rows)


def done_proc(status=DONE_FINAL, cmd=0, rows=0):
    return done(status, cmd, rows, 0xFE)


def done_in_proc(status=DONE_FINAL, cmd=0, rows=0):
    return done(status, cmd, rows, 0xFF)


def return_status(value):
    return b"\x79" + struct.pack("<i", value)


# ---------------------------------------------------------------------------------------------
# Result column types. A column type is a tuple (name, length), name in the SQL Server spelling.


def type_info(sqltype):
    """TYPE_INFO bytes of a result column."""
    name, size = sqltype
    if name in ("int", "bigint", "smallint", "tinyint"):
        return bytes([0x26, {"int": 4, "bigint": 8, "smallint": 2, "tinyint": 1}[name]])
    if name == "bit":
        return bytes([0x68, 1])
    if name in ("float", "real"):
        return bytes([0x6D, 8])
    if name == "money":
        return bytes([0x6E, 8])
    if name == "datetime":
        return bytes([0x6F, 8])
    if name == "varchar":
        return b"\xA7" + struct.pack("<H", min(size or 8000, 8000)) + COLLATION
    if name == "nvarchar":
        return b"\xE7" + struct.pack("<H", min((size or 4000) * 2, 8000)) + COLLATION
    if name == "varbinary":
        return b"\xA5" + struct.pack("<H", min(size or 8000, 8000))
    raise ValueError("no wire type for %r" % (sqltype,))


def col_metadata(columns):
    """columns: list of (name, sqltype)."""
    out = bytearray(b"\x81" + struct.pack("<H", len(columns)))
    for name, sqltype in columns:
        out += struct.pack("<IH", 0, 0x0001 | 0x0008)  # nullable, updatable unknown
        out += type_info(sqltype)
        out += b_varchar(name)
    return bytes(out)


def parse_datetime_text(value):
    if isinstance(value, datetime.datetime):
        return value
    if isinstance(value, datetime.date):
        return datetime.datetime(value.year, value.month, value.day)
    text = str(value).strip().replace("T", " ")
    # SQL Server also reads a date written without separators ('20260105'), with or without a time.
    for fmt in ("%Y-%m-%d %H:%M:%S.%f", "%Y-%m-%d %H:%M:%S", "%Y-%m-%d %H:%M", "%Y-%m-%d", "%Y%m%d %H:%M:%S.%f",
                "%Y%m%d %H:%M:%S", "%Y%m%d %H:%M", "%Y%m%d"):
        try:
            return datetime.datetime.strptime(text, fmt)
        except ValueError:
            pass
    raise ValueError("Conversion failed when converting date and/or time from character string.")


def encode_datetime(value):
    moment = parse_datetime_text(value)
    days = (moment.date() - DAY_1900).days
    seconds = moment.hour * 3600 + moment.minute * 60 + moment.second
    ticks = seconds * 300 + round(moment.microsecond * 300 / 1_000_000)
    return struct.pack("<iI", days, ticks)


def encode_value(sqltype, value):
    """One column value of a ROW token."""
    name, size = sqltype
    if name in ("int", "bigint", "smallint", "tinyint"):
        width = {"int": 4, "bigint": 8, "smallint": 2, "tinyint": 1}[name]
        if value is None:
            return b"\x00"
        number = int(float(value)) if not isinstance(value, int) else value
        fmt = {4: "<i", 8: "<q", 2: "<h", 1: "<B"}[width]
        return bytes([width]) + struct.pack(fmt, number)
    if name == "bit":
        return b"\x00" if value is None else b"\x01" + bytes([1 if value else 0])
    if name in ("float", "real"):
        return b"\x00" if value is None else b"\x08" + struct.pack("<d", float(value))
    if name == "money":
        if value is None:
            return b"\x00"
        units = int((decimal.Decimal(str(value)) * 10000).to_integral_value(decimal.ROUND_HALF_EVEN))
        return b"\x08" + struct.pack("<iI", units >> 32, units & 0xFFFFFFFF)
    if name == "datetime":
        return b"\x00" if value is None else b"\x08" + encode_datetime(value)
    if name == "varchar":
        if value is None:
            return b"\xFF\xFF"
        data = value if isinstance(value, bytes) else text_of(value).encode("cp1252", "replace")
        data = data[:8000]
        return struct.pack("<H", len(data)) + data
    if name == "nvarchar":
        if value is None:
            return b"\xFF\xFF"
        data = text_of(value).encode("utf-16-le")[:8000]
        return struct.pack("<H", len(data)) + data
    if name == "varbinary":
        if value is None:
            return b"\xFF\xFF"
        data = bytes(value)[:8000]
        return struct.pack("<H", len(data)) + data
    raise ValueError("no wire type for %r" % (sqltype,))


def text_of(value):
    if isinstance(value, float) and value.is_integer():
        return str(int(value)) if abs(value) < 1e15 else repr(value)
    if isinstance(value, bytes):
        return value.decode("cp1252", "replace")
    return str(value)


def row(columns, values):
    out = bytearray(b"\xD1")
    for (_name, sqltype), value in zip(columns, values):
        out += encode_value(sqltype, value)
    return bytes(out)


def return_value(ordinal, name, sqltype, value):
    body = struct.pack("<H", ordinal) + b_varchar(name) + b"\x01" + struct.pack("<IH", 0, 0x0001) + \
        type_info(sqltype) + encode_value(sqltype, value)
    return b"\xAC" + body


# ---------------------------------------------------------------------------------------------
# Requests


class Reader:
    def __init__(self, data, pos=0):
        self.data = data
        self.pos = pos

    def take(self, count):
        if self.pos + count > len(self.data):
            raise ProtocolError("request ends early")
        chunk = self.data[self.pos:self.pos + count]
        self.pos += count
        return chunk

    def unpack(self, fmt):
        size = struct.calcsize(fmt)
        return struct.unpack(fmt, self.take(size))

    def byte(self):
        return self.take(1)[0]

    def u16(self):
        return self.unpack("<H")[0]

    def u32(self):
        return self.unpack("<I")[0]

    def done(self):
        return self.pos >= len(self.data)


def skip_all_headers(reader):
    """Skips ALL_HEADERS; returns the transaction descriptor if one is there."""
    start = reader.pos
    total = reader.u32()
    descriptor = None
    while reader.pos < start + total:
        length, kind = reader.unpack("<IH")
        body = reader.take(length - 6)
        if kind == 2:
            descriptor = body[:8]
    return descriptor


def parse_batch(payload):
    """A TDS 7.2+ batch: ALL_HEADERS, then the UTF-16LE text."""
    reader = Reader(payload)
    skip_all_headers(reader)
    return reader.data[reader.pos:].decode("utf-16-le", "replace")


PROC_IDS = {1: "sp_cursor", 2: "sp_cursoropen", 3: "sp_cursorprepare", 4: "sp_cursorexecute",
            5: "sp_cursorprepexec", 6: "sp_cursorunprepare", 7: "sp_cursorfetch", 8: "sp_cursoroption",
            9: "sp_cursorclose", 10: "sp_executesql", 11: "sp_prepare", 12: "sp_execute",
            13: "sp_prepexec", 14: "sp_prepexecrpc", 15: "sp_unprepare"}


class Param:
    def __init__(self, name, status, wire, value):
        self.name = name
        self.status = status
        self.wire = wire        # "varchar(30)", "int", ...
        self.value = value      # Python value (str, int, float, Decimal, datetime, date, time, bytes, None)

    @property
    def output(self):
        return bool(self.status & 0x01)

    def __repr__(self):
        return "Param(%r, %s, %r)" % (self.name, self.wire, self.value)


class RpcCall:
    def __init__(self, proc, options, params):
        self.proc = proc
        self.options = options
        self.params = params


def _read_plp(reader):
    total = reader.unpack("<Q")[0]
    if total == 0xFFFFFFFFFFFFFFFF:
        return None
    parts = []
    while True:
        size = reader.u32()
        if size == 0:
            break
        parts.append(reader.take(size))
    return b"".join(parts)


def _time_value(raw, scale):
    units = int.from_bytes(raw, "little")
    micro = units * 10 ** 6 // 10 ** scale
    return (datetime.datetime.min + datetime.timedelta(microseconds=micro)).time()


def _date_value(raw):
    return DAY_0001 + datetime.timedelta(days=int.from_bytes(raw, "little"))


def read_typed_value(reader):
    """Reads TYPE_INFO and a value; returns (wire type name, value)."""
    t = reader.byte()
    fixed = {0x30: ("tinyint", "<B"), 0x32: ("bit", "<B"), 0x34: ("smallint", "<h"), 0x38: ("int", "<i"),
             0x7F: ("bigint", "<q"), 0x3B: ("real", "<f"), 0x3E: ("float", "<d")}
    if t in fixed:
        name, fmt = fixed[t]
        value = reader.unpack(fmt)[0]
        return name, bool(value) if name == "bit" else value
    if t == 0x1F:
        return "null", None
    if t == 0x3C:
        return "money", _money(reader.take(8))
    if t == 0x7A:
        return "smallmoney", decimal.Decimal(reader.unpack("<i")[0]) / 10000
    if t == 0x3D:
        return "datetime", _datetime(reader.take(8))
    if t == 0x3A:
        days, minutes = reader.unpack("<HH")
        return "smalldatetime", datetime.datetime(1900, 1, 1) + datetime.timedelta(days=days, minutes=minutes)
    if t in (0x26, 0x68, 0x6D, 0x6E, 0x6F, 0x24):
        size = reader.byte()
        length = reader.byte()
        raw = reader.take(length) if length else None
        if t == 0x26:
            name = {1: "tinyint", 2: "smallint", 4: "int", 8: "bigint"}.get(size, "int")
            value = None if raw is None else int.from_bytes(raw, "little", signed=length != 1)
        elif t == 0x68:
            name, value = "bit", None if raw is None else bool(raw[0])
        elif t == 0x6D:
            name = "float" if size == 8 else "real"
            value = None if raw is None else struct.unpack("<d" if length == 8 else "<f", raw)[0]
        elif t == 0x6E:
            name = "money" if size == 8 else "smallmoney"
            value = None if raw is None else (_money(raw) if length == 8
                                              else decimal.Decimal(struct.unpack("<i", raw)[0]) / 10000)
        elif t == 0x6F:
            name = "datetime" if size == 8 else "smalldatetime"
            if raw is None:
                value = None
            elif length == 8:
                value = _datetime(raw)
            else:
                days, minutes = struct.unpack("<HH", raw)
                value = datetime.datetime(1900, 1, 1) + datetime.timedelta(days=days, minutes=minutes)
        else:
            name, value = "uniqueidentifier", raw
        return name, value
    if t in (0x6A, 0x6C, 0x37, 0x3F):
        _size, precision, scale = reader.unpack("<BBB")
        length = reader.byte()
        value = None
        if length:
            raw = reader.take(length)
            number = decimal.Decimal(int.from_bytes(raw[1:], "little")).scaleb(-scale)
            value = number if raw[0] else -number
        return "%s(%d,%d)" % ("decimal" if t in (0x6A, 0x37) else "numeric", precision, scale), value
    if t == 0x28:
        length = reader.byte()
        return "date", _date_value(reader.take(3)) if length else None
    if t in (0x29, 0x2A, 0x2B):
        scale = reader.byte()
        length = reader.byte()
        if not length:
            value = None
        else:
            raw = reader.take(length)
            tlen = length - (3 if t == 0x2A else 0) - (5 if t == 0x2B else 0)
            if t == 0x29:
                value = _time_value(raw, scale)
            else:
                tm = _time_value(raw[:tlen], scale)
                value = datetime.datetime.combine(_date_value(raw[tlen:tlen + 3]), tm)
        name = {0x29: "time", 0x2A: "datetime2", 0x2B: "datetimeoffset"}[t]
        return "%s(%d)" % (name, scale), value
    if t in (0xA7, 0xAF, 0xE7, 0xEF, 0xA5, 0xAD):
        size = reader.u16()
        if t not in (0xA5, 0xAD):
            reader.take(5)
        wide = t in (0xE7, 0xEF)
        base = {0xA7: "varchar", 0xAF: "char", 0xE7: "nvarchar", 0xEF: "nchar", 0xA5: "varbinary",
                0xAD: "binary"}[t]
        if size == 0xFFFF:
            raw = _read_plp(reader)
            name = base + "(max)"
        else:
            length = reader.u16()
            raw = None if length == 0xFFFF else reader.take(length)
            name = "%s(%d)" % (base, size // 2 if wide else size)
        if raw is None:
            return name, None
        if wide:
            return name, raw.decode("utf-16-le", "replace")
        if base in ("varchar", "char"):
            return name, raw.decode("cp1252", "replace")
        return name, raw
    if t in (0x23, 0x63, 0x22):
        reader.u32()
        if t != 0x22:
            reader.take(5)
        length = reader.u32()
        raw = None if length == 0xFFFFFFFF else reader.take(length)
        name = {0x23: "text", 0x63: "ntext", 0x22: "image"}[t]
        if raw is None:
            return name, None
        if t == 0x63:
            return name, raw.decode("utf-16-le", "replace")
        if t == 0x23:
            return name, raw.decode("cp1252", "replace")
        return name, raw
    if t == 0x62:  # sql_variant: only carried through as bytes
        reader.u32()
        length = reader.u32()
        return "sql_variant", reader.take(length) if length else None
    raise ProtocolError("parameter type 0x%02X not handled" % t)


def _money(raw):
    high, low = struct.unpack("<iI", raw)
    return decimal.Decimal((high << 32) | low) / 10000


def _datetime(raw):
    days, ticks = struct.unpack("<iI", raw)
    micro = round(ticks * 1_000_000 / 300 / 1000) * 1000
    return datetime.datetime(1900, 1, 1) + datetime.timedelta(days=days, microseconds=micro)


def parse_rpc(payload):
    reader = Reader(payload)
    skip_all_headers(reader)
    calls = []
    while not reader.done():
        count = reader.u16()
        if count == 0xFFFF:
            proc_id = reader.u16()
            proc = PROC_IDS.get(proc_id, "proc#%d" % proc_id)
        else:
            proc = reader.take(count * 2).decode("utf-16-le")
        options = reader.u16()
        params = []
        while not reader.done() and reader.data[reader.pos] not in (0xFF, 0xFE, 0x80):
            name_len = reader.byte()
            name = reader.take(name_len * 2).decode("utf-16-le")
            status = reader.byte()
            wire, value = read_typed_value(reader)
            params.append(Param(name, status, wire, value))
        calls.append(RpcCall(proc, options, params))
        if not reader.done():
            reader.byte()  # batch separator
    return calls


TM_BEGIN, TM_COMMIT, TM_ROLLBACK, TM_SAVE = 5, 7, 8, 9
TM_NAMES = {0: "get dtc address", 1: "propagate", 5: "begin", 6: "promote", 7: "commit", 8: "rollback",
            9: "save"}


def parse_transaction(payload):
    """Returns (request type, whether a new transaction begins after a commit or rollback)."""
    reader = Reader(payload)
    skip_all_headers(reader)
    kind = reader.u16()
    begin_again = False
    if kind in (TM_COMMIT, TM_ROLLBACK) and not reader.done():
        reader.take(reader.byte() * 2)  # transaction name
        begin_again = not reader.done() and bool(reader.byte() & 0x01)
    return kind, begin_again
