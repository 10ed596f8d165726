"""The server that test_tds_server.py talks to: the test server (tds_server.py), started on a free port,
or a real SQL Server named by the environment variable PELLMARK_TEST_SQLSERVER:

    host=db.example;port=1433;catalog=PELLMARKONLINE;login=tester;password={a;b}}c};ca_file=/etc/ca.pem

A value in braces may hold ';'; a '}' inside braces is doubled, as in an ODBC connection string.
ca_file is optional: with it the server's certificate must chain to it and name the host."""

import os
import subprocess
import tempfile

import pytds

HERE = os.path.dirname(os.path.abspath(__file__))
SCHEMA = os.path.join(HERE, "..", "..", "src", "store", "sqlserver", "sqlserver_schema.sql")
ENVIRONMENT = "PELLMARK_TEST_SQLSERVER"
REQUIRED_KEYS = ("host", "port", "catalog", "login", "password")
KEYS = REQUIRED_KEYS + ("ca_file",)
LOCAL_PASSWORD = "Te$t-pw1"
LOCAL_CATALOG = "PELLMARKONLINE"


def parse_settings(text):
    """key=value;... into a dict; ValueError names what is wrong."""
    settings = {}
    pos = 0
    while pos < len(text):
        equals = text.find("=", pos)
        if equals < 0:
            if text[pos:].strip():
                raise ValueError("%s: '%s' has no value" % (ENVIRONMENT, text[pos:].strip()))
            break
        key = text[pos:equals].strip().lower()
        pos = equals + 1
        if text[pos:pos + 1] == "{":
            value, pos = _braced(text, pos + 1, key)
            rest = text.find(";", pos)
            if text[pos:rest if rest >= 0 else len(text)].strip():
                raise ValueError("%s: text after the closing brace of %s" % (ENVIRONMENT, key))
            pos = rest + 1 if rest >= 0 else len(text)
        else:
            end = text.find(";", pos)
            end = len(text) if end < 0 else end
            value, pos = text[pos:end].strip(), end + 1
        if key not in KEYS:
            raise ValueError("%s: unknown key '%s' (known: %s)" % (ENVIRONMENT, key, ", ".join(KEYS)))
        settings[key] = value
    missing = [k for k in REQUIRED_KEYS if not settings.get(k)]
    if missing:
        raise ValueError("%s: no %s" % (ENVIRONMENT, ", ".join(missing)))
    if not settings["port"].isdigit() or not 0 < int(settings["port"]) < 65536:
        raise ValueError("%s: port '%s' is not a port number" % (ENVIRONMENT, settings["port"]))
    return settings


def _braced(text, pos, key):
    value = []
    while pos < len(text):
        if text[pos] == "}":
            if text[pos + 1:pos + 2] == "}":
                value.append("}")
                pos += 2
                continue
            return "".join(value), pos + 1
        value.append(text[pos])
        pos += 1
    raise ValueError("%s: the value of %s has no closing brace" % (ENVIRONMENT, key))


def start_server(folder, *options):
    """The test server on a database of its own in `folder`, with sa as administrator; (process, port)."""
    server = subprocess.Popen(
        ["/usr/bin/python3", os.path.join(HERE, "tds_server.py"), "--database-file",
         os.path.join(folder, "pellmark.sqlite"), "--schema", SCHEMA, "--login", "sa", "--password", LOCAL_PASSWORD,
         "--catalog", LOCAL_CATALOG, "--port", "0"] + list(options),
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    line = server.stdout.readline().split()
    assert line and line[0] == "LISTENING", line
    return server, int(line[1])


def stop_server(server):
    """Ends the server, which stops when its input closes."""
    server.stdin.close()
    server.wait(timeout=10)
    server.stdout.close()


class RealServer:
    """A SQL Server of someone else's: the tests touch no object there but the ones they make."""

    real = True

    def __init__(self, settings):
        self.settings = settings
        self.catalog = settings["catalog"]

    def connect(self, **options):
        s = self.settings
        tls = {"cafile": s["ca_file"], "validate_host": True} if s.get("ca_file") else {}
        return pytds.connect(s["host"], s["catalog"], s["login"], s["password"], port=int(s["port"]),
                             autocommit=True, login_timeout=15, **tls, **options)

    def stop(self):
        pass


class LocalServer:
    real = False
    catalog = LOCAL_CATALOG

    def __init__(self):
        self.dir = tempfile.TemporaryDirectory()
        self.server, self.port = start_server(self.dir.name)

    def connect(self, **options):
        return pytds.connect("127.0.0.1", LOCAL_CATALOG, "sa", LOCAL_PASSWORD, port=self.port, autocommit=True,
                             login_timeout=10, **options)

    def stop(self):
        stop_server(self.server)
        self.dir.cleanup()


def real_settings():
    """The settings of the real server the environment names, or None."""
    text = os.environ.get(ENVIRONMENT, "").strip()
    return parse_settings(text) if text else None


def target():
    """The real server the environment names, or a test server started now."""
    settings = real_settings()
    return RealServer(settings) if settings else LocalServer()
