#!/usr/bin/python3
"""A SQL Server stand-in for the dealer client's tests: speaks TDS 7.4 on 127.0.0.1 and keeps the data
in a SQLite file.

    tds_server.py --database-file PATH --schema SCRIPT.sql --login sa --password PW \\
        --catalog PELLMARKONLINE [--port 0] [--delay-ms N] [--log PATH]
        [--encryption none|offer|require --cert PEM --key PEM] [--raw-log PATH]
        [--roles-script SCRIPT.sql --login-in-role NAME PW ROLE ...]

--schema runs at every start, so it must run again without an error; the packing functions run from
the T-SQL text it gives them (tsql_functions), and a function body with T-SQL the server does not know
stops the server with a line that names it.

--login and --password name the administrator, who may do anything. --roles-script is run by the
administrator after the schema, at every start; the roles it creates and the permissions it grants
bind each --login-in-role, whose statements are refused with SQL Server's errors (229 and its kin)
where its role lacks a permission they need.

--encryption: "none" offers no encryption; "offer" encrypts what the client asks for (the whole
connection, or the login packet alone); "require" encrypts every connection whole and refuses a
client that cannot encrypt. TLS 1.2 at most. --raw-log appends every byte that crossed a socket.

Prints "LISTENING <port>" when ready. Reads commands from stdin, one a line, each answered with
"OK <command>": delay <ms>, close-at <k>, close-all, log <path>, attention on|off ("off": an
attention is logged but never acknowledged, as by a server that does not stop), login-error
<number>|off (every login is refused with that SQL Server error, tds_login_refusals.py says which).
EOF on stdin ends the server.
"""

import argparse
import json
import os
import select
import signal
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import tds_login_refusals  # noqa: E402
import tds_protocol as tds  # noqa: E402
import tds_tls  # noqa: E402
import tsql_security  # noqa: E402
import tsql_sqlite as tsql  # noqa: E402


class RequestLog:
    def __init__(self):
        self.lock = threading.Lock()
        self.file = None

    def open(self, path):
        with self.lock:
            if self.file:
                self.file.close()
            self.file = open(path, "a", encoding="utf-8") if path else None

    def write(self, entry):
        with self.lock:
            if self.file:
                self.file.write(json.dumps(entry, ensure_ascii=False) + "\n")
                self.file.flush()


class Server:
    def __init__(self, args):
        self.args = args
        self.lock = threading.Lock()
        self.serial = 0
        self.counted = 0          # requests since the last close-at
        self.close_at = 0
        self.delay_ms = args.delay_ms
        self.acknowledges_attention = True
        self.login_error = None   # the number every login is refused with, when set
        self.log = RequestLog()
        self.log.open(args.log)
        self.clients = set()
        self.next_conn = 0
        self.handles = 0
        self.raw_log = tds_tls.RawLog(args.raw_log)
        self.grants = tsql.rights.Grants()
        # login name -> (password, database role or None for the administrator), CREATE LOGIN's too
        self.logins = tsql_security.Logins(args.login, args.password, args.login_in_role)
        self.tls_context = tds_tls.server_context(args.cert, args.key) if args.encryption != "none" else None

    # -- requests ---------------------------------------------------------------------------------

    def count_request(self):
        """Numbers a request; says whether close-at picks it."""
        with self.lock:
            self.serial += 1
            self.counted += 1
            closing = self.close_at > 0 and self.counted == self.close_at
            if closing:
                self.close_at = 0
            return self.serial, closing

    def new_handle(self):
        with self.lock:
            self.handles += 1
            return self.handles

    # -- control ----------------------------------------------------------------------------------

    def control(self, line):
        words = line.split()
        if not words:
            return
        command = words[0]
        if command == "delay" and len(words) == 2:
            self.delay_ms = int(words[1])
        elif command == "close-at" and len(words) == 2:
            with self.lock:
                self.close_at = int(words[1])
                self.counted = 0
        elif command == "close-all":
            with self.lock:
                clients = list(self.clients)
            for client in clients:
                client.shut()
        elif command == "attention" and len(words) == 2 and words[1] in ("on", "off"):
            self.acknowledges_attention = words[1] == "on"
        elif command == "login-error" and len(words) == 2 and (
                words[1] == "off" or words[1].isdigit() and int(words[1]) in tds_login_refusals.REFUSALS):
            self.login_error = None if words[1] == "off" else int(words[1])
        elif command == "log" and len(words) >= 2:
            self.log.open(line.split(None, 1)[1])
        else:
            print("ERROR unknown command: %s" % line, flush=True)
            return
        print("OK %s" % line, flush=True)

    def serve(self):
        prepare_database(self.args, self.grants)
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        listener.bind(("127.0.0.1", self.args.port))
        listener.listen(16)
        threading.Thread(target=self.accept_loop, args=(listener,), daemon=True).start()
        print("LISTENING %d" % listener.getsockname()[1], flush=True)
        for line in sys.stdin:
            self.control(line.strip())
        os._exit(0)

    def accept_loop(self, listener):
        while True:
            sock, _addr = listener.accept()
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            with self.lock:
                self.next_conn += 1
                client = Client(self, sock, self.next_conn)
                self.clients.add(client)
            threading.Thread(target=client.run, daemon=True).start()


def prepare_database(args, grants):
    session = tsql.Session(args.database_file, 0, grants)
    try:
        tables = session.conn.cursor().execute("SELECT count(*) FROM sqlite_master WHERE type='table'").fetchall()
        if tables[0][0] == 0:
            session.conn.cursor().execute("PRAGMA journal_mode=WAL")
        if args.schema:
            # At every start: it leaves the tables of an existing database alone, and the packing
            # functions run from its text.
            run_script(session, args.schema, "schema script")
        if args.roles_script:
            run_script(session, args.roles_script, "roles script")
    finally:
        session.close()
    for name, _password, role in args.login_in_role:
        if not grants.has_role(role):
            raise SystemExit("--login-in-role %s: the roles script makes no role %s" % (name, role))


def run_script(session, path, what):
    with open(path, encoding="utf-8") as f:
        for batch in tsql.split_go(f.read()):
            for outcome in session.run_batch(batch):
                for failed in [outcome] + list(outcome.nested or ()):
                    if failed.error:
                        raise SystemExit("%s: %s %s" % (what, failed.error.number, failed.error.text))


# Per RPC call, counting every parameter sent: sp_executesql's statement and declaration take two of
# them, which leaves 2,098 for the values.
MAX_RPC_PARAMETERS = 2100


def describe_params(calls):
    return [p.wire for call in calls for p in call.params]


class Client:
    def __init__(self, server, sock, conn_id):
        self.server = server
        self.raw = tds_tls.LoggedSocket(sock, server.raw_log)
        self.sock = self.raw
        self.conn_id = conn_id
        self.stream = tds.PacketStream(self.raw)
        self.login_only = False  # TLS carries the LOGIN7 message alone
        self.stream.spid = 50 + conn_id
        self.session = None
        self.login_name = None
        self.prepared = {}       # handle -> (statement, declaration)
        self.closed = False
        self.request_ended = False  # an RPC's statement ended the whole request (XACT_ABORT)
        self.call_failed = False  # the call ended with an error of its own (266)

    def shut(self):
        self.closed = True
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        try:
            self.sock.close()
        except OSError:
            pass

    def run(self):
        try:
            while not self.closed:
                kind, payload = self.stream.read_message()
                self.handle(kind, payload)
        except (tds.ConnectionClosed, OSError):
            pass
        except Exception as error:  # a bug here must not take the server down
            sys.stderr.write("connection %d: %r\n" % (self.conn_id, error))
            import traceback
            traceback.print_exc()
        finally:
            self.shut()
            if self.session:
                self.session.close()
                self.server.logins.closed(self.login_name)
            with self.server.lock:
                self.server.clients.discard(self)

    # -- one request -------------------------------------------------------------------------------

    def handle(self, kind, payload):
        entry = {"n": 0, "conn": self.conn_id, "kind": None, "sql": None, "proc": None, "params": [],
                 "closed": False, "tls": self.stream.sock is not self.raw}
        request = None
        if self.login_only and kind == tds.PKT_LOGIN7:
            self.stream.sock = self.raw  # the answer to the login and all that follows go in clear
            self.login_only = False
        if kind == tds.PKT_PRELOGIN:
            entry["kind"] = "prelogin"
        elif kind == tds.PKT_LOGIN7:
            entry["kind"] = "login7"
            request = tds.parse_login7(payload)
        elif kind == tds.PKT_BATCH:
            entry["kind"] = "batch"
            request = tds.parse_batch(payload)
            entry["sql"] = request
        elif kind == tds.PKT_RPC:
            entry["kind"] = "rpc"
            request = tds.parse_rpc(payload)
            entry["proc"] = request[0].proc if request else None
            entry["params"] = describe_params(request)
            entry["sql"] = self.statement_of(request[0]) if request else None
        elif kind == tds.PKT_TRANSACTION:
            entry["kind"] = "transaction"
            request = tds.parse_transaction(payload)
            entry["sql"] = {tds.TM_BEGIN: "BEGIN TRANSACTION", tds.TM_COMMIT: "COMMIT TRANSACTION",
                            tds.TM_ROLLBACK: "ROLLBACK TRANSACTION"}.get(request[0], "TM %d" % request[0])
            if request[1]:
                entry["sql"] += "; BEGIN TRANSACTION"
        elif kind == tds.PKT_ATTENTION:
            entry["kind"] = "attention"
        else:
            entry["kind"] = "packet-%d" % kind
        entry["n"], closing = self.server.count_request()
        entry["closed"] = closing
        self.server.log.write(entry)
        if closing:
            self.shut()
            return
        if kind == tds.PKT_ATTENTION:
            if self.server.acknowledges_attention:
                self.send(tds.done(tds.DONE_ATTN))
            return
        if not self.wait_delay():
            return
        if kind == tds.PKT_PRELOGIN:
            self.prelogin(payload)
        elif kind == tds.PKT_LOGIN7:
            self.login(request)
        elif self.session is None:
            self.shut()
        elif kind == tds.PKT_BATCH:
            self.send(self.batch_answer(request))
        elif kind == tds.PKT_RPC:
            self.send(self.rpc_answer(request))
        elif kind == tds.PKT_TRANSACTION:
            self.send(self.transaction_answer(request))
        else:
            self.shut()

    def send(self, data):
        self.stream.write_message(tds.PKT_REPLY, data)

    def wait_delay(self):
        """Waits the set delay. An attention that comes meanwhile cancels the answer: False."""
        delay = self.server.delay_ms / 1000.0
        end = time.monotonic() + delay
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return True
            ready, _, _ = select.select([self.raw], [], [], left)
            if ready:
                kind, payload = self.stream.read_message()
                if kind == tds.PKT_ATTENTION:
                    entry = {"n": 0, "conn": self.conn_id, "kind": "attention", "sql": None, "proc": None,
                             "params": [], "closed": False}
                    entry["n"], closing = self.server.count_request()
                    entry["closed"] = closing
                    self.server.log.write(entry)
                    if closing:
                        self.shut()
                    else:
                        self.send(tds.done(tds.DONE_ATTN))
                    return False
                # Anything else while waiting breaks the protocol's turn taking.
                self.shut()
                return False

    @staticmethod
    def statement_of(call):
        names = ("sp_executesql", "sp_prepexec", "sp_cursoropen", "sp_prepare", "sp_cursorprepexec",
                 "sp_cursorprepare")
        if call.proc.lower() in names:
            for p in call.params:
                if isinstance(p.value, str) and not p.output and p.wire.startswith(("nvarchar", "ntext", "varchar",
                                                                                    "nchar", "text")):
                    if call.proc.lower() in ("sp_prepexec", "sp_prepare", "sp_cursorprepexec",
                                             "sp_cursorprepare"):
                        # handle, declaration, statement
                        texts = [q for q in call.params if isinstance(q.value, str)]
                        return texts[1].value if len(texts) > 1 else texts[0].value
                    return p.value
        return None

    # -- login -------------------------------------------------------------------------------------

    def prelogin(self, payload):
        asked = tds.parse_prelogin(payload).get(tds.PL_ENCRYPTION, bytes([tds.ENCRYPT_NOT_SUP]))[:1]
        asked = asked[0] if asked else tds.ENCRYPT_NOT_SUP
        mode = self.server.args.encryption
        if mode == "none":
            answer = tds.ENCRYPT_NOT_SUP
        elif mode == "offer":
            answer = {tds.ENCRYPT_OFF: tds.ENCRYPT_OFF, tds.ENCRYPT_NOT_SUP: tds.ENCRYPT_NOT_SUP}.get(
                asked, tds.ENCRYPT_ON)
        else:
            answer = tds.ENCRYPT_ON if asked == tds.ENCRYPT_ON else tds.ENCRYPT_REQ
        self.stream.write_message(tds.PKT_REPLY, tds.build_prelogin(self.conn_id, answer))
        if answer == tds.ENCRYPT_NOT_SUP:
            return
        if asked == tds.ENCRYPT_NOT_SUP:
            self.shut()  # encryption required, and the client cannot encrypt
            return
        # The TLS handshake follows, inside PRELOGIN packets.
        tls = tds_tls.TlsSocket(self.server.tls_context, self.raw)
        tls.handshake(self.stream.spid)
        self.stream.sock = tls
        self.login_only = answer == tds.ENCRYPT_OFF

    def login(self, login):
        args = self.server.args
        password, role = self.server.logins.get(login["user"], (None, None))
        database = login["database"] or args.catalog
        refusal = self.server.login_error
        if refusal is None and (password is None or login["password"] != password):
            refusal = 18456
        elif refusal is None and database.upper() != args.catalog.upper():
            refusal = 4060
        if refusal is not None:
            self.send(tds_login_refusals.answer(refusal, login["user"], database))
            self.shut()
            return
        size = login["packet_size"] if 512 <= login["packet_size"] <= 32767 else 4096
        self.session = tsql.Session(args.database_file, self.stream.spid, self.server.grants, role,
                                    self.server.logins)
        self.login_name = login["user"]
        self.server.logins.opened(self.login_name)
        answer = tds.env_change(1, args.catalog, "master") + \
            tds.message(5701, 2, 0, "Changed database context to '%s'." % args.catalog, info=True) + \
            tds.env_change(7, tds.COLLATION, b"") + \
            tds.env_change(2, "us_english", "") + \
            tds.message(5703, 1, 0, "Changed language setting to us_english.", info=True) + \
            tds.login_ack() + \
            tds.env_change(4, str(size), "4096") + \
            tds.done()
        self.send(answer)
        self.stream.packet_size = size

    # -- answers -----------------------------------------------------------------------------------

    def outcome_tokens(self, outcome, last, token=tds.done):
        """The tokens of one statement's outcome; `token` makes its DONE, DONEINPROC or DONEPROC.

        EXEC inside a batch: MS-TDS (2.2.7.7 DONEINPROC, 2.2.7.8 DONEPROC) has a DONEINPROC for each
        statement run inside a procedure, and a DONEPROC after the return status for a procedure executed
        through a SQL statement; so EXEC sp_executesql N'...' in a plain batch ends with RETURNSTATUS and
        DONEPROC. The document says nothing of EXEC of a text. Here it follows what SQL Server is known to
        send: the text's statements end with DONEINPROC (DONE_MORE, since more always follows), and the
        EXEC statement itself with the DONE of its batch (DONEINPROC inside a procedure), CurCmd 0xE0
        (EXECUTE) and no count, so a request still ends with a final DONE. Inside a procedure an EXEC of
        sp_executesql ends with DONEINPROC too: the return status belongs to the outermost call only.
        """
        out = bytearray()
        for inner in outcome.nested or ():
            out += self.outcome_tokens(inner, False, tds.done_in_proc)
        # SQL Server reports a transaction's begin or commit before the statement's error, and the
        # rollback that the error caused after it.
        caused = [e for e in outcome.events if outcome.error and e[0] == "rollback"]
        for event, descriptor in [e for e in outcome.events if e not in caused]:
            out += self.transaction_change(event, descriptor)
        status = 0 if last else tds.DONE_MORE
        if outcome.error:
            e = outcome.error
            out += tds.message(e.number, e.state, e.severity, e.text)
            status |= tds.DONE_ERROR
        for event, descriptor in caused:
            out += self.transaction_change(event, descriptor)
        if outcome.ends_request and outcome.error is None:
            status |= tds.DONE_ERROR  # an EXEC whose text XACT_ABORT ended
        if outcome.proc and token is tds.done:
            out += tds.return_status(1 if outcome.ends_request else 0)
            token = tds.done_proc
        columns = outcome.columns
        if columns is not None and outcome.error is None:
            try:
                body = bytearray(tds.col_metadata(columns))
                for values in outcome.rows:
                    body += tds.row(columns, values)
                out += body
            except ValueError as error:
                out += tds.message(241, 1, 16, str(error))
                status |= tds.DONE_ERROR
                outcome.count = None
        if outcome.count is not None and outcome.error is None:
            status |= tds.DONE_COUNT
        trancount = outcome.trancount if outcome.trancount is not None else \
            (self.session.trancount if self.session else 0)
        if trancount:
            status |= tds.DONE_INXACT
        out += token(status, outcome.cmd, outcome.count or 0)
        return bytes(out)

    @staticmethod
    def transaction_change(event, descriptor):
        if event == "begin":
            return tds.env_change(8, descriptor, b"")
        return tds.env_change(9 if event == "commit" else 10, b"", descriptor)

    def batch_answer(self, text):
        outcomes = list(self.session.run_batch(text))
        if not outcomes:
            return tds.done()
        out = bytearray()
        for k, outcome in enumerate(outcomes):
            out += self.outcome_tokens(outcome, k == len(outcomes) - 1)
        return bytes(out)

    def transaction_answer(self, request):
        kind, begin_again = request
        outcome = tsql.Outcome()
        try:
            if kind == tds.TM_BEGIN:
                self.session.begin(outcome)
            elif kind == tds.TM_COMMIT:
                self.session.commit(outcome)
            elif kind == tds.TM_ROLLBACK:
                self.session.rollback(outcome)
            if begin_again and kind in (tds.TM_COMMIT, tds.TM_ROLLBACK):
                self.session.begin(outcome)
        except tsql.SqlError as error:
            outcome.error = error
        return self.outcome_tokens(outcome, True)

    def rpc_answer(self, calls):
        refused = next((c for c in calls if len(c.params) > MAX_RPC_PARAMETERS), None)
        if refused is not None:
            # The server reads the parameters before it runs anything: no call of the request runs.
            return tds.message(8003, 1, 16, "The incoming request has too many parameters. The server supports a "
                               "maximum of %d parameters. Reduce the number of parameters and resend the request."
                               % MAX_RPC_PARAMETERS) + tds.done(tds.DONE_ERROR)
        out = bytearray()
        self.request_ended = False
        for k, call in enumerate(calls):
            out += self.call_answer(call, k == len(calls) - 1)
            if self.request_ended:
                break  # XACT_ABORT ended the whole request
        return bytes(out)

    def call_answer(self, call, last):
        proc = call.proc.lower()
        if proc.startswith("sp_") is False and "." in proc:
            proc = proc.split(".")[-1]
        more = 0 if last else tds.DONE_MORE
        outputs = {}
        out = bytearray()
        status = 0
        p = call.params
        self.call_failed = False
        try:
            if proc == "sp_executesql":
                out += self.run_in_proc(p[0].value, p[1].value if len(p) > 1 else "", p[2:])
            elif proc == "sp_prepexec":
                handle = self.server.new_handle()
                self.prepared[handle] = (p[2].value, p[1].value)
                outputs[0] = handle
                out += self.run_in_proc(p[2].value, p[1].value, p[3:])
            elif proc == "sp_prepare":
                handle = self.server.new_handle()
                self.prepared[handle] = (p[2].value, p[1].value)
                outputs[0] = handle
                out += self.describe(p[2].value, p[1].value)
            elif proc == "sp_execute":
                statement = self.prepared.get(p[0].value)
                if statement is None:
                    raise tsql.SqlError(8179, "Could not find prepared statement with handle %s." % p[0].value)
                out += self.run_in_proc(statement[0], statement[1], p[1:])
            elif proc == "sp_unprepare":
                self.prepared.pop(p[0].value, None)
            elif proc == "sp_cursoropen":
                out += self.cursor_open(call, outputs)
            elif proc in ("sp_cursorclose", "sp_cursoroption"):
                pass
            elif proc == "sp_cursorfetch":
                out += self.cursor_fetch(call)
            elif proc.startswith("sp_datatype_info"):
                out += self.datatype_info(call)
            else:
                raise tsql.SqlError(2812, "Could not find stored procedure '%s'." % call.proc)
        except tsql.SqlError as error:
            out += tds.message(error.number, error.state, error.severity, error.text, proc=call.proc)
            status = 1
        if self.call_failed:
            status = 1
        out += tds.return_status(status)
        for ordinal, param in enumerate(call.params):
            if param.output:
                value = outputs.get(ordinal, param.value)
                typ = ("int", 4) if param.wire in ("int", "null") or isinstance(value, int) else \
                    ("nvarchar", 4000)
                out += tds.return_value(ordinal, param.name, typ, value)
        if self.request_ended:
            more = 0
        out += tds.done_proc(more | (tds.DONE_ERROR if status or self.request_ended else 0))
        return bytes(out)

    def bind(self, declaration, values):
        names = [d.split()[0].lstrip("@").lower() for d in split_declaration(declaration or "")]
        bound = {}
        for k, param in enumerate(values):
            name = param.name.lstrip("@").lower() if param.name else (names[k] if k < len(names) else "p%d" % (k + 1))
            bound[name] = param.value
        return bound

    def run_in_proc(self, statement, declaration, values):
        before = self.session.trancount
        outcomes = list(self.session.run_module(statement or "", self.bind(declaration, values)))
        out = bytearray()
        for outcome in outcomes:
            out += self.outcome_tokens(outcome, False, tds.done_in_proc)
        self.request_ended = bool(outcomes) and outcomes[-1].ends_request
        if not self.request_ended and self.session.trancount != before:
            # A procedure (sp_executesql too) must leave as many transactions open as it found.
            out += tds.message(266, 2, 16, "Transaction count after EXECUTE indicates a mismatching number of BEGIN "
                               "and COMMIT statements. Previous count = %d, current count = %d."
                               % (before, self.session.trancount))
            self.call_failed = True
        return bytes(out)

    # -- cursors and catalogue ---------------------------------------------------------------------

    def cursor_open(self, call, outputs):
        p = call.params
        statement = p[1].value
        declaration = p[5].value if len(p) > 5 else ""
        outcomes = list(self.session.run_batch(statement or "", self.bind(declaration, p[6:])))
        out = bytearray()
        for outcome in outcomes:
            if outcome.error:
                raise outcome.error
        results = [o for o in outcomes if o.columns is not None]
        if results:
            handle = self.server.new_handle()
            self.prepared[("cursor", handle)] = [results[0], 0]
            outputs[0] = handle
            outputs[4] = len(results[0].rows)
            out += tds.col_metadata(results[0].columns) + tds.done_in_proc(tds.DONE_MORE)
        else:
            outputs[0] = 0
            outputs[4] = -1
            for outcome in outcomes:
                out += self.outcome_tokens(outcome, False, tds.done_in_proc)
        return bytes(out)

    def describe(self, statement, declaration):
        """The columns a prepared SELECT will give, as SQL Server tells them on sp_prepare."""
        tokens = tsql.tokenize(statement or "")
        if not tokens or tokens[0].up != "SELECT":
            return b""
        names = [d.split()[0].lstrip("@").lower() for d in split_declaration(declaration or "")]
        outcomes = list(self.session.run_batch(statement, {n: None for n in names}))
        if len(outcomes) != 1 or outcomes[0].columns is None:
            return b""
        return tds.col_metadata(outcomes[0].columns) + tds.done_in_proc(tds.DONE_MORE)

    def cursor_fetch(self, call):
        p = call.params
        state = self.prepared.get(("cursor", p[0].value))
        if state is None:
            raise tsql.SqlError(16916, "A cursor with the name '%s' does not exist." % p[0].value)
        result, position = state
        count = p[3].value if len(p) > 3 and p[3].value else 1
        rows = result.rows[position:position + count]
        state[1] = position + len(rows)
        out = bytearray(tds.col_metadata(result.columns))
        for values in rows:
            out += tds.row(result.columns, values)
        out += tds.done_in_proc(tds.DONE_MORE | tds.DONE_COUNT, 0xC1, len(rows))
        return bytes(out)

    def datatype_info(self, call):
        columns = [("TYPE_NAME", ("varchar", 128)), ("DATA_TYPE", ("smallint", 2)), ("PRECISION", ("int", 4)),
                   ("LITERAL_PREFIX", ("varchar", 32)), ("LITERAL_SUFFIX", ("varchar", 32)),
                   ("CREATE_PARAMS", ("varchar", 32)), ("NULLABLE", ("smallint", 2)),
                   ("CASE_SENSITIVE", ("smallint", 2)), ("SEARCHABLE", ("smallint", 2)),
                   ("UNSIGNED_ATTRIBUTE", ("smallint", 2)), ("MONEY", ("smallint", 2)),
                   ("AUTO_INCREMENT", ("smallint", 2)), ("LOCAL_TYPE_NAME", ("varchar", 128)),
                   ("MINIMUM_SCALE", ("smallint", 2)), ("MAXIMUM_SCALE", ("smallint", 2)),
                   ("SQL_DATA_TYPE", ("smallint", 2)), ("SQL_DATETIME_SUB", ("smallint", 2)),
                   ("NUM_PREC_RADIX", ("int", 4)), ("INTERVAL_PRECISION", ("smallint", 2)),
                   ("USERTYPE", ("smallint", 2))]
        types = [("varchar", 12, 8000, "'", "'", "max length", 0, 0, 3, None, 0, None, "varchar", None, None, 12,
                  None, None, None, 2),
                 ("int", 4, 10, None, None, None, 1, 0, 2, 0, 0, 0, "int", 0, 0, 4, None, 10, None, 7),
                 ("float", 6, 53, None, None, None, 1, 0, 2, 0, 0, 0, "float", None, None, 6, None, 2, None, 8),
                 ("datetime", 93, 23, "'", "'", None, 1, 0, 3, None, 0, None, "datetime", 3, 3, 9, 3, None, None,
                  12)]
        wanted = call.params[0].value if call.params else None
        rows = [t for t in types if wanted in (None, 0) or t[1] == wanted]
        out = bytearray(tds.col_metadata(columns))
        for values in rows:
            out += tds.row(columns, values)
        out += tds.done_in_proc(tds.DONE_MORE | tds.DONE_COUNT, 0xC1, len(rows))
        return bytes(out)


def split_declaration(text):
    parts, depth, cur = [], 0, ""
    for ch in text:
        if ch == "(":
            depth += 1
        elif ch == ")":
            depth -= 1
        if ch == "," and depth == 0:
            parts.append(cur.strip())
            cur = ""
        else:
            cur += ch
    if cur.strip():
        parts.append(cur.strip())
    return [p for p in parts if p]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--database-file", required=True)
    parser.add_argument("--schema")
    parser.add_argument("--login", default="sa")
    parser.add_argument("--password", required=True)
    parser.add_argument("--catalog", default="PELLMARKONLINE")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--delay-ms", type=int, default=0)
    parser.add_argument("--log")
    parser.add_argument("--encryption", choices=("none", "offer", "require"), default="none")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--raw-log")
    parser.add_argument("--roles-script")
    parser.add_argument("--login-in-role", nargs=3, action="append", default=[], metavar=("NAME", "PASSWORD", "ROLE"))
    args = parser.parse_args()
    tsql.CATALOG = args.catalog.upper()
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    Server(args).serve()


if __name__ == "__main__":
    main()
