"""The built-in functions that the test server's T-SQL functions may call (tsql_functions): ISNULL,
DATALENGTH, SUBSTRING, ASCII and CONVERT, each checked for the types of its arguments when a body is
compiled."""

from tsql_values import INT, NULL, SIZED, FunctionError, convert, data_of


class Unsupported(Exception):
    """A function body that uses T-SQL this interpreter does not know."""


CONVERSIONS = {("int", "int"), ("int", "varbinary"), ("int", "varchar"), ("varchar", "varchar"),
               ("varchar", "nvarchar"), ("varchar", "varbinary"), ("varchar", "int"), ("nvarchar", "nvarchar"),
               ("nvarchar", "varchar"), ("nvarchar", "int"), ("varbinary", "varbinary"), ("varbinary", "varchar")}
# The conversions SQL Server makes without CONVERT (an assignment, a RETURN, ISNULL's second value).
IMPLICIT = {("varchar", "varchar"), ("nvarchar", "nvarchar"), ("varbinary", "varbinary"), ("int", "int"),
            ("varchar", "nvarchar"), ("nvarchar", "varchar"), ("varchar", "int"), ("nvarchar", "int")}


def check_implicit(target, source, what):
    if source != NULL and (target[0], source[0]) not in IMPLICIT:
        raise Unsupported("%s of a %s value into %s" % (what, source[0], target[0]))


def int_only(typ, what):
    if typ not in (INT, NULL):
        raise Unsupported("%s on a %s value" % (what, typ[0]))


class BuiltinCalls:
    """The calls, as methods of the compiler (tsql_functions._Compiler), which reads their arguments."""

    def arguments(self, count):
        args = [self.expression()]
        while self.skip(","):
            args.append(self.expression())
        if len(args) not in count:
            raise Unsupported("%d arguments" % len(args))
        return args

    def isnull(self):
        (atype, a), (btype, b) = self.arguments((2,))
        check_implicit(atype, btype, "ISNULL")

        def run(env):
            value = a(env)
            return value if value is not None else convert(atype, btype, b(env)) if btype != NULL else None
        return atype, run

    def datalength(self):
        ((typ, value),) = self.arguments((1,))

        def run(env):
            data = value(env)
            return None if data is None else len(data_of(typ, data))
        return INT, run

    def substring(self):
        (typ, value), (stype, start), (ltype, length) = self.arguments((3,))
        if typ[0] not in SIZED:
            raise Unsupported("SUBSTRING of a %s value" % typ[0])
        int_only(stype, "SUBSTRING")
        int_only(ltype, "SUBSTRING")

        def run(env):
            v, s, n = value(env), start(env), length(env)
            if v is None or s is None or n is None:
                return None
            if n < 0:
                raise FunctionError(537, "Invalid length parameter passed to the LEFT or SUBSTRING function.")
            # Positions count from 1; those before the first are counted but give nothing.
            return v[max(s, 1) - 1:max(s + n - 1, 0)]
        return typ, run

    def ascii(self):
        ((typ, value),) = self.arguments((1,))
        if typ[0] != "varchar":
            raise Unsupported("ASCII of a %s value" % typ[0])

        def run(env):
            text = value(env)
            return text[0] if text else None
        return INT, run

    def convert(self):
        target = self.type() if self.word(1) == "(" else self._plain_type()
        self.take(",")
        source, value = self.expression()
        style = 0
        if self.skip(","):
            t = self.take()
            style = int(t.text) if t.kind == "num" and t.text in ("0", "2") else None
            if style is None or style == 2 and {target[0], source[0]} != {"varchar", "varbinary"}:
                raise Unsupported("CONVERT style %s from %s to %s" % (t.text, source[0], target[0]))
        if source != NULL and (target[0], source[0]) not in CONVERSIONS:
            raise Unsupported("CONVERT from %s to %s" % (source[0], target[0]))
        return target, lambda env: convert(target, source, value(env), style)

    def _plain_type(self):
        t = self.take()
        if t.text.upper() != "INT":
            raise Unsupported("the type %s without a length" % t.text.upper())
        return INT
