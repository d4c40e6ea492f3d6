#!/usr/bin/python3
"""A register on a PostgreSQL server, as an office with several
workstations keeps it: metrykant-server prepares it from a register file,
the installation names the server, "Połącz z rejestrem na serwerze…" asks for
the password (kept in the keyring), the grid shows the server's entries, an
added entry lands on the server, and the next start reads the password from
the keyring without asking."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402


def server():
    port = os.environ.get("METRYKANT_TEST_PG_PORT")
    if not port:
        raise h.Skip("no PostgreSQL test server (scripts/test starts one)")
    with open(os.environ["METRYKANT_TEST_PG_PASSWORD_FILE"]) as f:
        password = f.read().strip()
    return (os.environ["METRYKANT_TEST_PG_HOST"], port, os.environ["METRYKANT_TEST_PG_USER"],
            password, os.environ["METRYKANT_TEST_PG_PASSWORD_FILE"])


def psql(host, port, user, password, database, sql):
    env = dict(os.environ, PGPASSWORD=password, PGSSLMODE="require")
    r = subprocess.run(["psql", "-X", "-q", "-A", "-t", "-h", host, "-p", port, "-U", user, "-d", database,
                        "-v", "ON_ERROR_STOP=1", "-c", sql],
                       env=env, capture_output=True, text=True, timeout=30)
    if r.returncode != 0:
        raise AssertionError(f"psql: {r.stderr}")
    return [line.split("|") for line in r.stdout.splitlines() if line]


def run(s):
    host, port, user, password, password_file = server()
    database = f"e2e_{os.getpid()}"
    psql(host, port, user, password, "postgres", f"CREATE DATABASE {database}")
    location = f"postgresql://{user}@{host}:{port}/{database}"

    # The office's administrator: the register file onto the server.
    db = s.sample_register("baza.db", count=5)
    for args in (["init", location], ["upload", location, db]):
        r = subprocess.run([s.tool("metrykant-server"), *args, "--password-file", password_file],
                           env=s.env(), capture_output=True, text=True, timeout=60)
        h.check(r.returncode == 0, f"metrykant-server {args[0]}: {r.stdout}{r.stderr}")
        h.check(password not in r.stdout + r.stderr, "the password is never printed")
    surnames = [r[0] for r in h.query(db, "SELECT nazwisko FROM rekordy ORDER BY id")]

    s.install_setting("register/server", location)
    prog = s.start_signed_in()
    grid = prog.grid()
    h.wait_for(lambda: grid.row_count() == 5, "the file's rows")

    prog.menu("Plik", "Połącz z rejestrem na serwerze…")
    dialog = prog.window("Połącz z rejestrem na serwerze")
    h.check(dialog.field("Serwer").text == host and dialog.field("Baza danych").text == database
            and dialog.field("Użytkownik").text == user, "the dialog is preset from the installation")
    dialog.field("Hasło").set_text(password)
    remember = dialog.find("check box", "Zapamiętaj hasło")
    if not remember.checked:
        remember.press()
    s.screenshot("server-dialog")
    dialog.button("Połącz").press()
    box = prog.message_box("Sukces")
    h.check(box.text == f"Załadowano bazę: {location}", f"success: {box.text!r}")
    box.press("OK")
    h.wait_for(lambda: grid.column_texts(1) == surnames, "the server's entries in the grid")
    h.check(s.user_setting("Database", "last_db_path") == location, "last_db_path holds the location")

    # An entry added in the window is on the server.
    prog.toolbar("Dodaj rekord")
    form = prog.window("Dodaj rekord")
    form.field("Nazwisko*").set_text("Serwerowa")
    form.field("Imiona*").set_text("Zofia")
    form.button("Zapisz").press()
    prog.wait_closed(form)
    h.wait_for(lambda: grid.row_count() == 6, "the new row in the grid")
    rows = psql(host, port, user, password, database, "SELECT id, imiona FROM rekordy WHERE nazwisko = 'Serwerowa'")
    h.check(rows == [["6", "Zofia"]], f"on the server: {rows}")
    s.screenshot("server-grid")
    prog.menu("Plik", "Zakończ")
    h.check(prog.exit_code() == 0, "exit code")

    # The next start: the remembered password from the keyring, no question.
    prog = s.start_signed_in()
    grid = prog.grid()
    h.wait_for(lambda: grid.row_count() == 6, "the server's six entries after a restart")
    h.check(not prog.window_now("Hasło"), "no password asked")
    for name in os.listdir(s.path("config", "Metrykant")):
        with open(s.path("config", "Metrykant", name), encoding="utf-8", errors="replace") as f:
            h.check(password not in f.read(), f"the password is not in {name}")
    prog.menu("Plik", "Zakończ")
    h.check(prog.exit_code() == 0, "exit code")


if __name__ == "__main__":
    h.main(run)
