#!/usr/bin/python3
"""Standard output a pipe whose reader is gone before the start (a launcher,
`| head`): the diagnostic lines fail, the program goes on. Online, the
identity-configuration lines are lost, the dialog opens, and the failed
synchronisation notice is reported in the box "Synchronizacja"; offline, the
dialog opens and a new register is created although its lines are lost.

The program ignores SIGPIPE from its start (main); the child is given the
default action, as a launcher gives it. Under the accessibility bus the D-Bus
library ignores SIGPIPE as well; test_signin_stage checks the diagnostic
line's report of the failed write."""

import json
import os
import subprocess
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402

EMAIL = "ks.jan@parafia.pl"
PASSWORD = "Tajne hasło 7"


class BrokenPipeProgram(h.Program):
    """The program with its standard output on a pipe closed at the far end."""

    def __init__(self, session, args, env):
        self.session = session
        self.stdout_lines = []
        self._stdout_lock = threading.Lock()
        self._stderr_file = open(os.path.join(session.root, "stderr.txt"), "ab")
        read_end, write_end = os.pipe()
        os.close(read_end)
        # Popen gives the child the default SIGPIPE action, as a launcher does.
        self.proc = subprocess.Popen([session.binary, *args], cwd=session.work, env=env,
                                     stdin=subprocess.DEVNULL, stdout=write_end,
                                     stderr=self._stderr_file, close_fds=True)
        os.close(write_end)
        self._reader = threading.Thread(target=lambda: None, daemon=True)
        self._reader.start()
        self._app = None


def start(s):
    prog = BrokenPipeProgram(s, [], s.env())
    s.programs.append(prog)
    return prog


class StandInService(BaseHTTPRequestHandler):
    """The probe host and the identity service: every sign-in succeeds."""

    def do_GET(self):
        self._answer(200, b"<html>ok</html>", "text/html")

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", "0")))
        body = {"localId": "uid-1", "idToken": "id-token", "refreshToken": "refresh-token"}
        self._answer(200, json.dumps(body).encode(), "application/json")

    def _answer(self, status, body, content_type):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def online(s, base):
    s.install_setting("probe_url", base + "/")
    s.install_setting("identity_url", base)
    with open(os.path.join(s.work, "firebase_config.json"), "w") as f:
        json.dump({"FIREBASE_CONFIG": {"apiKey": "k", "authDomain": "", "projectId": "demo-metrykant",
                                       "storageBucket": "", "messagingSenderId": "", "appId": ""},
                   "SERVICE_ACCOUNT_PATH": "serviceAccountKey.json"}, f)
    db = s.sample_register("baza.db", count=2)

    prog = start(s)
    # The dialog prints two lines while it is built: before, they ended the
    # program with SIGPIPE (exit code 141) ahead of any window.
    login = prog.window("Logowanie Online")
    login.field("Email:").set_text(EMAIL)
    login.field("Hasło:").set_text(PASSWORD)
    login.button("Zaloguj").press()

    box = prog.message_box("Synchronizacja")
    s.screenshot("sync-warning")
    h.check(box.text.startswith("Błąd synchronizacji: ") and len(box.text) > len("Błąd synchronizacji: "),
            f"warning text: {box.text!r}")
    box.press("OK")
    prog.wait_closed(box.node)
    grid = prog.grid()
    h.wait_for(lambda: grid.row_count() == 2, "the register's rows")
    h.check(prog.quit() == 0, "exit code of the online run")
    os.remove(db)


def offline(s):
    # A probe address the program refuses to use: no socket is ever opened
    # (as when the name cannot be resolved), and Qt's network layer, which
    # turns SIGPIPE off with its first socket, never does so here.
    s.install_setting("probe_url", "http://192.0.2.1/")
    s.provision_offline_account(h.OFFLINE_USER, h.OFFLINE_PASSWORD)

    prog = start(s)
    login = prog.window("Logowanie Lokalne")
    login.field("Nazwa użytkownika:").set_text(h.OFFLINE_USER)
    login.field("Hasło:").set_text(h.OFFLINE_PASSWORD)
    login.button("Zaloguj").press()

    # No register yet: creating one prints its lines, to nobody.
    prog.window("Konfiguracja bazy danych").button("Utwórz nową bazę danych").press()
    db = os.path.join(s.work, "nowa.db")
    h.FileDialog(prog.window("Utwórz nową bazę danych", role={"dialog", "file chooser"})).choose(db)
    grid = prog.grid()
    h.wait_for(lambda: grid.column_count() == 27, "the grid's 27 columns")
    h.check(h.tables(db) == ["rekordy", "settings"], f"tables: {h.tables(db)}")
    h.check(prog.window_now("Synchronizacja") is None, "no synchronisation warning offline")
    h.check(prog.quit() == 0, "exit code of the offline run")


def run(s):
    server = ThreadingHTTPServer(("127.0.0.1", 0), StandInService)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        online(s, f"http://127.0.0.1:{server.server_address[1]}")
        offline(s)
    finally:
        server.shutdown()


if __name__ == "__main__":
    h.main(run)
