"""The scalar functions of the schema script, run by the test server from their own T-SQL text.

CREATE FUNCTION and ALTER FUNCTION give their body to compile_function, which knows exactly the T-SQL
that dbo.Pack_Send and dbo.Pack_Receive use and refuses anything else (Unsupported), so the server
runs what the script says and a script it cannot run stops it at start. The statements: DECLARE (with
or without a first value), SET, IF ... ELSE, WHILE, BEGIN ... END, RETURN. The expressions: integers,
texts, N-texts, NULL, variables; + - * / % ^; = <> != < > <= >=, BETWEEN, IS [NOT] NULL, NOT, AND, OR;
ISNULL, DATALENGTH, SUBSTRING, ASCII and CONVERT between INT, VARCHAR, NVARCHAR and VARBINARY (styles 0
and 2). Types are checked when the body is compiled; values follow SQL Server 2012's documented rules:
varchar is the bytes of the database's code page, Windows-1252 here."""

import functools

from tsql_builtins import BuiltinCalls, Unsupported, check_implicit, int_only  # noqa: F401
from tsql_values import (INT, NULL, SIZED, FunctionError, convert, from_python, overflow_checked,  # noqa: F401
                         to_python, to_varchar)


class _Return(Exception):
    def __init__(self, value):
        super().__init__()
        self.value = value


class Function:
    """A compiled scalar function: call it with Python values, get a Python value."""

    def __init__(self, name, params, returns, body):
        self.name = name
        self.params = params      # [(variable, type)]
        self.returns = returns
        self.body = body
        # The same arguments give the same answer (no function here reads a table or the clock), so a
        # list that unpacks the same texts again costs the interpreter once.
        self.answers = functools.lru_cache(maxsize=65536)(self._run)

    def __call__(self, *args):
        if len(args) != len(self.params):
            raise FunctionError(313, "An insufficient number of arguments were supplied for the procedure or "
                                "function %s." % self.name)
        return self.answers(*args)

    def _run(self, *args):
        env = {variable: from_python(typ, value) for (variable, typ), value in zip(self.params, args)}
        try:
            self.body(env)
        except _Return as done:
            return to_python(self.returns, done.value)
        raise AssertionError("the compiler lets no body end without RETURN")


class _Compiler(BuiltinCalls):
    """Reads a CREATE/ALTER FUNCTION statement's tokens (tsql_sqlite.tokenize) into Python closures."""

    def __init__(self, tokens):
        self.tokens = tokens
        self.i = 0
        self.types = {}  # variable -> type, as declared so far

    # -- tokens ------------------------------------------------------------------------------------

    def peek(self, ahead=0):
        k = self.i + ahead
        return self.tokens[k] if k < len(self.tokens) else None

    def word(self, ahead=0):
        t = self.peek(ahead)
        return t.text.upper() if t is not None and t.kind in ("ident", "op") else None

    def take(self, expected=None):
        t = self.peek()
        if t is None:
            raise Unsupported("the text ends where %s should follow" % (expected or "more"))
        if expected is not None and t.text.upper() != expected:
            raise Unsupported("'%s' where %s should follow" % (t.text, expected))
        self.i += 1
        return t

    def skip(self, text):
        if self.word() == text:
            self.i += 1
            return True
        return False

    # -- the function ------------------------------------------------------------------------------

    def function(self):
        if self.take().text.upper() not in ("CREATE", "ALTER"):
            raise Unsupported("a function must begin with CREATE or ALTER")
        self.take("FUNCTION")
        name = self.take().text
        while self.skip("."):
            name = self.take().text
        name = name.strip("[]")
        self.take("(")
        params = []
        while self.word() != ")":
            variable = self.variable(declared=False)
            typ = self.type()
            self.types[variable] = typ
            params.append((variable, typ))
            if not self.skip(","):
                break
        self.take(")")
        self.take("RETURNS")
        returns = self.type()
        self.skip("AS")
        if self.word() != "BEGIN":
            raise Unsupported("'%s' where BEGIN should follow" % (self.peek().text if self.peek() else ""))
        self.returns = returns
        body = self.statement()
        if not self.ends_with_return:
            raise Unsupported("a body whose last statement is not RETURN (SQL Server refuses it, error 455)")
        self.skip(";")
        if self.peek() is not None:
            raise Unsupported("'%s' after the function's END" % self.peek().text)
        return Function(name, params, returns, body)

    def type(self):
        base = self.take().text.lower()
        if base == "int":
            return INT
        if base not in SIZED:
            raise Unsupported("the type %s" % base.upper())
        self.take("(")
        size = self.take()
        if size.kind != "num" or not size.text.isdigit() or not 1 <= int(size.text) <= 8000:
            raise Unsupported("the length %s of %s" % (size.text, base.upper()))
        self.take(")")
        return (base, int(size.text) if base != "nvarchar" else min(int(size.text), 4000))

    def variable(self, declared=True):
        t = self.take()
        if t.kind != "var":
            raise Unsupported("'%s' where a variable should follow" % t.text)
        name = t.text.lower()
        if declared and name not in self.types:
            raise Unsupported("the undeclared variable %s" % t.text)
        return name

    # -- statements --------------------------------------------------------------------------------

    def statement(self):
        t = self.peek()
        if t is None:
            raise Unsupported("the text ends inside the function")
        up = self.word()
        run = {"BEGIN": self.block, "DECLARE": self.declare, "SET": self.set, "IF": self.if_,
               "WHILE": self.while_, "RETURN": self.return_}.get(up)
        if run is None:
            raise Unsupported("the statement %s" % t.text)
        step = run()
        self.skip(";")
        return step

    def block(self):
        self.take("BEGIN")
        steps, last = [], None
        while self.word() != "END":
            last = self.word()
            steps.append(self.statement())
        self.take("END")
        self.ends_with_return = last == "RETURN"  # the outermost block is read last

        def run(env):
            for step in steps:
                step(env)
        return run

    def declare(self):
        self.take("DECLARE")
        variable = self.variable(declared=False)
        self.skip("AS")
        typ = self.type()
        first = None
        if self.skip("="):
            first = self.assigned(typ, "DECLARE")
        if self.word() == ",":
            raise Unsupported("several variables in one DECLARE")
        self.types[variable] = typ

        def run(env):
            env[variable] = first(env) if first else None
        return run

    def set(self):
        self.take("SET")
        variable = self.variable()
        self.take("=")
        value = self.assigned(self.types[variable], "SET")

        def run(env):
            env[variable] = value(env)
        return run

    def assigned(self, typ, what):
        source, value = self.expression()
        check_implicit(typ, source, what)
        if source == NULL:
            return lambda env: None
        if source[0] == typ[0] and (typ == INT or source[1] <= typ[1]):
            return value  # nothing to convert or cut
        return lambda env: convert(typ, source, value(env))

    def if_(self):
        self.take("IF")
        condition = self.condition()
        then = self.statement()
        otherwise = self.statement() if self.skip("ELSE") else None

        def run(env):
            if condition(env) is True:
                then(env)
            elif otherwise:
                otherwise(env)
        return run

    def while_(self):
        self.take("WHILE")
        condition = self.condition()
        body = self.statement()

        def run(env):
            while condition(env) is True:
                body(env)
        return run

    def return_(self):
        self.take("RETURN")
        value = self.assigned(self.returns, "RETURN")

        def run(env):
            raise _Return(value(env))
        return run

    # -- conditions: True, False or None (unknown, as a comparison with NULL is) -------------------

    def condition(self):
        left = self.conjunction()
        while self.skip("OR"):
            left = self._either(left, self.conjunction())
        return left

    @staticmethod
    def _either(a, b):
        def run(env):
            x, y = a(env), b(env)
            return True if True in (x, y) else None if None in (x, y) else False
        return run

    def conjunction(self):
        left = self.negation()
        while self.skip("AND"):
            a, b = left, self.negation()

            def both(env, a=a, b=b):
                x, y = a(env), b(env)
                return False if False in (x, y) else None if None in (x, y) else True
            left = both
        return left

    def negation(self):
        if self.skip("NOT"):
            inner = self.negation()
            return lambda env: None if inner(env) is None else not inner(env)
        if self.word() == "(":
            start = self.i
            try:
                self.take("(")
                inner = self.condition()
                self.take(")")
                if self.word() not in (None, "AND", "OR", ")", ";") and self.peek().kind != "ident":
                    raise Unsupported("not a condition")
                return inner
            except Unsupported:
                self.i = start  # an expression in parentheses: (@i - 1) % 2 = 0
        return self.predicate()

    def predicate(self):
        ltype, left = self.expression()
        if self.skip("IS"):
            negated = self.skip("NOT")
            self.take("NULL")
            return lambda env: (left(env) is None) != negated
        if self.skip("BETWEEN"):
            lowtype, low = self.expression()
            self.take("AND")
            hightype, high = self.expression()
            for typ in (ltype, lowtype, hightype):
                int_only(typ, "BETWEEN")

            def between(env):
                v, lo, hi = left(env), low(env), high(env)
                return None if None in (v, lo, hi) else lo <= v <= hi
            return between
        op = self.word()
        compare = {"=": lambda a, b: a == b, "<>": lambda a, b: a != b, "!=": lambda a, b: a != b,
                   "<": lambda a, b: a < b, ">": lambda a, b: a > b, "<=": lambda a, b: a <= b,
                   ">=": lambda a, b: a >= b}.get(op)
        if compare is None:
            raise Unsupported("'%s' where a comparison should follow" % (self.peek().text if self.peek() else ""))
        self.take()
        rtype, right = self.expression()
        int_only(ltype, op)
        int_only(rtype, op)

        def run(env):
            a, b = left(env), right(env)
            return None if a is None or b is None else compare(a, b)
        return run

    # -- expressions: (type, closure) ---------------------------------------------------------------

    def expression(self):
        """+ - ^ share one level of precedence in T-SQL, below * / %."""
        ltype, left = self.term()
        while self.word() in ("+", "-", "^"):
            op = self.take().text
            rtype, right = self.term()
            ltype, left = self._arithmetic(op, ltype, left, rtype, right)
        return ltype, left

    def term(self):
        ltype, left = self.unary()
        while self.word() in ("*", "/", "%"):
            op = self.take().text
            rtype, right = self.unary()
            ltype, left = self._arithmetic(op, ltype, left, rtype, right)
        return ltype, left

    def unary(self):
        if self.skip("-"):
            typ, inner = self.unary()
            int_only(typ, "-")
            return INT, lambda env: None if inner(env) is None else overflow_checked(-inner(env))
        return self.primary()

    @staticmethod
    def _arithmetic(op, ltype, left, rtype, right):
        typ = ltype if rtype == NULL else rtype if ltype == NULL else ltype
        if op == "+" and typ[0] in SIZED and {ltype[0], rtype[0]} <= {typ[0], "null"}:
            limit = 4000 if typ[0] == "nvarchar" else 8000
            typ = (typ[0], min(limit, (ltype[1] or 0) + (rtype[1] or 0)))

            def join(env):
                a, b = left(env), right(env)
                return None if a is None or b is None else (a + b)[:limit]
            return typ, join
        if {ltype, rtype} - {INT, NULL}:
            raise Unsupported("%s between %s and %s" % (op, ltype[0], rtype[0]))

        def divide(a, b):
            if b == 0:
                raise FunctionError(8134, "Divide by zero error encountered.")
            q = abs(a) // abs(b)  # T-SQL truncates towards zero; a remainder takes the dividend's sign
            return q if (a < 0) == (b < 0) else -q
        apply = {"+": lambda a, b: a + b, "-": lambda a, b: a - b, "*": lambda a, b: a * b, "/": divide,
                 "%": lambda a, b: a - b * divide(a, b), "^": lambda a, b: a ^ b}[op]

        def run(env):
            a, b = left(env), right(env)
            return None if a is None or b is None else overflow_checked(apply(a, b))
        return INT, run

    def primary(self):
        t = self.take()
        if t.kind == "num":
            if not t.text.isdigit():
                raise Unsupported("the number %s" % t.text)
            value = overflow_checked(int(t.text))
            return INT, lambda env: value
        if t.kind in ("str", "nstr"):
            text = t.text[t.text.index("'") + 1:-1].replace("''", "'")
            if t.kind == "nstr":
                return ("nvarchar", max(1, len(text))), lambda env: text
            data = to_varchar(text)
            return ("varchar", max(1, len(data))), lambda env: data
        if t.kind == "var":
            self.i -= 1
            name = self.variable()
            return self.types[name], lambda env: env[name]
        if t.text == "(":
            inner = self.expression()
            self.take(")")
            return inner
        up = t.text.upper() if t.kind == "ident" else None
        if up == "NULL":
            return NULL, lambda env: None
        function = {"ISNULL": self.isnull, "DATALENGTH": self.datalength, "SUBSTRING": self.substring,
                    "ASCII": self.ascii, "CONVERT": self.convert}.get(up)
        if function is None or self.word() != "(":
            raise Unsupported("'%s'" % t.text)
        self.take("(")
        result = function()
        self.take(")")
        return result

def compile_function(tokens):
    """A Function from the tokens of CREATE FUNCTION or ALTER FUNCTION; Unsupported names the first
    thing in it that this interpreter does not know."""
    return _Compiler(tokens).function()
