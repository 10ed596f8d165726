#!/usr/bin/python3
"""The test SQL Server, seen through a client of its own: python3-tds (pytds)."""

import datetime
import decimal
import json
import os
import sys
import tempfile
import unittest

import pytds
from pytds import tds_base, tds_types

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sqlserver_target  # noqa: E402
import tsql_sqlite as tsql  # noqa: E402
from sqlserver_target import start_server, stop_server  # noqa: E402
from test_sqlserver_rules import SqlServerRulesTest, rows_to_the_end  # noqa: E402,F401 (its cases run here too)

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAM_ROLE = os.path.join(HERE, "..", "..", "src", "store", "sqlserver", "sqlserver_program_role.sql")
PASSWORD = sqlserver_target.LOCAL_PASSWORD
PROGRAM_LOGIN, PROGRAM_PASSWORD = "pellmark_dealer_client", "Pr0gram-pw"
KEY = "N'tRR4Kel'"


def typed(sqltype, value):
    return tds_base.Column(type=sqltype, value=value)


REAL_SERVER = sqlserver_target.real_settings() is not None
ONLY_OURS = "a real SQL Server is named in %s: " % sqlserver_target.ENVIRONMENT


@unittest.skipIf(REAL_SERVER, ONLY_OURS + "these cases are of the test server's own request log, close-at and "
                 "delay, its logins, and rows it writes into the program's tables")
class TdsServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.log_path = os.path.join(cls.dir.name, "requests.jsonl")
        cls.server, cls.port = start_server(cls.dir.name, "--log", cls.log_path)

    @classmethod
    def tearDownClass(cls):
        stop_server(cls.server)
        cls.dir.cleanup()

    def control(self, command):
        self.server.stdin.write(command + "\n")
        self.server.stdin.flush()
        self.assertEqual(self.server.stdout.readline().strip(), "OK " + command)

    def connect(self, password=PASSWORD, database="PELLMARKONLINE", **options):
        return pytds.connect("127.0.0.1", database, "sa", password, port=self.port, autocommit=True,
                             login_timeout=10, **options)

    def query(self, sql, params=None):
        with self.connect() as conn, conn.cursor() as cur:
            cur.execute(sql, params)
            return cur.fetchall(), [(d[0], d[1]) for d in cur.description]

    def test_logins_the_server_refuses(self):
        cases = [("wrong password", "not-it", "PELLMARKONLINE", "Login failed for user 'sa'."),
                 ("unknown database", PASSWORD, "NOSUCHDB", 'Cannot open database "NOSUCHDB" requested by the login.')]
        for name, password, database, text in cases:
            with self.subTest(name):
                with self.assertRaises(pytds.Error) as caught:
                    self.connect(password=password, database=database)
                # SQL Server ends both with 18456; pytds keeps the last number and every text.
                self.assertEqual(caught.exception.number, 18456)
                self.assertIn(text, str(caught.exception))

    def test_login_error_refuses_every_login_with_that_number(self):
        # (number, the numbers the answer carries, words of its first text)
        cases = [(18486, [18486], "because the account is currently locked out"),
                 (18487, [18487], "Reason: The password of the account has expired."),
                 (18488, [18488], "Reason: The password of the account must be changed."),
                 (4060, [4060, 18456], 'Cannot open database "PELLMARKONLINE" requested by the login.'),
                 (911, [911, 18456], "Database 'PELLMARKONLINE' does not exist."),
                 (4064, [4064, 18456], "Cannot open user default database. Login failed.")]
        try:
            for number, numbers, text in cases:
                with self.subTest(number):
                    self.control("login-error %d" % number)
                    with self.assertRaises(pytds.Error) as caught:
                        self.connect()
                    # pytds keeps the last number and every text
                    self.assertEqual(caught.exception.number, numbers[-1])
                    self.assertIn(text, str(caught.exception))
        finally:
            self.control("login-error off")
        with self.connect():
            pass

    def test_values_of_every_type_come_back_with_their_types(self):
        created = datetime.datetime(2024, 2, 29, 13, 45, 6, 123000)
        with self.connect() as conn, conn.cursor() as cur:
            cur.execute("INSERT INTO tblClientDetails (CDKey, DealerID, CustName, CreationDate, ExpiryDate, "
                        "TotalPendingBalance, Area) VALUES (%s, %s, %s, %s, %s, %s, %s)",
                        (typed(tds_types.VarCharType(30), "TYPES-Café €"), 7, "Ünicode ✓ name",
                         typed(tds_types.DateTimeType(), created), None, 1234.5, typed(tds_types.VarCharType(10), None)))
            self.assertEqual(cur.rowcount, 1)
            cur.execute("SELECT InstID, CDKey, DealerID, CustName, CreationDate, ExpiryDate, TotalPendingBalance, "
                        "Area, 2.5 * DealerID AS Half, ISNULL(CustName, 'x') + ' !' AS Joined, 0 as ID "
                        "FROM tblClientDetails WHERE CDKey = %s", ("types-café €",))
            rows = cur.fetchall()
            types = {d[0]: d[1] for d in cur.description}
        self.assertEqual(len(rows), 1, "= on text ignores case")
        _inst, key, dealer, name, creation, expiry, balance, area, half, joined, zero = rows[0]
        self.assertEqual((key, dealer, name, creation, expiry, balance, area, half, joined, zero),
                         ("TYPES-Café €", 7, "Ünicode ? name", created, None, decimal.Decimal("1234.5"), None, 17.5,
                          "Ünicode ? name !", 0))
        self.assertEqual((types["CDKey"], types["DealerID"], types["CreationDate"], types["TotalPendingBalance"],
                          types["Half"], types["Joined"], types["ID"]),
                         (167, 56, 61, 60, 62, 167, 56))

    def test_packing_functions(self):
        cases = [("known value", "dbo.Pack_Send(N'tRR4Kel', 'ABC')", "351011"),
                 ("empty key", "dbo.Pack_Send(N'', 'AB')", "4142"),
                 ("null", "dbo.Pack_Send(N'k', NULL)", None),
                 ("round trip in 1252", "dbo.Pack_Receive(N'tRR4Kel', dbo.Pack_Send(N'tRR4Kel', 'Café € 10'))",
                  "Café € 10"),
                 ("euro packs as one byte", "dbo.Pack_Send(N'', '€')", "80")]
        for name, expression, expected in cases:
            with self.subTest(name):
                rows, columns = self.query("SELECT " + expression + " AS v")
                self.assertEqual(rows[0][0], expected)
                self.assertEqual(columns[0][1], 167)

    def test_the_programs_statements(self):
        unpack = lambda column: " dbo.Pack_Receive(%s, %s) " % (KEY, column)  # noqa: E731
        pack = " dbo.Pack_Send(%s, %%s) " % KEY
        with self.connect() as conn, conn.cursor() as cur:
            cur.execute("INSERT INTO tblDealer (DealerID, DealerName, sTATE, Active) VALUES (%s, %s, %s, %s)",
                        (301, "D'Souza Traders", "Kerala", 1))
            cur.execute("INSERT INTO tblCities (City, state) VALUES ('Kochi', 'Kerala'), ('Aluva', 'kerala')")
            cur.execute("INSERT INTO tblClientDetails (CDKey, ProductName, DealerID, CreationDate, CustCode, "
                        "OLDCDKEY) VALUES (%s, %s, %s, %s, " + pack + ", %s)",
                        ("PACC-OLD", "Pellmark Accounts", 301, datetime.datetime(2024, 1, 1), "CL-1", None))
            cur.execute("INSERT INTO tblClientDetails (CDKey, ProductName, DealerID, CreationDate, OLDCDKEY) "
                        "VALUES (%s, %s, %s, %s, %s)",
                        ("PACC-NEW", "Pellmark Accounts", 301, datetime.datetime(2024, 6, 1), "  PACC-OLD  "))
            cur.execute(" CREATE view VwCustDetails  as SELECT      InstID, CDKey, LIcenseDetails AS PODetails, "
                        "dbo.Pack_Receive(%s, CustCode) AS CustCode, OLDCDKEY, CreationDate, (SELECT     "
                        "dbo.Pack_Receive(%s, CustCode) AS CustCode From tblClientDetails  WHERE      (CDKey = "
                        "RTRIM(LTRIM(tblClientDetails_1.OLDCDKEY)))) AS OLDclientNAme,DealerID FROM         "
                        "tblClientDetails AS tblClientDetails_1  " % (KEY, KEY))
            cur.execute(" ALTER view VwCustDetails  as SELECT      InstID, CDKey, LIcenseDetails AS PODetails, "
                        "dbo.Pack_Receive(%s, CustCode) AS CustCode, OLDCDKEY, CreationDate, (SELECT     "
                        "dbo.Pack_Receive(%s, CustCode) AS CustCode From tblClientDetails  WHERE      (CDKey = "
                        "RTRIM(LTRIM(tblClientDetails_1.OLDCDKEY)))) AS OLDclientNAme,DealerID FROM         "
                        "tblClientDetails AS tblClientDetails_1  " % (KEY, KEY))
        cases = [
            ("recent keys through the view, filtered on joined texts",
             " Select TOP (100) * from  VwCustDetails Where (DealerID = 301 and ISNULL(CdKey, '') + "
             "ISNULL(PODetails, '') + ISNULL(CustCode, '') + ISNULL(OLDCDKEY, '') + ISNULL(OLDclientNAme, '') "
             "like %s )  ORDER BY CreationDate DESC", ("%cl-1%",),
             [("PACC-NEW", "CL-1"), ("PACC-OLD", "CL-1")], lambda r: (r[1], r[6] or r[3])),
            ("product counts", "Select tblClientDetails.ProductName, COUNT(tblClientDetails.ProductName) AS "
             "CountOF from tblClientDetails where  DealerID=301 and OrganisationName IS NULL group by "
             "tblClientDetails.ProductName Order by ProductName ", None, [("Pellmark Accounts", 2)], tuple),
            ("kerala cities, any case", "Select 0 as ID ,City from tblCities where state='Kerala' Order by "
             "State,City ", None, [(0, "Aluva"), (0, "Kochi")], tuple),
            ("dealer of user", "sELECT sTATE,DealerName FROM TBLDEALER WHERE dEALERid=301", None,
             [("Kerala", "D'Souza Traders")], tuple),
            ("server date", "Select top 1 Getdate() as ServDate from tblDealer", None, [(True,)],
             lambda r: (isinstance(r[0], datetime.datetime),)),
            ("key row", " Select Getdate() as MyDay,ExpiryDate," + unpack("CustCode") +
             " as CustCode1, * from tblClientDetails where CDKey=%s", ("pacc-old",), [("CL-1", "PACC-OLD")],
             lambda r: (r[2], r[4])),
            ("pending keys", "  SELECT     InstID, CDKey, ProductName, CreationDate, ExpiryDate,LIcenseDetails as "
             "PODetails From tblClientDetails WHERE     (ISNULL(OrganisationName, 'NULL') = 'NULL') and "
             "dealerID=301 ORDER BY CreationDate DESC", None, ["PACC-NEW", "PACC-OLD"], lambda r: r[1]),
            ("search by client code", "SELECT  top 20  instID, " + unpack("CustCode") + " as CustCode From "
             "tblClientDetails where " + unpack("CustCode") + " LIke %s or " + unpack("CustName") + " like  %s",
             ("%CL-%", "%CL-%"), [("CL-1",)], lambda r: (r[1],)),
        ]
        for name, sql, params, expected, shape in cases:
            with self.subTest(name):
                rows, _columns = self.query(sql, params)
                self.assertEqual([shape(r) for r in rows], expected)
        with self.connect() as conn, conn.cursor() as cur:
            cur.execute("  update tblClientDetails set WarningNote=%s, CustCode=" + pack + ", InstallationDate=%s,"
                        "Status='WAITING FOR AUTHORISATION'  where CDKey=%s and OrganisationName IS NULL",
                        ("note", "CL-2", datetime.datetime(2024, 7, 1), "PACC-NEW"))
            self.assertEqual(cur.rowcount, 1)
            cur.execute(" DROP VIEW VwCustDetails  ")

    def test_several_statements_answer_in_one_request(self):
        with self.connect() as conn, conn.cursor() as cur:
            cur.execute("INSERT INTO tblDealer (DealerID, DealerName) VALUES (711, 'Dealer 711'), (712, 'Dealer 712')")
        statements = ("SELECT DealerName FROM tblDealer WHERE DealerID = {id};"
                      "  UPDATE tblDealer SET DealerName = {name} WHERE DealerID IN (711, 712)\n"
                      "SELECT DealerID, DealerName FROM tblDealer WHERE DealerID IN (711, 712) ORDER BY DealerID")
        cases = [("plain batch", "batch", None, statements.format(id="711", name="'Batch Traders'"), None,
                  "Dealer 711", "Batch Traders"),
                 ("sp_executesql", "rpc", "sp_executesql", statements.format(id="%s", name="%s"),
                  (711, "Call Traders"), "Batch Traders", "Call Traders")]
        for name, kind, proc, sql, params, before, after in cases:
            with self.subTest(name):
                path = os.path.join(self.dir.name, "several-%s.jsonl" % kind)
                self.control("log " + path)
                try:
                    with self.connect() as conn, conn.cursor() as cur:
                        cur.execute(sql, params)
                        self.assertEqual(cur.fetchall(), [(before,)])
                        self.assertTrue(cur.nextset())
                        self.assertEqual(cur.rowcount, 2)
                        self.assertTrue(cur.nextset())
                        self.assertEqual(cur.fetchall(), [(711, after), (712, after)])
                        self.assertFalse(cur.nextset())
                finally:
                    self.control("log " + self.log_path)
                with open(path, encoding="utf-8") as log:
                    entries = [json.loads(line) for line in log]
                self.assertEqual([(e["kind"], e["proc"]) for e in entries],
                                 [("prelogin", None), ("login7", None), (kind, proc)])

    def test_rows_in_no_asked_order_come_in_another_order_than_stored(self):
        # A client that relies on an order it did not ask for fails here as it would on SQL Server.
        with self.connect() as conn, conn.cursor() as cur:
            cur.execute("INSERT INTO tblCities (City, state) VALUES ('Order 1', 'Nowhere'), ('Order 2', 'Nowhere'), "
                        "('Order 3', 'Nowhere')")
        where = " FROM tblCities WHERE state = 'Nowhere'"
        cases = [("plain", "SELECT City" + where, ["Order 3", "Order 2", "Order 1"]),
                 ("TOP takes its rows, in no order either", "SELECT TOP 2 City" + where, ["Order 2", "Order 1"]),
                 ("an ORDER BY inside does not order the result",
                  "SELECT City FROM (SELECT TOP 3 City" + where + " ORDER BY City) AS q", ["Order 3", "Order 2", "Order 1"]),
                 ("ties under ORDER BY", "SELECT City" + where + " ORDER BY state", ["Order 3", "Order 2", "Order 1"]),
                 ("ORDER BY", "SELECT City" + where + " ORDER BY City", ["Order 1", "Order 2", "Order 3"])]
        for name, sql, expected in cases:
            with self.subTest(name):
                self.assertEqual([r[0] for r in self.query(sql)[0]], expected)

    def test_close_at_drops_the_chosen_request(self):
        conn = self.connect()
        cur = conn.cursor()
        self.control("close-at 2")
        cur.execute("SELECT 1 AS one")
        self.assertEqual(cur.fetchall(), [(1,)])
        with self.assertRaises((pytds.Error, OSError, EOFError)):
            cur.execute("SELECT 2 AS two")
            cur.fetchall()
        self.assertEqual(self.query("SELECT 3 AS three")[0], [(3,)], "the next one is answered again")
        with open(self.log_path, encoding="utf-8") as log:
            entries = [json.loads(line) for line in log]
        closed = [e for e in entries if e["closed"]]
        self.assertEqual([e["sql"] for e in closed], ["SELECT 2 AS two"])

    def test_a_delay_past_the_clients_timeout_times_it_out(self):
        with self.connect(timeout=1) as conn, conn.cursor() as cur:
            self.control("delay 4000")
            try:
                with self.assertRaises(pytds.TimeoutError):
                    cur.execute("SELECT 4 AS four")
            finally:
                self.control("delay 0")
        self.assertEqual(self.query("SELECT 5 AS five")[0], [(5,)], "answers come at once again")

    def test_the_log_has_one_entry_per_request(self):
        path = os.path.join(self.dir.name, "one-connection.jsonl")
        self.control("log " + path)
        try:
            with self.connect() as conn, conn.cursor() as cur:
                cur.execute("SELECT DealerID FROM tblDealer WHERE DealerID = 0")
                cur.fetchall()
                cur.execute("SELECT DealerID FROM tblDealer WHERE DealerName = %s AND DealerID = %s AND "
                            "DealerID <> %s", (typed(tds_types.VarCharType(30), "x"), 3, 2.5))
                cur.fetchall()
        finally:
            self.control("log " + self.log_path)
        with open(path, encoding="utf-8") as log:
            entries = [json.loads(line) for line in log]
        self.assertEqual([e["kind"] for e in entries], ["prelogin", "login7", "batch", "rpc"])
        self.assertEqual(len({e["n"] for e in entries}), 4)
        rpc = entries[-1]
        self.assertEqual((rpc["proc"], rpc["params"][2:]), ("sp_executesql", ["varchar(30)", "int", "float"]))
        self.assertIn("DealerName = @", rpc["sql"])


class RealServerSettingsTest(unittest.TestCase):
    def test_settings_of_a_real_server(self):
        base = "host=db.example;port=1433;catalog=PELLMARKONLINE;login=tester;"
        cases = [("plain", base + "password=pw", {"password": "pw"}),
                 ("braces keep ';' and an undoubled '}'", base + "password={a;b}}c};ca_file={/x/ca.pem}",
                  {"password": "a;b}c", "ca_file": "/x/ca.pem"}),
                 ("keys in any case, spaces around", base.upper().replace("DB.EXAMPLE", "db.example") +
                  " PASSWORD = pw ", {"password": "pw"}),
                 ("no password", base, "no password"),
                 ("unclosed brace", base + "password={pw", "no closing brace"),
                 ("unknown key", base + "password=pw;pwd=x", "unknown key 'pwd'"),
                 ("port not a number", base.replace("1433", "14x3") + "password=pw", "not a port number")]
        for name, text, expected in cases:
            with self.subTest(name):
                if isinstance(expected, dict):
                    settings = sqlserver_target.parse_settings(text)
                    self.assertEqual({k: settings[k] for k in expected}, expected)
                    self.assertEqual(settings["host"], "db.example")
                else:
                    with self.assertRaisesRegex(ValueError, expected):
                        sqlserver_target.parse_settings(text)


@unittest.skipIf(REAL_SERVER, ONLY_OURS + "these cases are of the role script as the test server reads it, "
                 "and of rows it writes into the program's tables")
class ProgramLoginTest(unittest.TestCase):
    """The program's own login, in the role that src/store/sqlserver/sqlserver_program_role.sql makes: it
    runs the program's statements and is refused anything else with SQL Server's error, which sa is not."""

    VIEW = (" ALTER view VwCustDetails  as SELECT      InstID, CDKey, LIcenseDetails AS PODetails, "
            "dbo.Pack_Receive(%s, CustCode) AS CustCode, OLDCDKEY, CreationDate, (SELECT     "
            "dbo.Pack_Receive(%s, CustCode) AS CustCode From tblClientDetails  WHERE      (CDKey = "
            "RTRIM(LTRIM(tblClientDetails_1.OLDCDKEY)))) AS OLDclientNAme,DealerID FROM         "
            "tblClientDetails AS tblClientDetails_1  " % (KEY, KEY))

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.server, cls.port = start_server(cls.dir.name, "--roles-script", PROGRAM_ROLE, "--login-in-role",
                                           PROGRAM_LOGIN, PROGRAM_PASSWORD, "pellmark_program")
        pack = " dbo.Pack_Send(%s, %%s) " % KEY
        with cls.connect("sa", PASSWORD) as conn, conn.cursor() as cur:
            cur.execute("INSERT INTO tblDealer (DealerID, DealerName, sTATE, Active) VALUES (301, 'Kochi Traders', "
                        "'Kerala', 1)")
            cur.execute("INSERT INTO tblUser (UserName, Password, DealerID, DistributorID, Role) VALUES "
                        "('dealer1', 'pw''1', 301, 300, 'DEALER')")
            cur.execute("INSERT INTO tblCities (City, state) VALUES ('Kochi', 'Kerala')")
            cur.execute("INSERT INTO tblClientDetails (CDKey, ProductName, DealerID, CreationDate, CustCode, "
                        "OrganisationName) VALUES ('PACC-TAKEN', 'Pellmark Accounts', 301, '20240101', " + pack +
                        ", " + pack + ")", ("CL-1", "Café Ltd"))
            cur.execute("INSERT INTO tblClientDetails (CDKey, ProductName, DealerID, CreationDate) VALUES "
                        "('PACC-FREE', 'Pellmark Accounts', 301, '20240601')")
            # Objects of the administrator's beside the program's: a table outside the role, a view of
            # it that the role may read in part, a view it may not change.
            cur.execute("CREATE TABLE tblDealerNotes (DealerID INT, Note VARCHAR(100))")
            cur.execute("INSERT INTO tblDealerNotes (DealerID, Note) VALUES (301, 'pays late')")
            cur.execute("CREATE VIEW VwDealerNotes AS SELECT DealerID, Note FROM tblDealerNotes")
            cur.execute("GRANT SELECT (DealerID) ON dbo.VwDealerNotes TO pellmark_program")
            cur.execute("CREATE VIEW VwScratch AS SELECT 1 AS One")

    @classmethod
    def tearDownClass(cls):
        stop_server(cls.server)
        cls.dir.cleanup()

    @classmethod
    def connect(cls, login, password):
        return pytds.connect("127.0.0.1", "PELLMARKONLINE", login, password, port=cls.port, autocommit=True,
                             login_timeout=10)

    def test_the_program_login_runs_the_programs_statements(self):
        unpack = lambda column: " dbo.Pack_Receive(%s, %s) " % (KEY, column)  # noqa: E731
        pack = " dbo.Pack_Send(%s, %%s) " % KEY
        registration = ("  update tblClientDetails set WarningNote=%s, ComputerName=%s,DealerID=301,DealerName=%s,"
                        "CustCode=" + pack + ", OrganisationName=" + pack + ", CustName=" + pack + ", address=" +
                        pack + ", Phone=" + pack + ", InstallationDate=%s, RegCode=" + pack + ",BusinessType=%s , "
                        "emailID=" + pack + ", MobileNo=" + pack + ", PurchaseDate=%s,Status='WAITING FOR "
                        "AUTHORISATION',Area=%s  where CDKey=%s and OrganisationName IS NULL")
        today = datetime.datetime(2026, 12, 13)
        # (name, statement, values, rows or changed rows it gives; None: not counted)
        cases = [
            ("the first active version", "INSERT INTO [tblActiveVersion] ([ActiveVersionID]) Values (107)", None, 1),
            ("active version", "Select activeVersionID from tblActiveVersion", None, 1),
            ("user by name and password", "Select * from tblUser where UserName=%s and Password=%s",
             ("dealer1", "pw'1"), 1),
            ("server date", "Select top 1 Getdate() as ServDate from tblUser", None, 1),
            ("dealer choice", "Select * from tblDealer where Active=1 Order by DealerName ", None, 1),
            ("desk's cities", "Select 0 as ID ,City from tblCities where state='Kerala' Order by State,City ", None,
             1),
            ("the view altered for the packing key", "SET XACT_ABORT ON;\nEXEC(N'%s')" % self.VIEW.replace("'", "''"),
             None, None),
            ("recent keys through the view", " Select TOP (100) * from  VwCustDetails Where (DealerID = 301 )  "
             "ORDER BY CreationDate DESC", None, 2),
            ("key row", " Select Getdate() as MyDay,ExpiryDate," + unpack("CustCode") + " as CustCode1, * from "
             "tblClientDetails where CDKey=%s", ("PACC-TAKEN",), 1),
            ("registration", registration,
             ("Online by dealer1", "COUNTER-1", "Kochi Traders", "CL-2", "Ravi & Sons", "Ravi", "Beach Road",
              "0484", today, "RG-2", "RETAIL", "r@x.in", "98470", today, "Kochi", "PACC-FREE"), 1),
            ("password change", "update tblUser set Password=%s where  userName=%s", ("pw'1", "dealer1"), 1),
            ("a table read through a view of the same owner", "SELECT DealerID FROM VwDealerNotes", None, 1),
        ]
        with self.connect(PROGRAM_LOGIN, PROGRAM_PASSWORD) as conn, conn.cursor() as cur:
            for name, sql, values, count in cases:
                with self.subTest(name):
                    cur.execute(sql, values)
                    if count is not None:
                        self.assertEqual(len(cur.fetchall()) if cur.description else cur.rowcount, count)
                    rows_to_the_end(cur)

    def test_the_program_login_is_refused_the_rest_which_sa_may_do(self):
        def denied(permission, name, column=None):
            if column:
                return 230, "The %s permission was denied on the column '%s' of the object '%s', database " \
                    "'PELLMARKONLINE', schema 'dbo'." % (permission, column, name)
            return 229, "The %s permission was denied on the object '%s', database 'PELLMARKONLINE', schema " \
                "'dbo'." % (permission, name)

        cases = [
            ("a table outside the role", "SELECT Note FROM tblDealerNotes", denied("SELECT", "tblDealerNotes")),
            ("a column outside the role", "SELECT DealerID, Note FROM VwDealerNotes",
             denied("SELECT", "VwDealerNotes", "Note")),
            ("a key's column the desk does not write",
             "UPDATE tblClientDetails SET ExpiryDate = '20300101' WHERE CDKey = 'PACC-TAKEN'",
             denied("UPDATE", "tblClientDetails", "ExpiryDate")),
            ("a user's role", "UPDATE tblUser SET Role = 'COMPANY' WHERE UserName = 'dealer1'",
             denied("UPDATE", "tblUser", "Role")),
            ("a dealer", "UPDATE tblDealer SET Active = 0 WHERE DealerID = 301", denied("UPDATE", "tblDealer")),
            ("a new key", "INSERT INTO tblClientDetails (CDKey, DealerID) VALUES ('PACC-MINE', 301)",
             denied("INSERT", "tblClientDetails")),
            ("a user deleted", "DELETE FROM tblUser WHERE UserName = 'dealer1'", denied("DELETE", "tblUser")),
            ("a view made", "CREATE VIEW VwMine AS SELECT 1 AS One",
             (262, "CREATE VIEW permission denied in database 'PELLMARKONLINE'.")),
            ("another view altered", "EXEC(N'ALTER VIEW VwScratch AS SELECT 2 AS Two')",
             (3701, "Cannot alter the view 'VwScratch', because it does not exist or you do not have permission.")),
            ("a view dropped", "DROP VIEW VwScratch",
             (3701, "Cannot drop the view 'VwScratch', because it does not exist or you do not have permission.")),
            ("a permission granted", "GRANT SELECT ON dbo.tblDealer TO pellmark_program",
             (15151, "Cannot find the object 'tblDealer', because it does not exist or you do not have "
                     "permission.")),
        ]
        with self.connect(PROGRAM_LOGIN, PROGRAM_PASSWORD) as conn, conn.cursor() as cur:
            for name, sql, (number, text) in cases:
                with self.subTest(name):
                    with self.assertRaises(pytds.Error) as caught:
                        cur.execute(sql)
                        rows_to_the_end(cur)
                    self.assertEqual((caught.exception.number, caught.exception.text), (number, text))
                    self.assertEqual(caught.exception.severity, 16 if number == 15151 else 14)
        # The same as sa, each in a transaction that is rolled back.
        with self.connect("sa", PASSWORD) as conn, conn.cursor() as cur:
            for name, sql, _refusal in cases:
                with self.subTest("sa: " + name):
                    cur.execute("BEGIN TRANSACTION")
                    try:
                        cur.execute(sql)
                        rows_to_the_end(cur)
                    finally:
                        cur.execute("ROLLBACK TRANSACTION")

    def test_the_scripts_run_again_and_keep_what_was_granted(self):
        # The server ran both at its start; twice more here, as a vendor may.
        for _round in range(2):
            for path in (sqlserver_target.SCHEMA, PROGRAM_ROLE):
                with open(path, encoding="utf-8") as f, self.connect("sa", PASSWORD) as conn, conn.cursor() as cur:
                    for batch in tsql.split_go(f.read()):
                        cur.execute(batch)
                        while cur.nextset():  # an error of any statement fails the test
                            pass
        with self.connect(PROGRAM_LOGIN, PROGRAM_PASSWORD) as conn, conn.cursor() as cur:
            cur.execute("SELECT dbo.Pack_Receive(%s, OrganisationName) FROM tblClientDetails WHERE CDKey = "
                        "'PACC-TAKEN'" % KEY)
            self.assertEqual(cur.fetchall(), [("Café Ltd",)])

    def test_a_missing_view_is_told_apart_only_by_object_id(self):
        """ALTER VIEW names a missing view with 208 for any login, and one the login may not alter with 3701;
        OBJECT_ID shows an object only to a login that holds a permission on it."""
        # (name, type, the program's login sees it, sa sees it)
        cases = [("dbo.VwCustDetails", "V", True, True),
                 ("dbo.VwCustDetails", "U", False, False),
                 ("dbo.tblUser", "U", True, True),
                 ("dbo.VwScratch", "V", False, True),  # the role holds nothing on it
                 ("dbo.VwNoSuch", "V", False, False)]
        for login, password, column in ((PROGRAM_LOGIN, PROGRAM_PASSWORD, 2), ("sa", PASSWORD, 3)):
            with self.connect(login, password) as conn, conn.cursor() as cur:
                for case in cases:
                    with self.subTest(login=login, name=case[0], type=case[1]):
                        cur.execute("SELECT OBJECT_ID(N'%s', N'%s')" % case[:2])
                        self.assertEqual(cur.fetchall()[0][0] is not None, case[column])
                with self.subTest(login=login, altered="VwNoSuch"):
                    with self.assertRaises(pytds.Error) as caught:
                        cur.execute("EXEC(N'ALTER VIEW VwNoSuch AS SELECT 2 AS Two')")
                    self.assertEqual((caught.exception.number, caught.exception.text),
                                     (208, "Invalid object name 'VwNoSuch'."))


if __name__ == "__main__":
    unittest.main(verbosity=2)
