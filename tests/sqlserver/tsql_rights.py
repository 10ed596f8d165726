"""Database roles for the test SQL Server: the object permissions GRANT gave each role, and the check
that refuses a role's login what they do not allow, with SQL Server's error for it.

The administrator's login belongs to no role and may do anything. Objects all belong to dbo, so a
read through a view needs SELECT on the view alone (ownership chaining)."""

import collections

import apsw

Refusal = collections.namedtuple("Refusal", "number text severity state")

# The functions of dbo the server knows (tsql_sqlite runs them as SQLite functions), by SQLite's name.
DBO_FUNCTIONS = {"pack_send": "Pack_Send", "pack_receive": "Pack_Receive"}

OBJECT_PERMISSIONS = {"SELECT", "INSERT", "UPDATE", "DELETE", "EXECUTE", "ALTER"}
COLUMN_PERMISSIONS = {"SELECT", "UPDATE"}  # SQL Server grants no other permission on columns
WHOLE = "*"


def object_denied(permission, name, database):
    return Refusal(229, "The %s permission was denied on the object '%s', database '%s', schema 'dbo'."
                   % (permission, name, database), 14, 5)


def column_denied(permission, name, column, database):
    return Refusal(230, "The %s permission was denied on the column '%s' of the object '%s', database '%s', "
                   "schema 'dbo'." % (permission, column, name, database), 14, 1)


def create_denied(kind, database):
    """kind: VIEW, TABLE, FUNCTION, ..."""
    return Refusal(262, "CREATE %s permission denied in database '%s'." % (kind, database), 14, 1)


def cannot(verb, kind, name):
    """ALTER or DROP of an object the login may not change (or that does not exist: SQL Server
    does not tell the two apart)."""
    return Refusal(3701, "Cannot %s the %s '%s', because it does not exist or you do not have permission."
                   % (verb.lower(), kind.lower(), name), 14, 20)


def no_such_principal(kind, name):
    return Refusal(15151, "Cannot find the %s '%s', because it does not exist or you do not have permission."
                   % (kind, name), 16, 1)


class Grants:
    """The roles of the database and what GRANT gave them: {(role, permission, object): columns},
    the columns lowercased, WHOLE for the whole object. Names compare without regard to case."""

    def __init__(self):
        self.roles = set()
        self.granted = {}

    def create_role(self, role):
        self.roles.add(role.lower())

    def has_role(self, role):
        return role.lower() in self.roles

    def drop_role(self, role):
        """The role goes, and with it what GRANT gave it."""
        self.roles.discard(role.lower())
        self.granted = {k: v for k, v in self.granted.items() if k[0] != role.lower()}

    def grant(self, role, permission, name, columns=()):
        held = self.granted.setdefault((role.lower(), permission, name.lower()), set())
        if columns:
            held.update(c.lower() for c in columns)
        else:
            held.add(WHOLE)

    def forget(self, name):
        """A dropped object takes its permissions with it."""
        self.granted = {k: v for k, v in self.granted.items() if k[2] != name.lower()}

    def allows(self, role, permission, name, column=None):
        """column None: the statement names no column of the object (SELECT COUNT(*) FROM t), for
        which any column the role holds will do."""
        held = self.granted.get((role.lower(), permission, name.lower()), set())
        return WHOLE in held or (column in held if column else bool(held))

    def holds_any(self, role, name):
        """Whether the role holds any permission on the object: only then does it see its metadata."""
        return any(k[0] == role.lower() and k[2] == name.lower() and v for k, v in self.granted.items())

    def by_columns(self, role, permission, name):
        held = self.granted.get((role.lower(), permission, name.lower()), set())
        return bool(held) and WHOLE not in held


def _catalogue(name):
    return name is not None and name.lower().startswith(("sqlite_", "sys_"))


class RoleCheck:
    """The SQLite authorizer of a session of a role's login. It keeps the first refusal of the
    statement being prepared; the statement then fails with SQLite's AuthError."""

    # The schema is read (schema_version, table_info) for the columns' types; nothing else.
    READ_PRAGMAS = {"schema_version", "table_info"}

    def __init__(self, grants, role, database):
        self.grants = grants
        self.role = role
        self.database = database
        self.refusal = None

    def __call__(self, op, first, second, _db, view):
        refusal = self.judge(op, first, second, view)
        if refusal is None:
            return apsw.SQLITE_OK
        if self.refusal is None:
            self.refusal = refusal
        return apsw.SQLITE_DENY

    def judge(self, op, first, second, view):
        if op in (apsw.SQLITE_SELECT, apsw.SQLITE_TRANSACTION, apsw.SQLITE_SAVEPOINT, apsw.SQLITE_RECURSIVE):
            return None
        if op == apsw.SQLITE_PRAGMA:
            return None if first in self.READ_PRAGMAS and (second is None or first == "table_info") else \
                create_denied("TABLE", self.database)
        if op == apsw.SQLITE_FUNCTION:
            name = DBO_FUNCTIONS.get(second.lower())
            return None if name is None or view else self.needs("EXECUTE", name)
        if op in (apsw.SQLITE_READ, apsw.SQLITE_UPDATE, apsw.SQLITE_INSERT, apsw.SQLITE_DELETE):
            if _catalogue(first) or view:
                return None
            permission = {apsw.SQLITE_READ: "SELECT", apsw.SQLITE_UPDATE: "UPDATE", apsw.SQLITE_INSERT: "INSERT",
                          apsw.SQLITE_DELETE: "DELETE"}[op]
            return self.needs(permission, first, second or None)
        # Any other change of the schema: tables and indexes are altered by their owner alone.
        return object_denied("ALTER", second or first or "?", self.database)

    def needs(self, permission, name, column=None):
        if self.grants.allows(self.role, permission, name, column and column.lower()):
            return None
        if column and self.grants.by_columns(self.role, permission, name):
            return column_denied(permission, name, column, self.database)
        return object_denied(permission, name, self.database)
