#!/usr/bin/python3
"""The test SQL Server's logins and users, as the wire tests' set-up on a server of the tester's own makes
and drops them (tsql_security), seen through a client of its own: python3-tds (pytds)."""

import os
import tempfile
import time
import unittest

import pytds

from tsql_sqlite import split_go

from test_tds_server import PASSWORD, PROGRAM_ROLE, rows_to_the_end, start_server, stop_server

LOGIN, LOGIN_PASSWORD = "pellmark_test_0123", "Xy7-strong.Pass"


class LoginsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.server, cls.port = start_server(cls.dir.name, "--roles-script", PROGRAM_ROLE)

    @classmethod
    def tearDownClass(cls):
        stop_server(cls.server)
        cls.dir.cleanup()

    def connect(self, login="sa", password=PASSWORD):
        return pytds.connect("127.0.0.1", "PELLMARKONLINE", login, password, port=self.port, autocommit=True,
                             login_timeout=10)

    def run_as_sa(self, *statements):
        with self.connect() as conn, conn.cursor() as cur:
            for sql in statements:
                cur.execute(sql)
                rows_to_the_end(cur)

    def refusal(self, cur, sql):
        with self.assertRaises(pytds.Error) as caught:
            cur.execute(sql)
            rows_to_the_end(cur)
        return caught.exception.number, caught.exception.text

    def drop_login_when_its_sessions_end(self, cur):
        """The server ends a session when it reads the end of its socket, a moment after the client closed it."""
        for _ in range(50):
            try:
                cur.execute("DROP LOGIN [%s]" % LOGIN)
                return
            except pytds.Error as error:
                if error.number != 15434:
                    raise
                time.sleep(0.05)
        self.fail("DROP LOGIN is still refused after the session ended")

    def test_a_login_made_in_the_role_has_its_rights_until_dropped(self):
        self.run_as_sa("CREATE LOGIN [%s] WITH PASSWORD = N'%s', CHECK_POLICY = ON" % (LOGIN, LOGIN_PASSWORD),
                       "CREATE USER [%s] FOR LOGIN [%s] WITH DEFAULT_SCHEMA = dbo" % (LOGIN, LOGIN),
                       "ALTER ROLE pellmark_program ADD MEMBER [%s]" % LOGIN)
        with self.connect() as admin, admin.cursor() as sa:
            with self.connect(LOGIN, LOGIN_PASSWORD) as conn, conn.cursor() as cur:
                cur.execute("SELECT COUNT(*) FROM tblDealer")
                self.assertEqual(cur.fetchall(), [(0,)])
                self.assertEqual(self.refusal(cur, "UPDATE tblDealer SET Active = 0")[0], 229)
                self.assertEqual(self.refusal(cur, "CREATE LOGIN other WITH PASSWORD = N'x'"),
                                 (15247, "User does not have permission to perform this action."))
                self.assertEqual(self.refusal(sa, "DROP LOGIN [%s]" % LOGIN),
                                 (15434, "Could not drop login '%s' as the user is currently logged in." % LOGIN))
                self.assertEqual(self.refusal(sa, "DROP ROLE pellmark_program"),
                                 (15144, "The role has members. It must be empty before it can be dropped."))
            sa.execute("DROP USER [%s]" % LOGIN)
            self.drop_login_when_its_sessions_end(sa)
            with self.assertRaises(pytds.Error) as caught:
                self.connect(LOGIN, LOGIN_PASSWORD)
            self.assertEqual(caught.exception.number, 18456)

    def test_the_set_up_statements_refused_as_sql_server_refuses_them(self):
        cases = [
            ("a login made twice", ["CREATE LOGIN twice WITH PASSWORD = N'Pw-1.twice'"],
             "CREATE LOGIN twice WITH PASSWORD = N'Pw-1.twice'",
             (15025, "The server principal 'twice' already exists.")),
            ("a user of no login", [], "CREATE USER nobody FOR LOGIN nobody",
             (15007, "'nobody' is not a valid login or you do not have permission.")),
            ("a user dropped that is not there", [], "DROP USER nobody",
             (15151, "Cannot drop the user 'nobody', because it does not exist or you do not have permission.")),
            ("a member of no role", ["CREATE LOGIN lone WITH PASSWORD = N'Pw-1.lone'", "CREATE USER lone"],
             "ALTER ROLE no_such_role ADD MEMBER lone",
             (15151, "Cannot add the principal 'lone', because it does not exist or you do not have permission.")),
            ("a role dropped that is not there", [], "DROP ROLE no_such_role",
             (15151, "Cannot drop the role 'no_such_role', because it does not exist or you do not have "
                     "permission.")),
        ]
        with self.connect() as conn, conn.cursor() as cur:
            for name, before, sql, expected in cases:
                with self.subTest(name):
                    for statement in before:
                        cur.execute(statement)
                    self.assertEqual(self.refusal(cur, sql), expected)

    def test_the_guarded_drops_of_the_set_up_run_again_and_again(self):
        drops = ["IF OBJECT_ID(N'dbo.VwCustDetails', N'V') IS NOT NULL DROP VIEW dbo.VwCustDetails",
                 "IF OBJECT_ID(N'dbo.Pack_Send', N'FN') IS NOT NULL DROP FUNCTION dbo.Pack_Send",
                 "IF DATABASE_PRINCIPAL_ID(N'pellmark_program') IS NOT NULL DROP ROLE pellmark_program"]
        self.run_as_sa(*(drops + drops))
        with self.connect() as conn, conn.cursor() as cur:
            cur.execute("SELECT OBJECT_ID(N'dbo.VwCustDetails'), DATABASE_PRINCIPAL_ID(N'pellmark_program')")
            self.assertEqual(cur.fetchall(), [(None, None)])
        # The role script then makes them again, as on a fresh catalog.
        with open(PROGRAM_ROLE, encoding="utf-8") as script:
            self.run_as_sa(*split_go(script.read()))
        with self.connect() as conn, conn.cursor() as cur:
            cur.execute("SELECT CASE WHEN OBJECT_ID(N'dbo.VwCustDetails') IS NULL THEN 0 ELSE 1 END, "
                        "DATABASE_PRINCIPAL_ID(N'pellmark_program')")
            self.assertEqual(cur.fetchall(), [(1, 1)])

if __name__ == "__main__":
    unittest.main(verbosity=2)
