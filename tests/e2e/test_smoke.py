#!/usr/bin/python3
"""Start-up with an existing register: the main window, its menus, toolbar,
tabs and grid; the filter; "Zakończ" ends the program with exit code 0."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402


def run(s):
    db = s.sample_register("baza.db", count=10)
    surnames = [r[0] for r in h.query(db, "SELECT nazwisko FROM rekordy ORDER BY id")]

    prog = s.start_signed_in()
    win = prog.main_window()

    menubar = win.find("menu bar")
    menus = [n.name for n in menubar.children()]
    h.check(menus == ["Plik", "Dokumenty"], f"menus: {menus}")
    plik = menubar.find("menu item", "Plik")
    entries = [n.name for n in plik.find("popup menu").children() if n.role == "menu item"]
    h.check(entries == ["Zmień ścieżkę bazy danych", "Funkcje deweloperskie", "Zakończ"],
            f"Plik: {entries}")
    dev = plik.find("menu item", "Funkcje deweloperskie").find("popup menu")
    h.check([n.name for n in dev.children()] ==
            ["Importuj z XLSX", "Importuj z CSV", "Eksportuj do XLSX", "Eksportuj do CSV"],
            "Funkcje deweloperskie")
    documents = [n.name for n in menubar.find("menu item", "Dokumenty").find("popup menu").children()]
    h.check(documents == ["Odpis aktu chrztu", "Zaświadczenie o bierzmowaniu",
                          "Świadectwo ślubu kościelnego", "Świadectwo rodzica chrzestnego",
                          "Zezwolenie na chrzest poza parafią", "Zezwolenie na ślub poza parafią"],
            f"Dokumenty: {documents}")

    toolbar = win.find("tool bar", "Główne")
    buttons = [n.name for n in toolbar.find_all("push button")]
    h.check(buttons == ["Dodaj rekord", "Edytuj rekord", "Kopiuj rekord", "Usuń rekord"],
            f"toolbar: {buttons}")

    tabs = [n.name for n in win.find_all("page tab")]
    h.check(tabs == ["Metrykant", "Ustawienia"], f"tabs: {tabs}")
    for name in ("Nazwa parafii:", "Adres:", "Telefon:", "E-mail:"):
        win.field(name)
    for name in ("Wgraj logo", "Zapisz ustawienia"):
        win.button(name)
    h.check(win.find("status bar").name == "Gotowe", "status bar")

    grid = prog.grid()
    h.wait_for(lambda: grid.row_count() == 10, "10 rows in the grid")
    h.check(grid.column_texts(1) == surnames, f"surnames: {grid.column_texts(1)}")
    s.screenshot("main-window")

    # The filter narrows the grid to the rows that hold the text.
    target = surnames[3]
    filter_field = win.field("Filtruj:")
    filter_field.set_text(target)
    h.wait_for(lambda: 0 < grid.row_count() < 10, "the filter to narrow the grid")
    shown = [grid.row_texts(r) for r in range(grid.row_count())]
    h.check(all(any(target.lower() in c.lower() for c in row) for row in shown),
            f"rows without {target!r}: {shown}")
    h.check(target in grid.column_texts(1), "the filtered surname is shown")
    filter_field.set_text("")
    h.wait_for(lambda: grid.row_count() == 10, "all rows back")

    code = prog.quit()
    h.check(code == 0, f"exit code {code}")


if __name__ == "__main__":
    h.main(run)
