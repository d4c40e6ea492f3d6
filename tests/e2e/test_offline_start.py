#!/usr/bin/python3
"""First start without network: the offline sign-in dialog refuses blank and
wrong credentials, lets the configured account in, and with no register the
database set-up dialog creates a new one; the main window opens on it."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402

USER = "proboszcz"
PASSWORD = "Tajne hasło 7"


def status_is(dialog, text):
    return lambda: text in [n.shown_text() for n in dialog.find_all("label")]


def run(s):
    s.install_setting("probe_url", h.NO_NETWORK_PROBE)
    s.provision_offline_account(USER, PASSWORD)

    prog = s.start()
    login = h.wait_for(lambda: prog.window_now("Logowanie Lokalne"), 'the dialog "Logowanie Lokalne"')
    # Before anybody signs in, the process can leave no core to read a password from.
    with open(f"/proc/{prog.proc.pid}/limits") as limits:
        core = [line.split()[4:6] for line in limits if line.startswith("Max core file size")]
    h.check(core == [["0", "0"]], f"core file size limit: {core}")
    user_field = login.field("Nazwa użytkownika:")
    password_field = login.field("Hasło:")

    login.button("Zaloguj").press()
    h.wait_for(status_is(login, "Wprowadź nazwę użytkownika i hasło"), "the blank-input message")

    user_field.set_text(USER)
    password_field.set_text(PASSWORD.upper())
    login.button("Zaloguj").press()
    h.wait_for(status_is(login, "Nieprawidłowe dane logowania"), "the wrong-credentials message")
    s.screenshot("offline-login-refused")

    password_field.set_text(PASSWORD)
    login.button("Zaloguj").press()
    prog.wait_closed(login)

    setup = h.wait_for(lambda: prog.window_now("Konfiguracja bazy danych"),
                   'the dialog "Konfiguracja bazy danych"')
    h.check("Nie znaleziono bazy danych. Wybierz opcję:" in [n.shown_text() for n in setup.find_all("label")],
            f"set-up dialog labels: {setup.labels()}")
    setup.button("Utwórz nową bazę danych").press()
    save = h.FileDialog(prog.window("Utwórz nową bazę danych", role={"dialog", "file chooser"}))
    db = os.path.join(s.work, "nowa.db")
    save.choose(db)

    win = prog.main_window()
    grid = prog.grid()
    h.wait_for(lambda: grid.column_count() == 27, "the grid's 27 columns")
    h.check(grid.row_count() == 0, f"a new register shows {grid.row_count()} rows")

    h.check(os.path.exists(db), "the new register file exists")
    h.check(h.tables(db) == ["rekordy", "settings"], f"tables: {h.tables(db)}")
    h.check(h.columns(db, "rekordy") == h.RECORD_COLUMNS, f"columns: {h.columns(db, 'rekordy')}")
    h.check(os.path.samefile(s.user_setting("Database", "last_db_path"), db),
            "the new register is remembered")
    h.check("Synchronizacja danych..." not in prog.stdout, "no synchronisation notice offline")
    del win
    h.check(prog.quit() == 0, "exit code of the first run")

    # The next start opens the remembered register directly; cancelling the
    # sign-in ends the program with exit code 0 and no main window.
    prog = s.start()
    login = prog.window("Logowanie Lokalne")
    login.button("Anuluj").press()
    h.check(prog.exit_code() == 0, "exit code after cancelling the sign-in")


if __name__ == "__main__":
    h.main(run)
