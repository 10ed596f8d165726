"""Values of the T-SQL that the test server's functions run (tsql_functions): the types INT, VARCHAR,
NVARCHAR and VARBINARY, and CONVERT between them as SQL Server 2012 documents it. A varchar is the
bytes of the database's code page, Windows-1252 here."""

# Windows-1252 as SQL Server converts it: the five bytes the code page leaves unassigned map to the
# control characters of the same number, so every byte comes back as it went.
_DECODE = [bytes([b]).decode("cp1252", "ignore") or chr(b) for b in range(256)]
_ENCODE = {c: b for b, c in enumerate(_DECODE)}


def to_varchar(text):
    """A text in the code page; a character the code page lacks becomes '?'."""
    return bytes(_ENCODE.get(c, 0x3F) for c in text)


def from_varchar(data):
    return "".join(_DECODE[b] for b in data)


class FunctionError(Exception):
    """SQL Server's error for a function call that fails."""

    def __init__(self, number, text):
        super().__init__(text)
        self.number = number
        self.text = text


INT = ("int", 4)
NULL = ("null", None)  # the NULL literal, which takes the type of what it meets
SIZED = ("varchar", "nvarchar", "varbinary")


def overflow_checked(value):
    if value is not None and not -2 ** 31 <= value < 2 ** 31:
        raise FunctionError(8115, "Arithmetic overflow error converting expression to data type int.")
    return value


def data_of(typ, value):
    """What DATALENGTH counts: the bytes of the value."""
    if typ[0] == "nvarchar":
        return value.encode("utf-16-le")
    return value if typ[0] in ("varchar", "varbinary") else value.to_bytes(4, "big", signed=True)


def convert(target, source, value, style=0):
    """CONVERT(target, value of type source, style) as SQL Server 2012 documents it."""
    if value is None:
        return None
    base, size = target
    kind = source[0]
    if base == "int":
        if kind == "int":
            return value
        if kind == "varbinary":  # the bytes, big-endian, truncated or padded on the left
            return int.from_bytes(value[-4:].rjust(4, b"\0"), "big", signed=True)
        text = from_varchar(value) if kind == "varchar" else value
        try:
            return overflow_checked(int(text.strip()))
        except ValueError:
            raise FunctionError(245, "Conversion failed when converting the %s value '%s' to data type int."
                                % (kind, text))
    if base == "varchar":
        if kind == "varbinary" and style == 2:
            return value.hex().upper().encode("ascii")[:size]
        data = {"int": lambda: str(value).encode("ascii"), "nvarchar": lambda: to_varchar(value)}.get(
            kind, lambda: value)()
        return data[:size]
    if base == "nvarchar":
        return (str(value) if kind == "int" else from_varchar(value) if kind == "varchar" else value)[:size]
    if base == "varbinary":
        if kind == "varchar" and style == 2:
            digits = from_varchar(value)
            if len(digits) % 2 or any(c not in "0123456789abcdefABCDEF" for c in digits):
                raise FunctionError(8114, "Error converting data type varchar to varbinary.")
            return bytes.fromhex(digits)[:size]
        return value[:size]
    raise ValueError("CONVERT to %s" % base)


CONVERSIONS = {("int", "int"), ("int", "varbinary"), ("int", "varchar"), ("varchar", "varchar"),
               ("varchar", "nvarchar"), ("varchar", "varbinary"), ("varchar", "int"), ("nvarchar", "nvarchar"),
               ("nvarchar", "varchar"), ("nvarchar", "int"), ("varbinary", "varbinary"), ("varbinary", "varchar")}
# The conversions SQL Server makes without CONVERT (an assignment, a RETURN, ISNULL's second value).
IMPLICIT = {("varchar", "varchar"), ("nvarchar", "nvarchar"), ("varbinary", "varbinary"), ("int", "int"),
            ("varchar", "nvarchar"), ("nvarchar", "varchar"), ("varchar", "int"), ("nvarchar", "int")}


def from_python(typ, value):
    if value is None:
        return None
    if isinstance(value, float) and value.is_integer():
        value = int(value)
    base, size = typ
    if base == "int":
        return value if isinstance(value, int) else convert(INT, ("varchar", None), to_varchar(str(value)))
    if isinstance(value, bytes):  # a blob: its bytes, as a varbinary converts to varchar
        return value[:size] if base != "nvarchar" else from_varchar(value)[:size]
    text = str(value)
    return text[:size] if base == "nvarchar" else to_varchar(text)[:size]


def to_python(typ, value):
    if value is None or typ[0] in ("int", "nvarchar", "varbinary"):
        return value
    return from_varchar(value)
