"""The errors with which SQL Server refuses a login, for the test server's `login-error NUMBER` command:
each number's messages as SQL Server sends them (number, state, severity, text), the login's name in
them. The texts are those of SQL Server's message catalogue (sys.messages)."""

import tds_protocol as tds

_FAILED = (18456, 1, 14, "Login failed for user '%(user)s'.")

REFUSALS = {
    18456: [_FAILED],
    18486: [(18486, 1, 14, "Login failed for user '%(user)s' because the account is currently locked out. "
                           "The system administrator can unlock it. ")],
    18487: [(18487, 1, 14, "Login failed for user '%(user)s'. Reason: The password of the account has expired.")],
    18488: [(18488, 1, 14, "Login failed for user '%(user)s'. Reason: The password of the account must be "
                           "changed.")],
    4060: [(4060, 1, 11, 'Cannot open database "%(database)s" requested by the login. The login failed.'), _FAILED],
    911: [(911, 1, 16, "Database '%(database)s' does not exist. Make sure that the name is entered correctly."),
          _FAILED],
    4064: [(4064, 1, 11, "Cannot open user default database. Login failed."), _FAILED],
}


def answer(number, user, database):
    """The messages that refuse the login, ending the login's answer."""
    names = {"user": user, "database": database}
    return b"".join(tds.message(n, state, severity, text % names) for n, state, severity, text in
                    REFUSALS[number]) + tds.done(tds.DONE_ERROR)
