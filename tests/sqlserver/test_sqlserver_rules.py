#!/usr/bin/python3
"""SQL Server's own rules, which the test server must keep as SQL Server does: error numbers and
severities, what a failure does to its batch and to an open transaction, the limit of parameters per
request, the order of rows. Runs against the test server, or against the real SQL Server that
PELLMARK_TEST_SQLSERVER names (sqlserver_target.py), in a table and a view of its own that it makes
and drops."""

import os
import unittest

import pytds

import sqlserver_target


def rows_to_the_end(cur):
    """Reads what is left of a request; gives the rows of its result sets. An error on the way does
    not stop the reading (a call's DONEPROC repeats the error of its statement)."""
    rows = []
    while True:
        try:
            if not cur.nextset():
                return rows
        except pytds.Error:
            continue
        if cur.description:
            rows += cur.fetchall()


def error_numbers(cur, sql, params=None):
    """The numbers of the errors that a request's answer holds, read to its end."""
    numbers = []
    try:
        cur.execute(sql, params)
    except pytds.Error as error:
        numbers.append(error.number)
    while True:
        try:
            if not cur.nextset():
                return numbers
        except pytds.Error as error:
            numbers.append(error.number)


class SqlServerRulesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.target = sqlserver_target.target()
        cls.table = "pellmark_test_scratch_%d" % os.getpid()
        cls.view = cls.table + "_view"
        with cls.target.connect() as conn, conn.cursor() as cur:
            cur.execute("CREATE TABLE %s (DealerID INT NOT NULL PRIMARY KEY, DealerName VARCHAR(100), Active INT, "
                        "CDKey VARCHAR(50) UNIQUE)" % cls.table)
            cur.execute("CREATE VIEW %s AS SELECT 1 AS One" % cls.view)

    @classmethod
    def tearDownClass(cls):
        try:
            with cls.target.connect() as conn, conn.cursor() as cur:
                cur.execute("IF OBJECT_ID(N'%s') IS NOT NULL DROP VIEW %s" % (cls.view, cls.view))
                cur.execute("DROP TABLE %s" % cls.table)
        finally:
            cls.target.stop()

    def connect(self):
        return self.target.connect()

    def sql(self, text):
        return text.replace("{t}", self.table).replace("{v}", self.view)

    def execute(self, text, params=None):
        with self.connect() as conn, conn.cursor() as cur:
            cur.execute(self.sql(text), params)
            return rows_to_the_end(cur) if cur.description is None else cur.fetchall() + rows_to_the_end(cur)

    def test_a_request_with_more_parameters_than_the_server_takes_runs_nothing(self):
        # 2,100 per call, sp_executesql's statement and declaration counted: 2,098 values at most.
        cases = [("2,098 values", 2098, 761, None), ("2,099 values", 2099, 762, 8003)]
        for name, values, dealer, refused in cases:
            with self.subTest(name), self.connect() as conn, conn.cursor() as cur:
                matches = ", ".join(["%s"] * (values - 2))
                insert = self.sql("INSERT INTO {t} (DealerID, DealerName) SELECT %s, 'limit' WHERE %s IN (" +
                                  matches + ")")
                arguments = (dealer, 1) + tuple(range(values - 2))
                if refused:
                    with self.assertRaises(pytds.Error) as caught:
                        cur.execute(insert, arguments)
                    self.assertEqual((caught.exception.number, caught.exception.severity), (refused, 16))
                    self.assertIn("2100", caught.exception.text)
                else:
                    cur.execute(insert, arguments)
                cur.execute(self.sql("SELECT DealerName FROM {t} WHERE DealerID = %s"), (dealer,))
                self.assertEqual(cur.fetchall(), [] if refused else [("limit",)])

    def test_rows_come_in_the_order_asked_for(self):
        self.execute("INSERT INTO {t} (DealerID, DealerName) VALUES (771, 'b'), (772, 'C'), (773, 'a')")
        where = " FROM {t} WHERE DealerID BETWEEN 771 AND 773"
        cases = [("names, any case", "SELECT DealerName" + where + " ORDER BY DealerName", ["a", "b", "C"]),
                 ("ids down", "SELECT DealerName" + where + " ORDER BY DealerID DESC", ["a", "C", "b"]),
                 ("top after the order", "SELECT TOP 2 DealerName" + where + " ORDER BY DealerID", ["b", "C"])]
        for name, sql, expected in cases:
            with self.subTest(name):
                self.assertEqual([r[0] for r in self.execute(sql)], expected)
        with self.subTest("no order asked: the rows, in an order of the server's"):
            self.assertEqual(sorted(r[0] for r in self.execute("SELECT DealerName" + where)), ["C", "a", "b"])

    def test_errors_carry_sql_server_numbers(self):
        self.execute("INSERT INTO {t} (DealerID, CDKey) VALUES (701, 'DUP-1')")
        catalog = self.target.catalog
        # (name, statement, number, severity, start of the text)
        cases = [
            ("unique key", "INSERT INTO {t} (DealerID, CDKey) VALUES (702, 'DUP-1')", 2627, 14,
             "Violation of UNIQUE KEY constraint 'UQ__pellmark__"),
            ("primary key", "INSERT INTO {t} (DealerID) VALUES (701)", 2627, 14,
             "Violation of PRIMARY KEY constraint 'PK__pellmark__"),
            ("null into not null", "INSERT INTO {t} (DealerName) VALUES ('x')", 515, 16,
             "Cannot insert the value NULL into column 'DealerID', table '%s.dbo.{t}'" % catalog),
            ("a text longer than its column", "UPDATE {t} SET CDKey = '%s' WHERE DealerID = 701" % ("k" * 51), 2628,
             16, "String or binary data would be truncated in table '%s.dbo.{t}', column 'CDKey'. Truncated value: "
             "'%s'." % (catalog, "k" * 50)),
            ("missing table", "select * from tblNoSuch", 208, 16, "Invalid object name 'tblNoSuch'."),
            ("missing column", "select NoSuchColumn from {t}", 207, 16, "Invalid column name 'NoSuchColumn'."),
            ("syntax", "select * fromm {t} where", 102, 15, "Incorrect syntax near"),
            ("drop missing view", "DROP VIEW VwNoSuch", 3701, 11, "Cannot drop the view 'VwNoSuch'"),
            ("create existing view", "CREATE VIEW {v} AS SELECT 1 AS One", 2714, 16,
             "There is already an object named '{v}'"),
            ("view after another statement", "SELECT 1 AS One\nCREATE VIEW VwLate AS SELECT 1 AS One", 111, 15,
             "'CREATE VIEW' must be the first statement in a query batch."),
            ("unknown procedure", "EXEC dbo.spNoSuch 1", 2812, 16, "Could not find stored procedure 'dbo.spNoSuch'."),
            ("identifier too long", "SELECT 1 AS [%s]" % ("n" * 129), 103, 15,
             "The identifier that starts with '%s' is too long. Maximum length is 128." % ("n" * 128)),
        ]
        # Before compatibility level 150 (SQL Server 2019) a real server names no table or column.
        older = {2628: (8152, 16, "String or binary data would be truncated.")}
        for name, sql, number, severity, text in cases:
            with self.subTest(name), self.connect() as conn, conn.cursor() as cur:
                with self.assertRaises(pytds.Error) as caught:
                    cur.execute(self.sql(sql))
                    rows_to_the_end(cur)
                if self.target.real and number in older and caught.exception.number == older[number][0]:
                    number, severity, text = older[number]
                self.assertEqual((caught.exception.number, caught.exception.severity), (number, severity))
                self.assertIn(self.sql(text), caught.exception.text)
        with self.assertRaises(pytds.Error) as caught:
            self.execute("INSERT INTO {t} (DealerID, CDKey) VALUES (703, 'DUP-1')")
        self.assertIn("The duplicate key value is (DUP-1).", caught.exception.text)

    def test_a_batch_that_does_not_compile_runs_nothing(self):
        # (name, batch, number, whether its INSERT ran)
        cases = [("a syntax error in a later statement", "SELECT * FROMM {t}", 102, False),
                 ("a variable not declared", "SELECT @nosuch AS Nothing", 137, False),
                 ("a missing table is found when its statement runs", "SELECT * FROM tblNoSuch", 208, True)]
        for k, (name, later, number, ran) in enumerate(cases):
            dealer = 751 + k
            with self.subTest(name), self.connect() as conn, conn.cursor() as cur:
                self.assertEqual(error_numbers(cur, self.sql("INSERT INTO {t} (DealerID) VALUES (%d)\n%s" %
                                                             (dealer, later))), [number])
                cur.execute(self.sql("SELECT count(*) FROM {t} WHERE DealerID = %d" % dealer))
                self.assertEqual(cur.fetchall(), [(1 if ran else 0,)])

    def test_transactions_belong_to_their_connection(self):
        with self.connect() as a, self.connect() as b, a.cursor() as ca, b.cursor() as cb:
            ca.execute("BEGIN TRANSACTION")
            ca.execute(self.sql("INSERT INTO {t} (DealerID) VALUES (999)"))
            ca.execute("SELECT @@TRANCOUNT")
            self.assertEqual(ca.fetchall(), [(1,)])
            cb.execute("SELECT @@TRANCOUNT")
            self.assertEqual(cb.fetchall(), [(0,)])
            ca.execute("IF @@TRANCOUNT > 0 ROLLBACK")
            ca.execute(self.sql("SELECT count(*) FROM {t} WHERE DealerID = 999"))
            self.assertEqual(ca.fetchall(), [(0,)])

    def test_sp_executesql_leaves_as_many_transactions_open_as_it_found(self):
        cases = [("one begun", "BEGIN TRANSACTION\nINSERT INTO {t} (DealerID) VALUES (%s)", 0, 1),
                 ("one committed", "INSERT INTO {t} (DealerID) VALUES (%s)\nCOMMIT TRANSACTION", 1, 0)]
        for k, (name, text, before, after) in enumerate(cases):
            with self.subTest(name), self.connect() as conn, conn.cursor() as cur:
                if before:
                    cur.execute("BEGIN TRANSACTION")
                self.assertEqual(error_numbers(cur, self.sql(text), (781 + k,)), [266])
                cur.execute("SELECT @@TRANCOUNT")
                self.assertEqual(cur.fetchall(), [(after,)], "the statements ran")
                cur.execute("IF @@TRANCOUNT > 0 ROLLBACK")

    def test_exec_runs_a_text_as_a_batch_of_its_own(self):
        self.execute("INSERT INTO {t} (DealerID, DealerName) VALUES (721, 'Exec Traders')")
        cases = [
            ("a view altered, then read in the same batch",
             "EXEC(N'ALTER VIEW {v} AS SELECT DealerName FROM {t} WHERE DealerID = 721')\n"
             "SELECT * FROM {v}", [("Exec Traders",)]),
            ("a view dropped and made again, then read",
             " DROP VIEW {v}  ;EXECUTE (N' Create view {v}  as SELECT DealerID FROM {t} "
             "WHERE DealerID = 721 ') SELECT * FROM {v}", [(721,)]),
            ("a quote doubled inside the text", "EXEC ('SELECT ''D''''Souza'' AS Name')", [("D'Souza",)]),
            ("sp_executesql with a text", "EXEC sp_executesql N'SELECT DealerName FROM {t} WHERE "
             "DealerID = 721'", [("Exec Traders",)]),
            ("sp_executesql with parameters", "EXEC sp_executesql N'SELECT DealerName FROM {t} WHERE "
             "DealerID = @id', N'@id int', @id = 721", [("Exec Traders",)]),
        ]
        for name, sql, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.execute(sql), expected)

    def test_a_failure_in_the_middle_of_a_batch(self):
        duplicate = "INSERT INTO {t} (DealerID, DealerName) VALUES (731, 'twice')"
        rolled_back, went_on = [(731, "before"), (732, "before")], [(731, "first"), (732, "after")]
        cases = [
            ("duplicate key", "ON", duplicate, 2627, rolled_back),
            ("null into a not null column", "ON", "INSERT INTO {t} (DealerName) VALUES ('no id')", 515,
             rolled_back),
            ("invalid object", "ON", "UPDATE tblNoSuch SET Active = 1", 208, rolled_back),
            ("duplicate key inside EXEC", "ON", "EXEC(N'%s')" % duplicate.replace("'", "''"), 2627, rolled_back),
            ("duplicate key, XACT_ABORT OFF: the statement alone fails", "OFF", duplicate, 2627, went_on),
            ("invalid object inside EXEC, XACT_ABORT OFF: the text alone ends", "OFF",
             "EXEC(N'UPDATE tblNoSuch SET Active = 1')", 208, went_on),
        ]
        self.execute("INSERT INTO {t} (DealerID, DealerName) VALUES (731, 'before'), (732, 'before')")
        for name, xact_abort, failing, number, expected in cases:
            with self.subTest(name), self.connect() as conn, self.connect() as other, \
                    conn.cursor() as cur, other.cursor() as check:
                check.execute(self.sql("UPDATE {t} SET DealerName = 'before' WHERE DealerID IN (731, 732)"))
                cur.execute(self.sql("SET XACT_ABORT %s\nBEGIN TRANSACTION\n"
                                     "UPDATE {t} SET DealerName = 'first' WHERE DealerID = 731\n%s\n"
                                     "UPDATE {t} SET DealerName = 'after' WHERE DealerID = 732\n"
                                     "COMMIT TRANSACTION" % (xact_abort, failing)))
                self.assertEqual(cur.rowcount, 1, "the first UPDATE answers before the failure")
                with self.assertRaises(pytds.Error) as caught:
                    while cur.nextset():
                        pass
                self.assertEqual(caught.exception.number, number)
                rows_to_the_end(cur)
                check.execute(self.sql("SELECT DealerID, DealerName FROM {t} WHERE DealerID IN (731, 732) "
                                       "ORDER BY DealerID"))
                self.assertEqual(check.fetchall(), expected)
                cur.execute("SELECT @@TRANCOUNT")
                self.assertEqual(cur.fetchall(), [(0,)])
                # The client was told: pytds forgets the transaction when the rollback's ENVCHANGE comes.
                self.assertEqual(conn._conn.tds72_transaction, 0)

    def test_xact_abort_lasts_as_long_as_the_text_that_sets_it(self):
        self.execute("INSERT INTO {t} (DealerID, DealerName) VALUES (741, 'taken')")
        failure = self.sql("INSERT INTO {t} (DealerID) VALUES ({id})\nSELECT 'went on' AS Next")
        cases = [("plain batch: the rest of the session", "SET XACT_ABORT ON\n" + failure.format(id="741"), None,
                  False, False),
                 ("sp_executesql: the rest of its text", "SET XACT_ABORT ON\n" + failure.format(id="%s"), (741,),
                  False, True),
                 ("EXEC of a text: that text alone", "EXEC(N'SET XACT_ABORT ON') " + failure.format(id="741"),
                  None, True, True)]
        for name, sql, params, goes_on, later_goes_on in cases:
            with self.subTest(name), self.connect() as conn, conn.cursor() as cur:
                for request, request_params, expected in ((sql, params, goes_on),
                                                          (failure.format(id="741"), None, later_goes_on)):
                    with self.assertRaises(pytds.Error) as caught:
                        cur.execute(request, request_params)
                    self.assertEqual(caught.exception.number, 2627)
                    self.assertEqual(rows_to_the_end(cur), [("went on",)] if expected else [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
