"""Runs the dealer client's T-SQL on SQLite: statement splitting, translation, column types, errors,
transactions, the packing functions dbo.Pack_Send / dbo.Pack_Receive, and the permissions of database
roles (tsql_rights)."""

import contextlib
import datetime
import decimal
import hashlib
import re

import apsw

import tsql_compile
import tsql_functions as functions
import tsql_order
import tsql_rights as rights
import tsql_security as security

CATALOG = "PELLMARKONLINE"

# ---------------------------------------------------------------------------------------------
# Scalar functions: dbo.Pack_Send and dbo.Pack_Receive run from the T-SQL that CREATE FUNCTION and
# ALTER FUNCTION gave them (tsql_functions), as the SQLite functions pack_send and pack_receive.

FUNCTIONS = {}  # lowercased name -> tsql_functions.Function; the database's, shared by every session


def _cp1252(value):
    if isinstance(value, bytes):
        return value
    if isinstance(value, float) and value.is_integer():
        value = int(value)
    return str(value).encode("cp1252", "replace")


def _defined_function(name):
    def call(*args):
        function = FUNCTIONS.get(name.lower())
        if function is None:
            raise SqlError(4121, "Cannot find either column \"dbo\" or the user-defined function or aggregate "
                           "\"dbo.%s\", or the name is ambiguous." % name)
        try:
            return function(*args)
        except functions.FunctionError as error:
            raise SqlError(error.number, error.text)
    return call


def _now_text():
    now = datetime.datetime.now()
    return now.strftime("%Y-%m-%d %H:%M:%S.") + "%03d" % (now.microsecond // 1000)


def datetime_text(value):
    if isinstance(value, datetime.datetime):
        return value.strftime("%Y-%m-%d %H:%M:%S.") + "%03d" % (value.microsecond // 1000)
    if isinstance(value, datetime.date):
        return value.strftime("%Y-%m-%d 00:00:00.000")
    if isinstance(value, datetime.time):
        return value.strftime("1900-01-01 %H:%M:%S.") + "%03d" % (value.microsecond // 1000)
    return value


def _to_datetime(value):
    if value is None:
        return None
    text = str(value).strip().replace("T", " ")
    # SQL Server also reads a date written without separators ('20260105'), with or without a time.
    for fmt in ("%Y-%m-%d %H:%M:%S.%f", "%Y-%m-%d %H:%M:%S", "%Y-%m-%d %H:%M", "%Y-%m-%d", "%Y%m%d %H:%M:%S.%f",
                "%Y%m%d %H:%M:%S", "%Y%m%d %H:%M", "%Y%m%d"):
        try:
            return datetime_text(datetime.datetime.strptime(text, fmt))
        except ValueError:
            pass
    raise ValueError("Conversion failed when converting date and/or time from character string.")


def _len(value):
    if value is None:
        return None
    return len(str(value).rstrip(" "))


def register_functions(conn):
    for name in rights.DBO_FUNCTIONS.values():
        conn.createscalarfunction(name.lower(), _defined_function(name), 2, deterministic=True)
    conn.createscalarfunction("getdate", _now_text, 0)
    conn.createscalarfunction("tsql_datetime", _to_datetime, 1, deterministic=True)
    conn.createscalarfunction("len", _len, 1, deterministic=True)
    conn.createscalarfunction("datalength", lambda v: None if v is None else len(_cp1252(v)), 1)


# ---------------------------------------------------------------------------------------------
# Tokens

TOKEN_RE = re.compile(r"""
    (?P<ws>\s+)
  | (?P<comment>--[^\n]*|/\*.*?\*/)
  | (?P<nstr>[Nn]'(?:[^']|'')*')
  | (?P<str>'(?:[^']|'')*')
  | (?P<qident>\[(?:[^\]]|\]\])*\]|"(?:[^"]|"")*")
  | (?P<sysvar>@@\w+)
  | (?P<var>@\w+)
  | (?P<num>(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?|0x[0-9A-Fa-f]*)
  | (?P<ident>[A-Za-z_\#][\w\#$]*)
  | (?P<op><>|!=|>=|<=|\|\||[-+*/%=<>(),.;?~&|^!])
""", re.X | re.S)


class Tok:
    __slots__ = ("kind", "text", "pos")

    def __init__(self, kind, text, pos):
        self.kind = kind
        self.text = text
        self.pos = pos

    @property
    def up(self):
        return self.text.upper() if self.kind == "ident" else None

    @property
    def name(self):
        """Identifier name without brackets or quotes."""
        if self.kind == "qident":
            return self.text[1:-1].replace("]]", "]").replace('""', '"')
        return self.text

    def is_name(self):
        return self.kind in ("ident", "qident")

    def __repr__(self):
        return "%s:%s" % (self.kind, self.text)


class SqlError(Exception):
    def __init__(self, number, text, severity=16, state=1, abort_batch=False):
        super().__init__(text)
        self.number = number
        self.text = text
        self.severity = severity
        self.state = state
        self.abort_batch = abort_batch


MAX_IDENTIFIER = 128


def tokenize(text):
    tokens = []
    pos = 0
    while pos < len(text):
        m = TOKEN_RE.match(text, pos)
        if not m:
            raise SqlError(102, "Incorrect syntax near '%s'." % text[pos:pos + 10].split()[0], abort_batch=True)
        kind = m.lastgroup
        if kind not in ("ws", "comment"):
            token = Tok(kind, m.group(), pos)
            if token.is_name() and len(token.name) > MAX_IDENTIFIER:
                raise SqlError(103, "The identifier that starts with '%s' is too long. Maximum length is %d."
                               % (token.name[:MAX_IDENTIFIER], MAX_IDENTIFIER), severity=15, abort_batch=True)
            tokens.append(token)
        pos = m.end()
    return tokens


def matching_paren(tokens, i):
    depth = 0
    for j in range(i, len(tokens)):
        if tokens[j].text == "(":
            depth += 1
        elif tokens[j].text == ")":
            depth -= 1
            if depth == 0:
                return j
    raise SqlError(102, "Incorrect syntax near '%s'." % tokens[-1].text, abort_batch=True)


def split_top(tokens, sep=","):
    parts, cur, depth = [], [], 0
    for t in tokens:
        if t.text == "(":
            depth += 1
        elif t.text == ")":
            depth -= 1
        if depth == 0 and t.kind == "op" and t.text == sep:
            parts.append(cur)
            cur = []
        else:
            cur.append(t)
    parts.append(cur)
    return parts


# ---------------------------------------------------------------------------------------------
# Batches into statements

STATEMENT_START = {"SET", "COMMIT", "ROLLBACK", "IF", "DECLARE", "INSERT", "UPDATE", "DELETE", "CREATE", "ALTER",
                   "DROP", "EXEC", "EXECUTE", "USE", "PRINT", "TRUNCATE", "SAVE", "WHILE", "RETURN", "GRANT"}


def _starts_statement(tokens, i, first):
    t = tokens[i]
    up = t.up
    if up is None:
        return False
    prev = tokens[i - 1].up if i > 0 else None
    if up == "BEGIN":
        return i + 1 < len(tokens) and tokens[i + 1].up in ("TRAN", "TRANSACTION", "DISTRIBUTED")
    if up == "SELECT":
        return first not in ("INSERT", "CREATE", "ALTER", "IF") and prev not in ("UNION", "ALL", "EXCEPT",
                                                                                  "INTERSECT")
    if up == "UPDATE" and prev == "FOR":
        return False
    if up == "SET" and first == "UPDATE":
        return False
    if up in ("DELETE", "INSERT", "UPDATE") and prev in ("ON", "INSTEAD", "FOR", "AFTER") and first != "SET":
        return False  # a trigger's event (ON INSERT), but after SET XACT_ABORT ON a new statement
    if up == "IF" and prev == "EXISTS":
        return False
    return up in STATEMENT_START


def split_statements(tokens):
    statements = []
    i = 0
    while i < len(tokens):
        if tokens[i].text == ";":
            i += 1
            continue
        end = _statement_end(tokens, i)
        statements.append(tokens[i:end])
        i = end
    return statements


def _first_outside_parens(tokens, start, ends):
    """The index of the first token from `start` outside every parenthesis for which ends(j) holds,
    or len(tokens)."""
    depth = 0
    for j in range(start, len(tokens)):
        text = tokens[j].text
        if text == "(":
            depth += 1
        elif text == ")":
            depth -= 1
        elif depth == 0 and ends(j):
            return j
    return len(tokens)


def _if_condition_end(tokens, i):
    """Where the condition of the IF at tokens[i] ends: at the statement it guards."""
    return _first_outside_parens(
        tokens, i + 1, lambda j: j > i + 1 and (_starts_statement(tokens, j, "IF") or tokens[j].up == "BEGIN"))


def _statement_end(tokens, i):
    first = tokens[i].up
    if first in ("CREATE", "ALTER") and i + 1 < len(tokens):
        # A function or a view takes the rest of the batch.
        words = [t.up for t in tokens[i + 1:i + 4]]
        if "FUNCTION" in words or "VIEW" in words or "PROCEDURE" in words or "PROC" in words:
            return len(tokens)
    if first == "IF":
        j = _if_condition_end(tokens, i)
        return _statement_end(tokens, j) if j < len(tokens) else j
    if first == "GRANT":
        # Its permissions are words that start statements elsewhere (SELECT, UPDATE): it ends after the
        # principals it names.
        to = _first_outside_parens(tokens, i + 1, lambda j: tokens[j].up == "TO")
        return _first_outside_parens(
            tokens, to + 1, lambda j: tokens[j].text == ";" or _starts_statement(tokens, j, first))
    if first == "SET":
        j = i + 1
        while j < len(tokens) and tokens[j].text != ";":
            if j > i + 1 and _starts_statement(tokens, j, "SET"):
                break
            j += 1
        return j
    if first == "INSERT":
        # The INSERT takes one VALUES list or one SELECT (with its UNIONs); a SELECT after it is a
        # statement of its own.
        source = _first_outside_parens(tokens, i + 1, lambda j: tokens[j].up in ("VALUES", "SELECT"))
        return _first_outside_parens(
            tokens, i + 1, lambda j: tokens[j].text == ";" or j != source and _starts_statement(
                tokens, j, first if j < source else None))
    return _first_outside_parens(
        tokens, i + 1, lambda j: tokens[j].text == ";" or _starts_statement(tokens, j, first))


def split_go(script):
    """A script into its batches, split on GO lines."""
    batches, cur = [], []
    for line in script.splitlines():
        if re.fullmatch(r"\s*GO\s*(--.*)?", line, re.I):
            batches.append("\n".join(cur))
            cur = []
        else:
            cur.append(line)
    batches.append("\n".join(cur))
    return [b for b in batches if b.strip()]


# ---------------------------------------------------------------------------------------------
# Column types. A SQL Server type is (name, length).

TEXT_FUNCTIONS = {"PACK_RECEIVE", "PACK_SEND", "UPPER", "LOWER", "LTRIM", "RTRIM", "SUBSTRING", "LEFT", "RIGHT",
                  "REPLACE", "TRIM", "CHAR", "NCHAR", "CONCAT", "STR", "SPACE", "REPLICATE"}


def decl_type(decl):
    """A SQLite declared type into a SQL Server type, or None."""
    if not decl:
        return None
    d = decl.upper()
    m = re.search(r"\((\d+|MAX)", d)
    size = int(m.group(1)) if m and m.group(1) != "MAX" else 8000
    if "NCHAR" in d or "NVARCHAR" in d or "NTEXT" in d:
        return ("nvarchar", min(size, 4000))
    if "CHAR" in d or "TEXT" in d or "CLOB" in d:
        return ("varchar", min(size, 8000))
    if "BIGINT" in d:
        return ("bigint", 8)
    if "INT" in d:
        return ("int", 4)
    if "MONEY" in d:
        return ("money", 8)
    if "DATE" in d or "TIME" in d:
        return ("datetime", 8)
    if "FLOAT" in d or "REAL" in d or "DOUB" in d or "DECIMAL" in d or "NUMERIC" in d:
        return ("float", 8)
    if "BIT" in d:
        return ("bit", 1)
    if "BINARY" in d or "BLOB" in d or "IMAGE" in d:
        return ("varbinary", size)
    return None


def named_type(tokens):
    """CONVERT/CAST target type tokens into a SQL Server type."""
    text = " ".join(t.text for t in tokens)
    return decl_type(text)


def value_type(values):
    best = None
    for v in values:
        if v is None:
            continue
        if isinstance(v, bool):
            t = ("bit", 1)
        elif isinstance(v, int):
            t = ("int", 4) if -2 ** 31 <= v < 2 ** 31 else ("bigint", 8)
        elif isinstance(v, float):
            t = ("float", 8)
        elif isinstance(v, bytes):
            t = ("varbinary", 8000)
        else:
            t = ("varchar", 8000)
        if best is None or best == t:
            best = t
        elif {best[0], t[0]} <= {"int", "bigint"}:
            best = ("bigint", 8)
        elif {best[0], t[0]} <= {"int", "bigint", "float"}:
            best = ("float", 8)
        else:
            best = ("varchar", 8000)
    return best or ("int", 4)


# ---------------------------------------------------------------------------------------------
# Session


CMD_EXECUTE = 0xE0


class Outcome:
    """What one statement gave: a result set, a row count, transaction changes, an error."""

    def __init__(self):
        self.columns = None     # [(name, sqltype)]
        self.rows = None
        self.count = None
        self.cmd = 0
        self.events = []        # ("begin"|"commit"|"rollback", descriptor bytes)
        self.error = None       # SqlError
        self.info = None
        self.trancount = None   # @@TRANCOUNT when the statement ended
        self.nested = None      # EXEC: the outcomes of the statements of the text it ran
        self.proc = None        # EXEC of a procedure: its name
        self.ends_batch = False     # the statements after this one in its batch do not run
        self.ends_request = False   # nor do those of the batches around it (XACT_ABORT)


class Session:
    """One client connection's database state. `role`: the database role of the session's login, whose
    permissions `grants` holds; None for the administrator, who may do anything."""

    descriptor_serial = 0

    def __init__(self, path, spid, grants=None, role=None, principals=None):
        self.conn = apsw.Connection(path)
        self.principals = principals  # tsql_security.Logins of the server, for its logins and users
        self.conn.setbusytimeout(5000)
        register_functions(self.conn)
        self.grants = grants if grants is not None else rights.Grants()
        self.role = role
        self.conn.createscalarfunction(
            "database_principal_id", lambda name: 1 if name and self.grants.has_role(name) else None, 1)
        self.spid = spid
        self.trancount = 0
        self.implicit = False
        self.xact_abort = False
        self.descriptor = bytes(8)
        self.schema_version = None
        self.columns = {}       # table -> {column lower -> (name, sqltype)}
        self.text_names = set()
        self.view_types = {}
        self.params = {}
        cur = self.conn.cursor()
        cur.execute("CREATE TEMP VIEW sys_indexes AS SELECT m.name AS name, (SELECT t.rowid FROM sqlite_master t "
                    "WHERE t.type = 'table' AND t.name = m.tbl_name) AS object_id FROM sqlite_master m "
                    "WHERE m.type = 'index'")
        for kind in ("tables", "views", "objects"):
            where = {"tables": "type = 'table'", "views": "type = 'view'", "objects": "type IN ('table','view')"}
            cur.execute("CREATE TEMP VIEW sys_%s AS SELECT name, rowid AS object_id FROM sqlite_master WHERE %s"
                        % (kind, where[kind]))
        self.check = rights.RoleCheck(self.grants, role, CATALOG) if role is not None else None
        self.conn.authorizer = self.check

    def close(self):
        try:
            self.conn.close(True)
        except Exception:
            pass

    @contextlib.contextmanager
    def _unchecked(self):
        """The server's own statements for one the role may run (a view's change is a drop and a
        create in SQLite). Setting the authorizer expires the prepared statements, so none prepared
        meanwhile runs later unchecked."""
        if self.check is None:
            yield
            return
        self.conn.authorizer = None
        try:
            yield
        finally:
            self.conn.authorizer = self.check

    # -- schema knowledge --------------------------------------------------------------------------

    def _refresh_schema(self):
        version = self.conn.cursor().execute("PRAGMA schema_version").fetchall()[0][0]
        if version == self.schema_version:
            return
        self.schema_version = version
        self.columns = {}
        self.text_names = set()
        self.view_types = {}
        cur = self.conn.cursor()
        objects = cur.execute("SELECT name, type, sql FROM sqlite_master WHERE type IN ('table','view')").fetchall()
        for name, kind, sql in objects:
            if name.startswith("sqlite_"):
                continue
            cols = {}
            try:
                info = self.conn.cursor().execute('PRAGMA table_info("%s")' % name.replace('"', '""')).fetchall()
            except apsw.Error:
                info = []
            for _cid, col, decl, _nn, _dflt, _pk in info:
                cols[col.lower()] = (col, decl_type(decl))
            if kind == "view" and sql:
                try:
                    body = tokenize(sql)
                    sel = next(k for k, t in enumerate(body) if t.up == "AS") + 1
                    for alias, expr in select_items(body[sel:]):
                        if not alias:
                            continue
                        # SQLite's declared type of a computed view column (a subquery, say) is not
                        # SQL Server's: the expression decides, a plain column keeps its own.
                        inferred = self.infer(expr, {}) if len(expr) > 1 else None
                        if inferred or cols.get(alias.lower(), (None, None))[1] is None:
                            cols[alias.lower()] = (alias, inferred or self.infer(expr, {}))
                except (StopIteration, SqlError):
                    pass
            self.columns[name.lower()] = cols
            for key, (_col, typ) in cols.items():
                if typ and typ[0] in ("varchar", "nvarchar"):
                    self.text_names.add(key)

    def column_type(self, name, tables=()):
        name = name.lower()
        for table in list(tables) + list(self.columns):
            cols = self.columns.get(table.lower())
            if cols and name in cols and cols[name][1]:
                return cols[name][1]
        return None

    def infer(self, expr, params, tables=()):
        """The SQL Server type of an expression (T-SQL or translated tokens), or None."""
        while len(expr) >= 2 and expr[0].text == "(" and matching_paren(expr, 0) == len(expr) - 1:
            expr = expr[1:-1]
        if not expr:
            return None
        if expr[0].up == "SELECT":
            items = select_items(expr)
            if items:
                return self.infer(items[0][1], params, tables_of(expr))
            return None
        # dbo.Name(...) -> Name(...)
        while len(expr) > 2 and expr[0].is_name() and expr[1].text == "." and expr[0].name.upper() in ("DBO",
                                                                                                          CATALOG):
            expr = expr[2:]
        if any(t.text == "+" for t in expr) and any(t.kind in ("str", "nstr") for t in expr):
            return ("varchar", 8000)
        head = expr[0]
        fn = head.name.upper() if head.is_name() else None
        if fn and len(expr) > 1 and expr[1].text == "(":
            close = matching_paren(expr, 1)
            args = split_top(expr[2:close])
            if fn in ("GETDATE", "SYSDATETIME", "GETUTCDATE", "TSQL_DATETIME", "DATEADD"):
                return ("datetime", 8)
            if fn in ("COUNT", "LEN", "DATALENGTH", "CHARINDEX", "DATEDIFF", "DATEPART", "ASCII"):
                return ("int", 4)
            if fn == "PACK_RECEIVE":
                return ("varchar", 4000)
            if fn == "PACK_SEND":
                return ("varchar", 8000)
            if fn in ("ISNULL", "IFNULL", "COALESCE"):
                for arg in args:
                    t = self.infer(arg, params, tables)
                    if t:
                        return t
                return None
            if fn in ("CONVERT",):
                return named_type(args[0])
            if fn == "CAST":
                inner = expr[2:close]
                k = max(k for k, t in enumerate(inner) if t.up == "AS")
                return named_type(inner[k + 1:])
            if fn in ("SUM", "MAX", "MIN", "AVG", "ABS", "ROUND"):
                return self.infer(args[0], params, tables) or ("float", 8)
            if fn in TEXT_FUNCTIONS:
                return self.infer(args[0], params, tables) if fn in ("UPPER", "LOWER", "LTRIM", "RTRIM",
                                                                    "TRIM") else ("varchar", 8000)
            return None
        if len(expr) == 1:
            if head.kind == "num":
                return ("int", 4) if re.fullmatch(r"\d+", head.text) else ("float", 8)
            if head.kind == "str":
                return ("varchar", max(1, len(head.text) - 2))
            if head.kind == "nstr":
                return ("nvarchar", max(1, len(head.text) - 3))
            if head.kind == "sysvar":
                return ("nvarchar", 300) if head.text.upper() == "@@VERSION" else ("int", 4)
            if head.kind == "var":
                v = params.get(head.text[1:].lower())
                return value_type([v]) if v is not None else None
            if head.is_name():
                return self.column_type(head.name, tables)
        if len(expr) == 3 and expr[0].is_name() and expr[1].text == "." and expr[2].is_name():
            return self.column_type(expr[2].name, tables)
        if len(expr) == 2 and expr[0].text == "-" and expr[1].kind == "num":
            return self.infer(expr[1:], params, tables)
        return None

    def is_text(self, expr, params):
        t = self.infer(expr, params)
        if t:
            return t[0] in ("varchar", "nvarchar")
        return False

    # -- translation -------------------------------------------------------------------------------

    def translate(self, tokens, params):
        """T-SQL tokens into SQLite text."""
        out = []
        pending_limits = []     # (depth, n)
        depth = 0
        i = 0
        create_table = len(tokens) > 1 and tokens[0].up == "CREATE" and tokens[1].up == "TABLE"
        identity_col = False
        while i < len(tokens):
            t = tokens[i]
            up = t.up
            nxt = tokens[i + 1] if i + 1 < len(tokens) else None
            if t.is_name() and nxt is not None and nxt.text == "." and t.name.upper() in ("DBO", CATALOG) \
                    and i + 2 < len(tokens) and tokens[i + 2].kind in ("ident", "qident", "op"):
                if tokens[i + 2].text != "." or t.name.upper() == CATALOG:
                    i += 2
                    continue
            if t.is_name() and nxt is not None and nxt.text == "." and t.name.upper() == "SYS":
                view = tokens[i + 2].name.lower()
                out.append(self._principals() if view == "database_principals" else '"sys_%s"' % view)
                i += 3
                continue
            if t.text == "(":
                depth += 1
                out.append("(")
                i += 1
                continue
            if t.text == ")":
                while pending_limits and pending_limits[-1][0] == depth:
                    out.append("LIMIT %s" % pending_limits.pop()[1])
                depth -= 1
                out.append(")")
                i += 1
                continue
            if up == "TOP" and i > 0 and tokens[i - 1].up in ("SELECT", "DISTINCT"):
                if nxt is not None and nxt.text == "(":
                    close = matching_paren(tokens, i + 1)
                    n = self.translate(tokens[i + 2:close], params)
                    i = close + 1
                else:
                    n = nxt.text if nxt is not None else "0"
                    i += 2
                if i < len(tokens) and tokens[i].up == "PERCENT":
                    i += 1
                pending_limits.append((depth, n))
                continue
            if t.kind == "nstr":
                out.append(t.text[1:])
            elif t.kind == "qident":
                out.append('"%s"' % t.name.replace('"', '""'))
            elif t.kind == "sysvar":
                out.append(self._sysvar(t.text.upper()))
            elif t.kind == "var":
                out.append(":" + t.text[1:].lower())
            elif up in ("GETDATE", "SYSDATETIME", "CURRENT_TIMESTAMP"):
                out.append("getdate()")
                if nxt is not None and nxt.text == "(":
                    i = matching_paren(tokens, i + 1)
            elif up == "PACK_RECEIVE" and nxt is not None and nxt.text == "(":
                # Its text compares without regard to case, as every text does under the server's
                # collation; SQLite would compare a function's result byte by byte.
                close = matching_paren(tokens, i + 1)
                out.append("(pack_receive(%s) COLLATE NOCASE)" % self.translate(tokens[i + 2:close], params))
                i = close + 1
                continue
            elif up == "ISNULL" and nxt is not None and nxt.text == "(":
                out.append("ifnull")
            elif up in ("CONVERT", "CAST", "TRY_CONVERT", "TRY_CAST") and nxt is not None and nxt.text == "(":
                close = matching_paren(tokens, i + 1)
                inner = tokens[i + 2:close]
                if up.endswith("CONVERT"):
                    args = split_top(inner)
                    typ, value = args[0], args[1]
                else:
                    k = max(k for k, x in enumerate(inner) if x.up == "AS")
                    typ, value = inner[k + 1:], inner[:k]
                out.append(self._cast(named_type(typ), self.translate(value, params)))
                i = close + 1
                continue
            elif up == "OBJECT_ID" and nxt is not None and nxt.text == "(":
                close = matching_paren(tokens, i + 1)
                args = split_top(tokens[i + 2:close])
                out.append(self._object_id(args))
                i = close + 1
                continue
            elif t.text == "+" and self._concatenates(tokens, i, params):
                out.append("||")
            elif create_table and up == "IDENTITY" and nxt is not None and nxt.text == "(":
                i = matching_paren(tokens, i + 1) + 1
                if out and out[-1].upper() in ("INT", "BIGINT", "SMALLINT"):
                    out[-1] = "INTEGER"
                out.append("PRIMARY KEY AUTOINCREMENT")
                identity_col = True
                continue
            elif create_table and identity_col and up == "PRIMARY" and nxt is not None and nxt.up == "KEY":
                i += 2
                continue
            elif create_table and up in ("VARCHAR", "CHAR", "NVARCHAR", "NCHAR", "TEXT", "NTEXT") and depth == 1:
                j = i + 1
                text = t.text
                length = None
                if j < len(tokens) and tokens[j].text == "(":
                    close = matching_paren(tokens, j)
                    length = "".join(x.text for x in tokens[j + 1:close])
                    text += "(" + length + ")"
                    j = close + 1
                out.append(text + " COLLATE NOCASE" + _length_check(tokens[i - 1], length))
                i = j
                continue
            else:
                if create_table and t.text == "," and depth == 1:
                    identity_col = False
                out.append(t.text)
            i += 1
        while pending_limits:
            out.append("LIMIT %s" % pending_limits.pop()[1])
        return _join(out)

    def _principals(self):
        """sys.database_principals (name, type): the roles GRANT knows (R), public and dbo."""
        rows = [("public", "R"), ("dbo", "S")] + [(role, "R") for role in sorted(self.grants.roles)]
        return "(SELECT NULL COLLATE NOCASE AS name, NULL AS type WHERE 0 UNION ALL VALUES %s)" % ", ".join(
            "('%s', '%s')" % (name.replace("'", "''"), kind) for name, kind in rows)

    def _object_id(self, args):
        """OBJECT_ID(N'dbo.name' [, N'type']): U a table, V a view, FN a scalar function. An object the
        login's role holds nothing on is hidden from it (metadata visibility)."""
        name = literal_text(args[0]).split(".")[-1].strip("[]")
        kind = literal_text(args[1]).strip().upper() if len(args) > 1 else None
        if self.role is not None and not self.grants.holds_any(self.role, name):
            return "NULL"
        if kind == "FN" or kind is None and name.lower() in FUNCTIONS:
            return "1" if name.lower() in FUNCTIONS else "NULL"
        types = {"U": "('table')", "V": "('view')", None: "('table','view')"}.get(kind)
        if types is None:
            raise SqlError(50000, "The test server's OBJECT_ID knows the types U, V and FN, not %s." % kind)
        return "(SELECT rowid FROM sqlite_master WHERE type IN %s AND name = '%s' COLLATE NOCASE)" % (
            types, name.replace("'", "''"))

    def _cast(self, typ, value):
        name = typ[0] if typ else None
        if name in ("varchar", "nvarchar"):
            return "CAST(%s AS TEXT)" % value
        if name in ("int", "bigint", "bit"):
            return "CAST(%s AS INTEGER)" % value
        if name in ("float", "money"):
            return "CAST(%s AS REAL)" % value
        if name == "datetime":
            return "tsql_datetime(%s)" % value
        return value

    def _sysvar(self, name):
        if name == "@@TRANCOUNT":
            return str(self.trancount)
        if name == "@@SPID":
            return str(self.spid)
        if name == "@@VERSION":
            return "'Microsoft SQL Server 2019 (RTM) - 15.0.2000.5 (X64) (Pellmark test server on SQLite)'"
        if name in ("@@IDENTITY",):
            return "last_insert_rowid()"
        if name == "@@ROWCOUNT":
            return str(self.conn.changes())
        if name == "@@SERVERNAME":
            return "'PELLMARKTEST'"
        if name == "@@ERROR":
            return "0"
        return "NULL"

    def _operand(self, tokens, i, step):
        """The tokens of the operand next to the operator at i (step -1: left, +1: right)."""
        j = i + step
        if j < 0 or j >= len(tokens):
            return []
        if step < 0:
            if tokens[j].text == ")":
                depth = 0
                k = j
                while k >= 0:
                    if tokens[k].text == ")":
                        depth += 1
                    elif tokens[k].text == "(":
                        depth -= 1
                        if depth == 0:
                            break
                    k -= 1
                start = k
                if k > 0 and tokens[k - 1].is_name():
                    start = k - 1
                    while start >= 2 and tokens[start - 1].text == "." and tokens[start - 2].is_name():
                        start -= 2
                return tokens[start:j + 1]
            start = j
            while start >= 2 and tokens[start - 1].text == "." and tokens[start - 2].is_name():
                start -= 2
            return tokens[start:j + 1]
        end = j
        while end + 2 < len(tokens) and tokens[end + 1].text == "." and tokens[end + 2].is_name():
            end += 2
        if end + 1 < len(tokens) and tokens[end + 1].text == "(":
            end = matching_paren(tokens, end + 1)
        elif tokens[j].text == "(":
            end = matching_paren(tokens, j)
        return tokens[j:end + 1]

    def _concatenates(self, tokens, i, params):
        if i == 0 or tokens[i - 1].kind == "op" and tokens[i - 1].text not in (")",):
            return False  # unary plus
        return self.is_text(self._operand(tokens, i, -1), params) or \
            self.is_text(self._operand(tokens, i, +1), params)

    # -- running -----------------------------------------------------------------------------------

    def run_batch(self, text, params=None):
        """Runs a batch; yields one Outcome per statement. params: {name lower without @: value}."""
        params = params or {}
        try:
            statements = split_statements(tokenize(text))
            for statement in statements[1:]:
                alone = _must_stand_alone(statement)
                if alone:
                    raise SqlError(111, "'%s' must be the first statement in a query batch." % alone, severity=15,
                                   abort_batch=True)
            tsql_compile.compile_batch(self, statements, params)
        except SqlError as error:
            # A batch that does not compile runs none of its statements.
            o = Outcome()
            o.error = error
            o.ends_batch = True
            o.trancount = self.trancount
            yield o
            return
        for statement in statements:
            o = self.run_statement(statement, params)
            yield o
            if o.ends_batch:
                return

    def run_module(self, text, params=None):
        """Runs the text of sp_executesql or of EXEC as a batch of its own. As on SQL Server, a SET
        option it changes holds for the rest of the text and is restored when the text ends."""
        options = (self.xact_abort, self.implicit)
        try:
            yield from self.run_batch(text, params)
        finally:
            self.xact_abort, self.implicit = options

    def _begin(self, o):
        if self.trancount == 0:
            self.conn.cursor().execute("BEGIN")
            Session.descriptor_serial += 1
            self.descriptor = Session.descriptor_serial.to_bytes(8, "little")
            o.events.append(("begin", self.descriptor))
        self.trancount += 1

    def commit(self, o):
        if self.trancount == 0:
            raise SqlError(3902, "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.")
        if self.trancount == 1:
            try:
                self.conn.cursor().execute("COMMIT")
            except apsw.BusyError:
                raise SqlError(1205, "Transaction (Process ID %d) was deadlocked on lock resources with "
                               "another process and has been chosen as the deadlock victim. Rerun the "
                               "transaction." % self.spid, severity=13, state=51)
            o.events.append(("commit", self.descriptor))
        self.trancount -= 1

    def rollback(self, o):
        if self.trancount == 0:
            raise SqlError(3903, "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.")
        if not self.conn.getautocommit():
            self.conn.cursor().execute("ROLLBACK")
        self.trancount = 0
        o.events.append(("rollback", self.descriptor))

    def begin(self, o):
        self._begin(o)

    def run_statement(self, tokens, params):
        o = Outcome()
        if self.check:
            self.check.refusal = None
        try:
            self._run(tokens, params, o)
        except SqlError as error:
            o.error = error
        except apsw.Error as error:
            o.error = self.map_error(error, tokens, params)
        except ValueError as error:
            o.error = SqlError(241, str(error))
        if self.trancount and self.conn.getautocommit():
            # SQLite ended the transaction itself (an error that rolls back).
            self.trancount = 0
            o.events.append(("rollback", self.descriptor))
        if o.error is not None:
            # Syntax errors (severity 15) are compile errors, which XACT_ABORT leaves alone.
            if self.xact_abort and o.error.severity != 15:
                o.ends_request = True
                if self.trancount:
                    self.rollback(o)
            o.ends_batch = o.ends_batch or o.ends_request or o.error.abort_batch
        o.trancount = self.trancount
        return o

    def _run(self, tokens, params, o):
        first = tokens[0].up
        second = tokens[1].up if len(tokens) > 1 else None
        if first == "SET":
            if second == "IMPLICIT_TRANSACTIONS" and len(tokens) > 2:
                self.implicit = tokens[2].up == "ON"
            elif second == "XACT_ABORT" and len(tokens) > 2:
                self.xact_abort = tokens[2].up == "ON"
            elif len(tokens) > 1 and tokens[1].kind == "var":
                raise SqlError(137, "Must declare the scalar variable \"%s\"." % tokens[1].text, severity=15)
            return
        if first in ("USE",):
            if tokens[1].name.upper() != CATALOG:
                raise SqlError(911, "Database '%s' does not exist. Make sure that the name is entered "
                               "correctly." % tokens[1].name)
            return
        if first in ("PRINT", "DECLARE"):
            return
        if first == "BEGIN" and second in ("TRAN", "TRANSACTION"):
            self.begin(o)
            return
        if first == "COMMIT":
            self.commit(o)
            return
        if first == "ROLLBACK":
            self.rollback(o)
            return
        if first == "IF":
            self._run_if(tokens, params, o)
            return
        if security.handles(tokens):
            security.run(self, tokens)
            return
        if self.role is not None:
            self._check_role_statement(tokens)
        if first == "GRANT":
            self._grant(tokens)
            return
        if first == "CREATE" and second == "ROLE":
            if self.grants.has_role(tokens[2].name):
                raise SqlError(15023, "User, group, or role '%s' already exists in the current database."
                               % tokens[2].name)
            self.grants.create_role(tokens[2].name)
            return
        if first in ("CREATE", "ALTER") and any(t.up == "FUNCTION" for t in tokens[1:4]):
            self._define_function(first, tokens)
            return
        if first in ("CREATE", "ALTER", "DROP") and any(t.up == "VIEW" for t in tokens[1:3]):
            self._run_view(tokens, params, o)
            return
        if first == "EXEC" or first == "EXECUTE":
            self._run_exec(tokens, params, o)
            return
        if first == "SELECT" and not any(t.up == "FROM" for t in tokens):
            pass  # does not open an implicit transaction
        elif self.implicit and self.trancount == 0 and first in ("SELECT", "INSERT", "UPDATE", "DELETE",
                                                                 "CREATE", "ALTER", "DROP", "TRUNCATE"):
            self._begin(o)
        self._execute(tokens, params, o)

    @staticmethod
    def _define_function(verb, tokens):
        k = next(k for k, t in enumerate(tokens) if t.up == "FUNCTION")
        name = tokens[k + 1 + _name_end(tokens[k + 1:])].name
        if name.lower() not in rights.DBO_FUNCTIONS:
            raise SqlError(50000, "The test server keeps no function %s: it runs dbo.%s alone." % (
                name, " and dbo.".join(rights.DBO_FUNCTIONS.values())), abort_batch=True)
        try:
            function = functions.compile_function(tokens)
        except functions.Unsupported as error:
            raise SqlError(50000, "The test server cannot run dbo.%s: it does not know %s." % (name, error),
                           abort_batch=True)
        if verb == "CREATE" and name.lower() in FUNCTIONS:
            raise SqlError(2714, "There is already an object named '%s' in the database." % name)
        if verb == "ALTER" and name.lower() not in FUNCTIONS:
            raise SqlError(208, "Invalid object name 'dbo.%s'." % name)
        FUNCTIONS[name.lower()] = function

    def _check_role_statement(self, tokens):
        """What a role's login may not run, whatever it holds: new objects; and the change of an object
        it holds no ALTER on. GRANT and CREATE ROLE are refused where they are run."""
        kind = next((t.up for t in tokens[1:4] if t.up in ("VIEW", "TABLE", "FUNCTION", "PROCEDURE")), None)
        first = tokens[0].up
        if kind is None or first not in ("CREATE", "ALTER", "DROP"):
            return
        if first == "CREATE":
            raise SqlError(*rights.create_denied(kind, CATALOG))
        k = next(k for k, t in enumerate(tokens) if t.up == kind)
        name = tokens[k + 1 + _name_end(tokens[k + 1:])].name
        if first == "ALTER" and kind == "VIEW" and not self._object_columns(name):
            return  # the view's name is looked up first: 208, as for any login
        if first == "DROP" or not self.grants.allows(self.role, "ALTER", name):
            raise SqlError(*rights.cannot(first, kind, name))

    def _grant(self, tokens):
        """GRANT permission [(column, ...)] [, ...] ON [dbo.]object [(column, ...)] TO role [, ...]"""
        on = next((k for k, t in enumerate(tokens) if t.up == "ON"), None)
        to = next((k for k, t in enumerate(tokens) if t.up == "TO"), None)
        if on is None or to is None or to < on + 2:
            raise SqlError(102, "Incorrect syntax near 'GRANT'.", severity=15, abort_batch=True)
        target = tokens[on + 1:to]
        object_columns = []
        if target[-1].text == ")":
            opening = next(k for k, t in enumerate(target) if t.text == "(")
            object_columns = _column_names(target[opening + 1:-1])
            target = target[:opening]
        name = target[_name_end(target)].name
        if self.role is not None:
            raise SqlError(*rights.no_such_principal("object", name))
        known = {c.lower() for c in self._object_columns(name)}
        if not known and name.lower() not in rights.DBO_FUNCTIONS:
            raise SqlError(*rights.no_such_principal("object", name))
        permissions = []
        for part in split_top(tokens[1:on]):
            permission = part[0].up if part else None
            columns = _column_names(part[2:-1]) if len(part) > 1 and part[1].text == "(" else []
            columns = columns or object_columns
            if permission not in rights.OBJECT_PERMISSIONS or len(part) not in (1, len(columns) * 2 + 2) or \
                    columns and permission not in rights.COLUMN_PERMISSIONS:
                raise SqlError(102, "Incorrect syntax near '%s'." % (part[0].text if part else ","), severity=15,
                               abort_batch=True)
            unknown = [c for c in columns if c.lower() not in known]
            if unknown:
                raise SqlError(207, "Invalid column name '%s'." % unknown[0])
            permissions.append((permission, columns))
        principals = split_top(tokens[to + 1:])
        for principal in principals:
            if len(principal) != 1 or not self.grants.has_role(principal[0].name):
                raise SqlError(*rights.no_such_principal("user", " ".join(t.text for t in principal)))
        for principal in principals:
            for permission, columns in permissions:
                self.grants.grant(principal[0].name, permission, name, columns)

    def _object_columns(self, name):
        """The columns of a table or view; none when there is no such object."""
        exists = self.conn.cursor().execute("SELECT name FROM sqlite_master WHERE type IN ('table','view') AND "
                                            "name = ? COLLATE NOCASE", (name,)).fetchall()
        if not exists:
            return []
        info = self.conn.cursor().execute('PRAGMA table_info("%s")' % exists[0][0].replace('"', '""'))
        return [row[1] for row in info.fetchall()]

    def _run_if(self, tokens, params, o):
        j = _if_condition_end(tokens, 0)
        condition = tokens[1:j]
        body = tokens[j:]
        sql = "SELECT CASE WHEN %s THEN 1 ELSE 0 END" % self.translate(condition, params)
        self._refresh_schema()
        value = self.conn.cursor().execute(sql, self._bindings(sql, params)).fetchall()[0][0]
        if value and body:
            inner = self.run_statement(body, params)
            o.__dict__.update(inner.__dict__)
            if inner.error:
                raise inner.error

    def _run_exec(self, tokens, params, o):
        """EXEC (N'text') and EXEC sp_executesql N'text' [, N'@a int, ...', value, @b = value]: the text runs
        as a batch of its own, which sees only the parameters given to it; its statements' outcomes go in
        o.nested."""
        if len(tokens) < 2:
            raise SqlError(102, "Incorrect syntax near '%s'." % tokens[0].text, severity=15, abort_batch=True)
        if tokens[1].text == "(":
            close = matching_paren(tokens, 1)
            if close != len(tokens) - 1:
                raise SqlError(102, "Incorrect syntax near '%s'." % tokens[close + 1].text, severity=15,
                               abort_batch=True)
            text = literal_text(tokens[2:close])
            bound = {}
        else:
            end = 2  # the procedure's name: dbo.name, master..name
            while end < len(tokens) and "." in (tokens[end].text, tokens[end - 1].text):
                end += 1
            if tokens[end - 1].name.lower() != "sp_executesql":
                name = "".join(t.text for t in tokens[1:end])
                raise SqlError(2812, "Could not find stored procedure '%s'." % name, abort_batch=True)
            args = split_top(tokens[end:])
            statement = args[0]
            if len(statement) > 2 and statement[0].kind == "var" and statement[1].text == "=":
                statement = statement[2:]
            if len(statement) == 1 and statement[0].kind == "str":
                raise SqlError(214, "Procedure expects parameter '@statement' of type 'ntext/nchar/nvarchar'.",
                               state=2)
            text = literal_text(statement)
            names = re.findall(r"@(\w+)", literal_text(args[1])) if len(args) > 1 else []
            bound = {}
            for k, arg in enumerate(args[2:]):
                if len(arg) > 2 and arg[0].kind == "var" and arg[1].text == "=":
                    name, arg = arg[0].text[1:], arg[2:]
                elif k < len(names):
                    name = names[k]
                else:
                    raise SqlError(8144, "Procedure or function sp_executesql has too many arguments specified.",
                                   state=2)
                bound[name.lower()] = self._literal_value(arg, params)
            o.proc = "sp_executesql"
        o.cmd = CMD_EXECUTE
        o.nested = list(self.run_module(text, bound))
        if o.nested and o.nested[-1].ends_request:
            # XACT_ABORT ended the text, and with it the request that ran it.
            o.ends_request = o.ends_batch = True

    @staticmethod
    def _literal_value(tokens, params):
        """A value passed to a procedure: a literal, NULL or a variable."""
        sign = 1
        if len(tokens) == 2 and tokens[0].text in ("-", "+") and tokens[1].kind == "num":
            sign = -1 if tokens[0].text == "-" else 1
            tokens = tokens[1:]
        if len(tokens) == 1:
            t = tokens[0]
            if t.kind in ("str", "nstr"):
                return literal_text(tokens)
            if t.up == "NULL":
                return None
            if t.kind == "num" and not t.text.lower().startswith("0x"):
                return sign * (int(t.text) if t.text.isdigit() else float(t.text))
            if t.kind == "var":
                if t.text[1:].lower() not in params:
                    raise SqlError(137, "Must declare the scalar variable \"%s\"." % t.text, severity=15, state=2)
                return params[t.text[1:].lower()]
        raise SqlError(102, "Incorrect syntax near '%s'." % (tokens[0].text if tokens else ","), severity=15,
                       abort_batch=True)

    def _run_view(self, tokens, params, o):
        verb = tokens[0].up
        k = next(k for k, t in enumerate(tokens) if t.up == "VIEW")
        name_tokens = tokens[k + 1:]
        n = _name_end(name_tokens)
        name = name_tokens[n].name
        exists = self.conn.cursor().execute(
            "SELECT count(*) FROM sqlite_master WHERE type='view' AND name=? COLLATE NOCASE", (name,)).fetchall()[0][0]
        if verb == "DROP":
            if not exists:
                raise SqlError(3701, "Cannot drop the view '%s', because it does not exist or you do not have "
                               "permission." % name, severity=11, state=5)
            self._maybe_implicit(o)
            self.conn.cursor().execute('DROP VIEW "%s"' % name)
            self.grants.forget(name)
            return
        body = name_tokens[n + 1:]
        if not body or body[0].up != "AS":
            raise SqlError(102, "Incorrect syntax near '%s'." % (body[0].text if body else name), abort_batch=True)
        if verb == "CREATE" and tokens[1].up == "OR":
            verb = "ALTER" if exists else "CREATE"
        if verb == "CREATE" and exists:
            raise SqlError(2714, "There is already an object named '%s' in the database." % name)
        if verb == "ALTER" and not exists:
            raise SqlError(208, "Invalid object name '%s'." % name)
        self._refresh_schema()
        select = self.translate(body[1:], params)
        self._maybe_implicit(o)
        with self._unchecked():
            cur = self.conn.cursor()
            cur.execute("SAVEPOINT view_change")
            try:
                if exists:
                    cur.execute('DROP VIEW "%s"' % name)
                cur.execute('CREATE VIEW "%s" AS %s' % (name, select))
                # Names must resolve now, as SQL Server checks them when the view is made.
                cur.execute('SELECT * FROM "%s" LIMIT 0' % name).fetchall()
            except apsw.Error:
                cur.execute("ROLLBACK TO view_change")
                cur.execute("RELEASE view_change")
                raise
            cur.execute("RELEASE view_change")

    def _maybe_implicit(self, o):
        if self.implicit and self.trancount == 0:
            self._begin(o)

    def _bindings(self, sql, params):
        # Named parameters outside quoted texts: '09:30' holds no parameter.
        unquoted = re.sub(r"'(?:[^']|'')*'|\"(?:[^\"]|\"\")*\"", "''", sql)
        names = set(re.findall(r":(\w+)", unquoted))
        missing = [n for n in names if n not in params]
        if missing:
            raise SqlError(137, "Must declare the scalar variable \"@%s\"." % missing[0], severity=15, state=2)
        return {n: to_sqlite(params[n]) for n in names}

    def _execute(self, tokens, params, o):
        self._refresh_schema()
        sql = self.translate(self._ties_broken(tokens), params)
        first = tokens[0].up
        cur = self.conn.cursor()
        before = self.conn.totalchanges()
        bindings = self._bindings(sql, params)
        cur.execute(sql, bindings)
        try:
            description = cur.getdescription()
        except apsw.ExecutionCompleteError:
            description = None
        if description is None and first in ("SELECT", "WITH"):
            # No rows: SQLite has finished the statement and says nothing of its columns. Asking again
            # through an outer join to one row gives them, with their declared types.
            cur = self.conn.cursor()
            cur.execute("SELECT q.* FROM (SELECT 1) AS one_row LEFT JOIN (%s) AS q ON 1" % sql, bindings)
            description = cur.getdescription()
            cur.fetchall()
            rows = []
        elif description:
            rows = cur.fetchall()
            if first in ("SELECT", "WITH") and not tsql_order.has_top_level_order_by(tokens):
                # SQL Server promises no order without ORDER BY; SQLite's would be the insertion order,
                # on which a client could come to rely unawares.
                rows.reverse()
        if description:
            o.columns = self.result_columns(tokens, description, rows, params)
            o.rows = rows
            o.count = len(rows)
            o.cmd = 0xC1
            return
        if first in ("INSERT", "UPDATE", "DELETE"):
            o.count = self.conn.totalchanges() - before
            o.cmd = {"INSERT": 0xC3, "UPDATE": 0xC5, "DELETE": 0xC4}[first]
        if first in ("CREATE", "ALTER", "DROP"):
            self.schema_version = None

    def _ties_broken(self, tokens):
        """The SELECT with rows that its ORDER BY leaves equal in the reverse of their stored order."""
        breaker = tsql_order.tie_breaker(tokens)
        if breaker is None or breaker[1].lower() not in self.columns or self.conn.cursor().execute(
                "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE",
                (breaker[1],)).fetchall()[0][0] == 0:
            return tokens
        return tokens + [Tok("op", ",", -1), Tok("qident", '"%s"' % breaker[0].replace('"', '""'), -1),
                         Tok("op", ".", -1), Tok("ident", "rowid", -1), Tok("ident", "DESC", -1)]

    def result_columns(self, tokens, description, rows, params):
        items = []
        k = next((k for k, t in enumerate(tokens) if t.up == "SELECT"), None)
        if k is not None:
            items = select_items(tokens[k:])
        tables = tables_of(tokens)
        stars = sum(1 for _a, e in items if e and e[-1].text == "*")
        expansion = len(description) - (len(items) - stars) if stars == 1 else None
        by_position = []
        for alias, expr in items:
            if expr and expr[-1].text == "*":
                if expansion is None:
                    by_position = None
                    break
                by_position.extend([None] * expansion)
            else:
                by_position.append(expr)
        if by_position is not None and len(by_position) != len(description):
            by_position = None
        columns = []
        for index, (name, decl) in enumerate(description):
            typ = decl_type(decl)
            if by_position and by_position[index] is not None:
                alias = next((a for a, e in items if e is by_position[index]), None)
                expr = by_position[index]
                plain = len(expr) == 1 and expr[0].is_name() or \
                    len(expr) == 3 and expr[1].text == "." and expr[2].is_name()
                if alias is None and not plain:
                    name = ""  # SQL Server leaves an expression without alias unnamed
            if typ is None and by_position:
                expr = by_position[index]
                if expr:
                    typ = self.infer(expr, params, tables)
            if typ is None:
                from_star = by_position is None or by_position[index] is None
                typ = self.column_type(name, tables) if decl is None and from_star else None
            values = [r[index] for r in rows]
            if typ is None:
                typ = value_type(values)
            if typ[0] in ("varchar", "nvarchar"):
                longest = max((len(str(v)) for v in values if v is not None), default=0)
                if longest > typ[1]:
                    typ = (typ[0], 8000 if typ[0] == "varchar" else 4000)
            columns.append((name, typ))
        return columns

    def map_error(self, error, tokens, params):
        if self.check and self.check.refusal:
            # A refused function is SQLite's plain error, a refused table its AuthError.
            return SqlError(*self.check.refusal)
        text = str(error).split(":", 1)[1].strip() if ":" in str(error) else str(error)
        if isinstance(error, apsw.ConstraintError) and "CHECK constraint failed: " + LENGTH_CHECK in text:
            return _truncation(text, tokens, params)
        if isinstance(error, apsw.ConstraintError):
            m = re.search(r"UNIQUE constraint failed: (\w+)\.(\w+)", text)
            if m:
                table, column = m.group(1), m.group(2)
                primary = any(row[1].lower() == column.lower() and row[5]
                              for row in self.conn.cursor().execute('PRAGMA table_info("%s")' % table))
                digest = hashlib.md5((table + column).encode()).hexdigest().upper()[:16]
                constraint = "%s__%s__%s" % ("PK" if primary else "UQ", table[:8], digest)
                value = duplicate_value(tokens, column, params)
                return SqlError(2627, "Violation of %s constraint '%s'. Cannot insert duplicate key in object "
                                "'dbo.%s'. The duplicate key value is (%s)." % (
                                    "PRIMARY KEY" if primary else "UNIQUE KEY", constraint, table, value),
                                severity=14)
            m = re.search(r"NOT NULL constraint failed: (\w+)\.(\w+)", text)
            if m:
                verb = tokens[0].up if tokens[0].up in ("INSERT", "UPDATE") else "INSERT"
                return SqlError(515, "Cannot insert the value NULL into column '%s', table '%s.dbo.%s'; column "
                                "does not allow nulls. %s fails." % (m.group(2), CATALOG, m.group(1), verb),
                                state=2)
            return SqlError(547, "The statement conflicted with a constraint. %s" % text)
        m = re.search(r"no such (?:table|view): (?:\w+\.)?(\w+)", text)
        if m:
            return SqlError(208, "Invalid object name '%s'." % m.group(1), abort_batch=True)
        m = re.search(r"no such column: ([\w.\"]+)", text)
        if m:
            return SqlError(207, "Invalid column name '%s'." % m.group(1).split(".")[-1].strip('"'),
                            abort_batch=True)
        m = re.search(r"no such function: (\w+)", text)
        if m:
            return SqlError(195, "'%s' is not a recognized built-in function name." % m.group(1),
                            severity=15, abort_batch=True)
        m = re.search(r"near \"(.*?)\": syntax error", text)
        if m:
            return SqlError(102, "Incorrect syntax near '%s'." % m.group(1), severity=15, abort_batch=True)
        if "incomplete input" in text:
            return SqlError(102, "Incorrect syntax near '%s'." % tokens[-1].text, severity=15, abort_batch=True)
        m = re.search(r"(?:table|view|index) \"?(\w+)\"? already exists", text)
        if m:
            return SqlError(2714, "There is already an object named '%s' in the database." % m.group(1))
        if isinstance(error, (apsw.BusyError, apsw.LockedError)):
            return SqlError(1222, "Lock request time out period exceeded.", state=51)
        return SqlError(50000, "SQLite: %s" % text)


LENGTH_CHECK = "declared_length__"


def _length_check(column, length):
    """SQLite keeps a text of any length; SQL Server refuses one longer than its column's type."""
    if not column.is_name() or not length or not length.isdigit():
        return ""
    check = "length(rtrim(\"%s\", ' ')) <= %s" % (column.name.replace('"', '""'), length)
    return ' CONSTRAINT "%s%s__%s" CHECK (%s)' % (LENGTH_CHECK, column.name, length, check)


def _truncation(text, tokens, params):
    m = re.search(LENGTH_CHECK + r"(\w+)__(\d+)", text)
    column, length = m.group(1), int(m.group(2))
    tables = tables_of(tokens)
    value = duplicate_value(tokens, column, params)
    cut = value[:length] if value != "?" else ""
    return SqlError(2628, "String or binary data would be truncated in table '%s.dbo.%s', column '%s'. Truncated "
                    "value: '%s'." % (CATALOG, tables[0] if tables else "?", column, cut))


def literal_text(tokens):
    """The value of a text literal, or of literals joined with +."""
    parts = split_top(tokens, "+")
    if not tokens or any(len(p) != 1 or p[0].kind not in ("str", "nstr") for p in parts):
        raise SqlError(102, "Incorrect syntax near '%s'." % (tokens[0].text if tokens else ")"), severity=15,
                       abort_batch=True)
    return "".join(p[0].text[p[0].text.index("'") + 1:-1].replace("''", "'") for p in parts)


def _name_end(tokens):
    """The index of the object's own name in tokens that start with a name like dbo.Name."""
    n = 0
    while n + 2 < len(tokens) and tokens[n + 1].text == ".":
        n += 2
    return n


def _column_names(tokens):
    return [part[0].name for part in split_top(tokens) if len(part) == 1 and part[0].is_name()]


def _must_stand_alone(statement):
    """'CREATE VIEW' and the like for a statement SQL Server runs only as the first of its batch."""
    words = [t.up for t in statement[:4]]
    if words[0] not in ("CREATE", "ALTER"):
        return None
    for kind in ("VIEW", "FUNCTION", "PROCEDURE", "PROC", "TRIGGER"):
        if kind in words[1:]:
            return "%s %s" % ("ALTER" if words[0] == "ALTER" else "CREATE", "PROCEDURE" if kind == "PROC" else kind)
    return None


def _join(parts):
    out = ""
    for p in parts:
        if out and not (p in (")", ",", ".", ";") or out.endswith(("(", ".")) or (p == "(" and out[-1:].isalnum())):
            out += " "
        out += p
    return out


def to_sqlite(value):
    if isinstance(value, (datetime.datetime, datetime.date, datetime.time)):
        return datetime_text(value)
    if isinstance(value, decimal.Decimal):
        return float(value)
    if isinstance(value, bool):
        return int(value)
    return value


def select_items(tokens):
    """[(alias or None, expression tokens)] of a SELECT's list; tokens start at SELECT."""
    i = 1
    while i < len(tokens) and tokens[i].up in ("DISTINCT", "ALL", "TOP"):
        if tokens[i].up == "TOP":
            i += 1
            if i < len(tokens) and tokens[i].text == "(":
                i = matching_paren(tokens, i)
        i += 1
    depth = 0
    j = i
    while j < len(tokens):
        t = tokens[j]
        if t.text == "(":
            depth += 1
        elif t.text == ")":
            depth -= 1
            if depth < 0:
                break
        elif depth == 0 and t.up in ("FROM", "WHERE", "GROUP", "ORDER", "UNION", "HAVING", "INTO"):
            break
        j += 1
    items = []
    for part in split_top(tokens[i:j]):
        if not part:
            continue
        alias = None
        if len(part) >= 3 and part[-2].up == "AS" and part[-1].kind in ("ident", "qident", "str"):
            alias = part[-1].name.strip("'")
            part = part[:-2]
        elif len(part) >= 2 and part[-1].is_name() and (part[-2].text == ")" or part[-2].kind in (
                "ident", "qident", "str", "num", "nstr")) and part[-2].text != ".":
            alias = part[-1].name
            part = part[:-1]
        elif len(part) >= 3 and part[1].text == "=" and part[0].is_name():
            alias = part[0].name
            part = part[2:]
        items.append((alias, part))
    return items


def tables_of(tokens):
    names = []
    for k, t in enumerate(tokens):
        if t.up in ("FROM", "JOIN", "UPDATE", "INTO") and k + 1 < len(tokens):
            j = k + 1
            while j + 2 < len(tokens) and tokens[j + 1].text == ".":
                j += 2
            if tokens[j].is_name():
                names.append(tokens[j].name)
    return names


def duplicate_value(tokens, column, params):
    def value_of(expr):
        if len(expr) == 1:
            t = expr[0]
            if t.kind == "var":
                return str(to_sqlite(params.get(t.text[1:].lower())))
            if t.kind in ("str", "nstr"):
                return t.text[t.text.index("'") + 1:-1].replace("''", "'")
            return t.text
        return "?"
    first = tokens[0].up
    if first == "INSERT":
        opens = [k for k, t in enumerate(tokens) if t.text == "("]
        if len(opens) >= 2:
            c1 = matching_paren(tokens, opens[0])
            cols = [p[-1].name.lower() for p in split_top(tokens[opens[0] + 1:c1]) if p]
            v0 = next(k for k in opens if k > c1)
            vals = split_top(tokens[v0 + 1:matching_paren(tokens, v0)])
            if column.lower() in cols and len(vals) == len(cols):
                return value_of(vals[cols.index(column.lower())])
    if first == "UPDATE":
        for k, t in enumerate(tokens):
            if t.is_name() and t.name.lower() == column.lower() and k + 1 < len(tokens) and tokens[k + 1].text == "=":
                end = k + 2
                depth = 0
                while end < len(tokens) and not (depth == 0 and (tokens[end].text == "," or tokens[end].up == "WHERE")):
                    depth += tokens[end].text == "("
                    depth -= tokens[end].text == ")"
                    end += 1
                return value_of(tokens[k + 2:end])
    return "?"
