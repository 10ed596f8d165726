"""What SQL Server finds when it compiles a batch, before any of its statements runs: a syntax error
anywhere, or a variable that is not declared, fails the whole batch. A missing table or column is not
among them (deferred name resolution: it fails its statement when that one runs)."""

import apsw

COMPILED_HERE = ("SELECT", "INSERT", "UPDATE", "DELETE", "WITH")


def compile_batch(session, statements, params):
    """Raises the SqlError that keeps the batch from running, if any."""
    session._refresh_schema()
    for tokens in statements:
        if tokens[0].up not in COMPILED_HERE:
            continue
        sql = session.translate(tokens, params)
        bindings = session._bindings(sql, params)  # 137 for a variable not declared
        with session._unchecked():  # permissions are checked when the statement runs
            try:
                session.conn.cursor().execute("EXPLAIN " + sql, bindings).fetchall()
            except apsw.SQLError as error:
                if "syntax error" in str(error) or "incomplete input" in str(error):
                    raise session.map_error(error, tokens, params)
