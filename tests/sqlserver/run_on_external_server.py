#!/usr/bin/python3
"""Runs wire test programs as on a SQL Server of the tester's own: a test server started here stands in
for it, empty, with an administrator login of its own, and PELLMARK_TEST_SQLSERVER names it. Afterwards
the catalog must hold none of the tests' objects, and every login they made must have been dropped.

    run_on_external_server.py PROGRAM ...
"""

import json
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
# A password with what must stand in braces in the variable: ';' and '}'.
LOGIN, PASSWORD, CATALOG = "staging_admin", "St;ag}ing-9", "PELLMARKSTAGING"


def main(programs):
    with tempfile.TemporaryDirectory() as folder:
        log = os.path.join(folder, "requests.jsonl")
        database = os.path.join(folder, "staging.sqlite")
        server = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(HERE, "tds_server.py"), "--database-file", database, "--login", LOGIN,
             "--password", PASSWORD, "--catalog", CATALOG, "--port", "0", "--log", log],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            line = server.stdout.readline().split()
            if not line or line[0] != "LISTENING":
                sys.exit("the stand-in server did not start: %r" % line)
            environment = dict(os.environ, PELLMARK_TEST_SQLSERVER="host=127.0.0.1;port=%s;catalog=%s;login=%s;"
                               "password={%s}" % (line[1], CATALOG, LOGIN, PASSWORD.replace("}", "}}")))
            failed = [p for p in programs if subprocess.call([p], env=environment) != 0]
        finally:
            server.stdin.close()
            server.wait(timeout=10)
        left = leftovers(database, log)
    if failed:
        sys.exit("failed on the stand-in server: %s" % ", ".join(os.path.basename(p) for p in failed))
    if left:
        sys.exit("left behind on the stand-in server: %s" % ", ".join(left))
    print("all passed; nothing left behind")


def leftovers(database, log):
    import apsw
    tables = [name for (name,) in apsw.Connection(database).cursor().execute(
        "SELECT name FROM sqlite_master WHERE type IN ('table', 'view') AND name NOT LIKE 'sqlite_%'")]
    made, dropped = set(), set()
    with open(log, encoding="utf-8") as requests:
        for entry in map(json.loads, requests):
            for verb, name in re.findall(r"\b(CREATE|DROP) LOGIN \[([^\]]+)\]", entry.get("sql") or ""):
                (made if verb == "CREATE" else dropped).add(name)
    return tables + ["login " + name for name in sorted(made - dropped)]


if __name__ == "__main__":
    main(sys.argv[1:])
