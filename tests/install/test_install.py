#!/usr/bin/env python3
"""Installs the build into a scratch prefix, checks and validates the installed files, then starts
the installed program offscreen as a new user and checks that it shows its login window on the
demo database and made the user's settings from the installed defaults.

Arguments: <cmake> <build dir> <source dir> <project version>
"""
import configparser
import os
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree

APP_ID = "com.pellmark.DealerClient"
PROGRAM = "pellmark-dealer"
# Qt's own painting log names each top-level window it puts on the screen.
FLUSH = re.compile(r'^qt\.widgets\.painting: Flushing .* of (\w+)\(0x[0-9a-f]+, name="([^"]*)"\)$')
WAIT_LIMIT_SECONDS = 60

failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
        print("FAIL: " + text)
    return condition


def run(command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, **kwargs)
    output = (result.stdout + result.stderr).strip()
    if output:
        print(output)
    return result


def install(cmake, build_dir, prefix):
    result = run([cmake, "--install", build_dir, "--prefix", prefix])
    if result.returncode != 0:
        sys.exit("cmake --install failed")


def check_files(prefix, source_dir, version):
    program = os.path.join(prefix, "bin", PROGRAM)
    defaults = os.path.join(prefix, "share", PROGRAM, "pellmark.ini")
    desktop = os.path.join(prefix, "share", "applications", APP_ID + ".desktop")
    icon = os.path.join(prefix, "share", "icons", "hicolor", "scalable", "apps", APP_ID + ".svg")
    metainfo = os.path.join(prefix, "share", "metainfo", APP_ID + ".metainfo.xml")
    for path in (program, defaults, desktop, icon, metainfo):
        check(os.path.isfile(path), "installed: " + os.path.relpath(path, prefix))
    if failures:
        return
    check(os.access(program, os.X_OK), "the installed program is executable")
    check(not os.path.exists(os.path.join(prefix, "bin", "pellmark.ini")),
          "no settings file beside the installed program")
    with open(defaults, "rb") as installed, open(os.path.join(source_dir, "config", "pellmark.ini"), "rb") as shipped:
        check(installed.read() == shipped.read(), "the installed defaults are config/pellmark.ini")

    result = run(["desktop-file-validate", desktop])
    check(result.returncode == 0 and not result.stdout.strip(), "desktop-file-validate accepts the desktop entry")
    result = run(["appstreamcli", "validate", "--no-net", metainfo])
    check(result.returncode == 0, "appstreamcli validate accepts the metainfo")

    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(desktop, encoding="utf-8")
    section = entry["Desktop Entry"]
    check(section.get("Exec", "").split()[0] == PROGRAM, "the desktop entry starts " + PROGRAM)
    check(section.get("Icon") == APP_ID, "the desktop entry's icon is the installed " + APP_ID + ".svg")

    component = ElementTree.parse(metainfo).getroot()
    check(component.findtext("id") == APP_ID, "the metainfo's id is " + APP_ID)
    check(component.findtext("launchable") == APP_ID + ".desktop", "the metainfo launches the desktop entry")
    release = component.find("releases/release")
    newest = release.get("version") if release is not None else None
    check(newest == version, f"the metainfo's newest release {newest} is the program's version {version}")
    svg = ElementTree.parse(icon).getroot()
    check(svg.tag == "{http://www.w3.org/2000/svg}svg", "the icon is an SVG image")


def flushed_windows(log_path):
    """The top-level windows Qt has drawn on the screen, in order, as (class, object name)."""
    windows = []
    with open(log_path, encoding="utf-8", errors="replace") as log:
        for line in log:
            match = FLUSH.match(line.rstrip("\n"))
            if match:
                window = (match.group(1), match.group(2))
                if window not in windows:
                    windows.append(window)
    return windows


def demo_tables(database_path):
    try:
        with sqlite3.connect(database_path) as db:
            return [row[0] for row in db.execute("SELECT name FROM sqlite_master WHERE type = 'table'")]
    except sqlite3.Error:
        return []


def stop(process):
    if process.poll() is not None:
        return
    os.killpg(process.pid, signal.SIGTERM)
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()


def check_first_start(prefix, scratch):
    defaults = os.path.join(prefix, "share", PROGRAM, "pellmark.ini")
    # Mark the installed defaults, so the user's copy shows where it came from.
    with open(defaults, "a", encoding="utf-8") as file:
        file.write("; installed copy " + os.path.basename(scratch) + "\n")
    with open(defaults, "rb") as file:
        installed_defaults = file.read()

    home = os.path.join(scratch, "home")
    os.makedirs(home)
    runtime_dir = os.path.join(home, ".runtime")
    os.makedirs(runtime_dir, mode=0o700)
    environment = {key: value for key, value in os.environ.items()
                   if not key.startswith(("XDG_", "PELLMARK_", "QT_"))}
    environment.update({
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_RUNTIME_DIR": runtime_dir,
        "QT_QPA_PLATFORM": "offscreen",
        "QT_LOGGING_RULES": "qt.widgets.painting=true",
        "QT_FORCE_STDERR_LOGGING": "1",
    })
    user_settings = os.path.join(home, ".config", "Pellmark", "DealerClient", "pellmark.ini")
    demo_database = os.path.join(home, ".local", "share", "Pellmark", "DealerClient", "pellmark-demo.db")

    log_path = os.path.join(scratch, "program.log")
    with open(log_path, "w", encoding="utf-8") as log:
        process = subprocess.Popen([os.path.join(prefix, "bin", PROGRAM)], cwd=scratch, env=environment,
                                   stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                   start_new_session=True)
    try:
        deadline = time.monotonic() + WAIT_LIMIT_SECONDS
        while process.poll() is None and time.monotonic() < deadline:
            if ("frmLogin", "frmLogin") in flushed_windows(log_path):
                break
            time.sleep(0.2)
        windows = flushed_windows(log_path)
        running = process.poll() is None
    finally:
        stop(process)

    if not check(running, f"the installed program is still running (exit code {process.returncode})"):
        pass
    check(windows[:1] == [("frmLogin", "frmLogin")], f"the first window on the screen is the login window: {windows}")
    check(len(windows) == 1, f"no other window (a message) came up: {windows}")
    if check(os.path.isfile(user_settings), "the user's settings copy was made: " + user_settings):
        with open(user_settings, "rb") as file:
            check(file.read() == installed_defaults, "the user's settings are a copy of the installed defaults")
    check(os.path.isfile(demo_database), "the demo database was made: " + demo_database)
    tables = demo_tables(demo_database) if os.path.isfile(demo_database) else []
    check(len(tables) > 0, f"the demo database holds tables: {tables}")
    if failures:
        with open(log_path, encoding="utf-8", errors="replace") as log:
            lines = [line for line in log if not line.startswith("qt.widgets.painting")]
        print("The program's output (painting lines left out):")
        print("".join(lines[-40:]))


def main():
    cmake, build_dir, source_dir, version = sys.argv[1:5]
    scratch = tempfile.mkdtemp(prefix="pellmark-install-")
    try:
        prefix = os.path.join(scratch, "prefix")
        install(cmake, build_dir, prefix)
        check_files(prefix, source_dir, version)
        if not failures:
            check_first_start(prefix, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if failures:
        sys.exit(f"{len(failures)} check(s) failed")
    print("The installed program starts as a new user and shows its login window.")


if __name__ == "__main__":
    main()
