#!/usr/bin/python3
"""The packing functions of the schema script, run by the test SQL Server from their T-SQL text, on the
cases that the embedded engine answers too (tests/fixtures/packing_cases.json, read by
tests/store/embedded/TestEmbeddedPacking.cpp); and a script whose functions the server cannot run."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

import pytds

import sqlserver_target
from sqlserver_target import HERE, LOCAL_PASSWORD as PASSWORD, SCHEMA

sys.path.insert(0, HERE)
import tsql_sqlite  # noqa: E402
import tsql_values  # noqa: E402

CASES = os.path.join(HERE, "..", "fixtures", "packing_cases.json")


def literal(hex_bytes, prefix=""):
    """A T-SQL literal of bytes in the database's code page, or NULL."""
    if hex_bytes is None:
        return "NULL"
    return prefix + "'" + tsql_values.from_varchar(bytes.fromhex(hex_bytes)).replace("'", "''") + "'"


def as_hex(expression):
    """The bytes of a varchar expression as hex: Pack_Send with an empty key leaves them as they are
    (a case of its own below), and hex crosses the wire whatever the code page."""
    return "dbo.Pack_Send(N'', %s)" % expression


def packing_function_batches():
    """The batches of the schema script that make the two packing functions."""
    with open(SCHEMA, encoding="utf-8") as f:
        return [batch for batch in tsql_sqlite.split_go(f.read()) if "FUNCTION dbo.Pack_" in batch]


class PackingTest(unittest.TestCase):
    """On the test server, or on the real SQL Server that PELLMARK_TEST_SQLSERVER names: there the
    functions are made from the script for these cases and dropped again."""

    @classmethod
    def setUpClass(cls):
        cls.server = sqlserver_target.target()
        with open(CASES, encoding="utf-8") as f:
            cls.cases = json.load(f)
        if cls.server.real:
            cls.run_batches(packing_function_batches())

    @classmethod
    def tearDownClass(cls):
        if cls.server.real:
            cls.run_batches(["IF OBJECT_ID(N'dbo.%s', N'FN') IS NOT NULL DROP FUNCTION dbo.%s" % (name, name)
                             for name in ("Pack_Send", "Pack_Receive")])
        cls.server.stop()

    @classmethod
    def run_batches(cls, batches):
        with cls.server.connect() as conn, conn.cursor() as cur:
            for batch in batches:
                cur.execute(batch)

    def value_of(self, expression):
        with self.server.connect() as conn, conn.cursor() as cur:
            cur.execute("SELECT %s AS v" % expression)
            return cur.fetchall()[0][0]

    def test_pack_send_and_back(self):
        for case in self.cases["send"]:
            with self.subTest(case["name"]):
                key, value = literal(case["key"], "N"), literal(case["value"])
                self.assertEqual(self.value_of("dbo.Pack_Send(%s, %s)" % (key, value)), case["packed"])
                if case["value"] is not None:
                    back = "dbo.Pack_Receive(%s, dbo.Pack_Send(%s, %s))" % (key, key, value)
                    self.assertEqual(self.value_of(as_hex(back)), case["value"])

    def test_pack_receive(self):
        for case in self.cases["receive"]:
            with self.subTest(case["name"]):
                plain = "dbo.Pack_Receive(%s, %s)" % (literal(case["key"], "N"), literal(case["packed"]))
                self.assertEqual(self.value_of(as_hex(plain) if case["plain"] is not None else plain),
                                 case["plain"])

    def test_the_limit_of_4000_bytes(self):
        self.assertEqual(len(self.value_of("dbo.Pack_Send(N'k', '%s')" % ("x" * 4000))), 8000)
        with self.assertRaises(pytds.Error) as caught:
            self.value_of("dbo.Pack_Send(N'k', '%s')" % ("x" * 4001))
        self.assertEqual(caught.exception.number, 245)
        self.assertIn("dbo.Pack_Send packs at most 4000 bytes", caught.exception.text)


@unittest.skipIf(sqlserver_target.real_settings() is not None,
                 "a real SQL Server is named in %s: this case is of the test server's own start" %
                 sqlserver_target.ENVIRONMENT)
class ScriptTheServerCannotRunTest(unittest.TestCase):
    def test_the_server_refuses_to_start_and_says_why(self):
        with open(SCHEMA, encoding="utf-8") as f:
            script = f.read()
        cases = [("a function it does not know", "ASCII(SUBSTRING(@packed, @i, 1))",
                  "UNICODE(SUBSTRING(@packed, @i, 1))", "it does not know 'UNICODE'"),
                 ("a statement it does not know", "SET @i = @i + 1;", "SELECT @i = @i + 1;",
                  "it does not know the statement SELECT"),
                 ("a type it does not know", "DECLARE @byte INT;", "DECLARE @byte TINYINT;",
                  "it does not know the type TINYINT"),
                 ("a body that does not end with RETURN", "RETURN @packed;\nEND;",
                  "RETURN @packed;\n    SET @i = 0;\nEND;", "last statement is not RETURN")]
        for name, old, new, said in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                self.assertIn(old, script)
                changed = os.path.join(folder, "schema.sql")
                with open(changed, "w", encoding="utf-8") as f:
                    f.write(script.replace(old, new))
                server = subprocess.run(
                    ["/usr/bin/python3", os.path.join(HERE, "tds_server.py"), "--database-file",
                     os.path.join(folder, "db.sqlite"), "--schema", changed, "--password", PASSWORD],
                    stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)
                self.assertNotEqual(server.returncode, 0)
                self.assertNotIn("LISTENING", server.stdout)
                self.assertIn("schema script: 50000 The test server cannot run dbo.Pack_", server.stderr)
                self.assertIn(said, server.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
