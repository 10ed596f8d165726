"""Logins, users and role membership for the test SQL Server: what the tests' set-up sends to a
SQL Server of the tester's own (CREATE LOGIN, CREATE USER, ALTER ROLE ... ADD MEMBER and their DROP,
DROP ROLE, DROP FUNCTION), answered as SQL Server answers it, so that the set-up can be tried here.

A login made by CREATE LOGIN logs in with its password; its statements have the rights of the role
its user in the catalog is a member of (none, when it has no user or the user is in no role). Only the
administrator may run these statements. DROP LOGIN is refused while a session of the login is open
(15434), as SQL Server refuses it."""

import threading

import tsql_rights as rights


def _error(number, text, severity=16, state=1):
    import tsql_sqlite  # the statements' module imports this one
    return tsql_sqlite.SqlError(number, text, severity=severity, state=state)


def _denied():
    return _error(15247, "User does not have permission to perform this action.")


def _cannot(verb, kind, name):
    return _error(15151, "Cannot %s the %s '%s', because it does not exist or you do not have permission."
                  % (verb, kind, name))


class Logins:
    """The server's logins: the administrator, the --login-in-role ones, and those CREATE LOGIN made;
    the catalog's users and the roles they are members of. Names compare without regard to case."""

    NO_ROLE = "public"  # a role that GRANT never names: no rights at all

    def __init__(self, administrator, password, in_role=()):
        self.lock = threading.Lock()
        self.fixed = {administrator.lower(): (password, None)}
        self.fixed.update({name.lower(): (pw, role) for name, pw, role in in_role})
        self.created = {}   # login -> password
        self.users = {}     # user -> login
        self.members = {}   # role -> {user}
        self.sessions = {}  # login -> number of open sessions

    def get(self, name, default=(None, None)):
        """(password, role) of the login; role None for the administrator."""
        key = name.lower()
        with self.lock:
            if key in self.fixed:
                return self.fixed[key]
            if key not in self.created:
                return default
            users = {u for u, login in self.users.items() if login == key}
            roles = sorted(r for r, members in self.members.items() if members & users)
            return self.created[key], roles[0] if roles else self.NO_ROLE

    def opened(self, name):
        with self.lock:
            self.sessions[name.lower()] = self.sessions.get(name.lower(), 0) + 1

    def closed(self, name):
        with self.lock:
            self.sessions[name.lower()] = max(0, self.sessions.get(name.lower(), 0) - 1)

    def has_members(self, role):
        with self.lock:
            return bool(self.members.get(role.lower()))


STATEMENTS = {("CREATE", "LOGIN"), ("DROP", "LOGIN"), ("CREATE", "USER"), ("DROP", "USER"), ("ALTER", "ROLE"),
              ("DROP", "ROLE"), ("DROP", "FUNCTION")}


def handles(tokens):
    return len(tokens) > 2 and (tokens[0].up, tokens[1].up) in STATEMENTS


def run(session, tokens):
    """Runs one of STATEMENTS for the session (its role: None for the administrator)."""
    verb, kind = tokens[0].up, tokens[1].up
    name = tokens[2 + _name_end(tokens[2:])].name
    logins = session.principals
    if session.role is not None:
        if kind == "ROLE":
            raise _cannot(verb.lower(), "role", name)
        if kind == "FUNCTION":
            raise _error(*rights.cannot(verb, kind, name))
        raise _denied()
    if kind == "FUNCTION":
        # The packing functions are built into this server; dropping one takes its permissions.
        if name.lower() not in rights.DBO_FUNCTIONS:
            raise _error(3701, "Cannot drop the function '%s', because it does not exist or you do not have "
                         "permission." % name, severity=11)
        session.grants.forget(rights.DBO_FUNCTIONS[name.lower()])
        return
    if kind == "ROLE" and verb == "DROP":
        if not session.grants.has_role(name):
            raise _cannot("drop", "role", name)
        if logins is not None and logins.has_members(name):
            raise _error(15144, "The role has members. It must be empty before it can be dropped.")
        session.grants.drop_role(name)
        return
    if logins is None:
        raise _denied()
    with logins.lock:
        if kind == "LOGIN":
            _login(logins, verb, name, tokens)
        elif kind == "USER":
            _user(logins, verb, name, tokens)
        else:
            _membership(session, logins, name, tokens)


def _login(logins, verb, name, tokens):
    key = name.lower()
    if verb == "CREATE":
        words = [t.up for t in tokens]
        if key in logins.fixed or key in logins.created:
            raise _error(15025, "The server principal '%s' already exists." % name)
        if words[3:6] != ["WITH", "PASSWORD", None] or tokens[5].text != "=" or \
                len(tokens) < 7 or tokens[6].kind not in ("str", "nstr"):
            raise _error(102, "Incorrect syntax near '%s'." % name, severity=15)
        text = tokens[6].text
        logins.created[key] = text[text.index("'") + 1:-1].replace("''", "'")
        return
    if key not in logins.created:
        raise _cannot("drop", "login", name)
    if logins.sessions.get(key):
        raise _error(15434, "Could not drop login '%s' as the user is currently logged in." % name)
    del logins.created[key]


def _user(logins, verb, name, tokens):
    key = name.lower()
    if verb == "DROP":
        if key not in logins.users:
            raise _cannot("drop", "user", name)
        del logins.users[key]
        for members in logins.members.values():
            members.discard(key)
        return
    words = [t.up for t in tokens]
    login = name
    if len(tokens) > 5 and words[3] in ("FOR", "FROM") and words[4] == "LOGIN":
        login = tokens[5].name
    if key in logins.users:
        raise _error(15023, "User, group, or role '%s' already exists in the current database." % name)
    if login.lower() not in logins.created:
        raise _error(15007, "'%s' is not a valid login or you do not have permission." % login)
    logins.users[key] = login.lower()


def _membership(session, logins, role, tokens):
    """ALTER ROLE role ADD MEMBER user | DROP MEMBER user"""
    words = [t.up for t in tokens]
    if len(tokens) != 6 or words[3] not in ("ADD", "DROP") or words[4] != "MEMBER":
        raise _error(102, "Incorrect syntax near '%s'." % role, severity=15)
    user = tokens[5].name
    if not session.grants.has_role(role) or user.lower() not in logins.users:
        raise _error(15151, "Cannot %s the principal '%s', because it does not exist or you do not have "
                     "permission." % ("add" if words[3] == "ADD" else "drop", user))
    members = logins.members.setdefault(role.lower(), set())
    if words[3] == "ADD":
        members.add(user.lower())
    else:
        members.discard(user.lower())


def _name_end(tokens):
    n = 0
    while n + 2 < len(tokens) and tokens[n + 1].text == ".":
        n += 2
    return n
