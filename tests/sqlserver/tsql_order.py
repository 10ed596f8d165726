"""The order of rows. SQL Server promises none beyond what ORDER BY asks: without ORDER BY, and
between rows that ORDER BY leaves equal, the rows may come in any order. SQLite's order would be
the stored one, on which a client could come to rely unawares; the test server gives another."""

ENDS_SIMPLE_SELECT = {"DISTINCT", "GROUP", "UNION", "EXCEPT", "INTERSECT", "JOIN", "OFFSET", "OPTION", "FOR",
                      "HAVING"}


def _top_level(tokens):
    depth = 0
    for k, t in enumerate(tokens):
        if t.text == "(":
            depth += 1
        elif t.text == ")":
            depth -= 1
        elif depth == 0:
            yield k, t


def has_top_level_order_by(tokens):
    return any(t.up == "ORDER" and k + 1 < len(tokens) and tokens[k + 1].up == "BY" for k, t in _top_level(tokens))


def tie_breaker(tokens):
    """For a SELECT from one table that ends with ORDER BY: (the name its columns go by, the table),
    whose stored order decides between rows the ORDER BY leaves equal; None for any other."""
    if not tokens or tokens[0].up != "SELECT" or not has_top_level_order_by(tokens):
        return None
    top = list(_top_level(tokens))
    if any(t.up in ENDS_SIMPLE_SELECT for _k, t in top):
        return None
    start = next((k for k, t in top if t.up == "FROM"), None)
    if start is None:
        return None
    k = start + 1
    while k + 2 < len(tokens) and tokens[k + 1].text == ".":
        k += 2  # dbo.Name
    if k >= len(tokens) or not tokens[k].is_name():
        return None
    table = tokens[k].name
    k += 1
    alias = table
    if k < len(tokens) and tokens[k].up == "AS":
        k += 1
    if k < len(tokens) and tokens[k].is_name() and tokens[k].up not in ("WHERE", "ORDER"):
        alias = tokens[k].name
        k += 1
    if k < len(tokens) and tokens[k].up not in ("WHERE", "ORDER"):
        return None  # another table (a comma), or a form not known here
    return alias, table
