#!/usr/bin/python3
"""Export to CSV and XLSX through the save dialog "Zapisz plik", both files
imported back unchanged, a prepared CSV that adds, updates, deletes and
refuses rows, and a damaged workbook refused with "Błąd importu"."""

import csv
import io
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402

HEADERS = [
    "ID", "Nazwisko", "Imiona", "Data urodzenia", "Miejsce urodzenia", "Wyznanie", "Adres",
    "Imię ojca", "Wyznanie ojca", "Imię matki", "Nazwisko panieńskie matki", "Wyznanie matki",
    "Data chrztu", "Miejsce chrztu", "Rok i numer księgi chrztów", "Data bierzmowania",
    "Miejsce bierzmowania", "Imię przyjęte podczas sakramentu", "Imię i nazwisko świadka bierzmowania",
    "Szafarz bierzmowania", "Numer w księdze bierzmowanych", "Data ślubu", "Miejsce ślubu",
    "Imię i nazwisko pierwszego świadka ślubu", "Imię i nazwisko drugiego świadka ślubu",
    "Duchowny asystujący", "ID małżonka",
]


def cell_text(v):
    return "" if v is None else str(v)


def register_rows(db):
    return [[cell_text(v) for v in r] for r in h.query(db, "SELECT * FROM rekordy ORDER BY id")]


def export(prog, entry, path, screenshot=None):
    prog.menu("Plik", "Funkcje deweloperskie", entry)
    dialog = h.wait_for(lambda: prog.window_now("Zapisz plik"), 'the save dialog "Zapisz plik" of the export')
    if screenshot:
        prog.session.screenshot(screenshot)
    h.FileDialog(dialog).choose(path)
    prog.wait_closed(dialog)
    h.wait_for(lambda: os.path.exists(path) and os.path.getsize(path) > 0, f"the file {path}")


def import_file(prog, entry, path, title):
    prog.menu("Plik", "Funkcje deweloperskie", entry)
    dialog = h.wait_for(lambda: prog.window_now("Wybierz plik do importu"), "the import's file dialog")
    h.FileDialog(dialog).choose(path)
    box = prog.message_box(title)
    text = box.text
    box.press("OK")
    prog.wait_closed(box.node)
    return text


def copies(db):
    folder = os.path.join(os.path.dirname(db), "kopie")
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


def run(s):
    db = s.sample_register("baza.db", count=4)
    prog = s.start_signed_in()
    grid = prog.grid()
    h.wait_for(lambda: grid.row_count() == 4, "the sample rows")
    before = register_rows(db)

    csv_path = os.path.join(s.work, "eksport.csv")
    export(prog, "Eksportuj do CSV", csv_path, screenshot="save-dialog")
    raw = open(csv_path, "rb").read()
    h.check(not raw.startswith(b"\xef\xbb\xbf"), "CSV without a byte-order mark")
    h.check(raw.endswith(b"\r\n") and raw.count(b"\r\n") >= 5, "CSV records end in CR LF")
    rows = list(csv.reader(io.StringIO(raw.decode("utf-8"), newline="")))
    h.check(rows[0] == HEADERS, f"CSV header: {rows[0]}")
    h.check(rows[1:] == before, f"CSV rows differ from the register: {rows[1:]}")

    xlsx_path = os.path.join(s.work, "eksport.xlsx")
    export(prog, "Eksportuj do XLSX", xlsx_path)
    import openpyxl
    book = openpyxl.load_workbook(xlsx_path)
    h.check(book.sheetnames == ["Metrykant"], f"sheets: {book.sheetnames}")
    sheet_rows = [[cell_text(v) for v in row] for row in book["Metrykant"].iter_rows(values_only=True)]
    h.check(sheet_rows[0] == HEADERS, f"XLSX header: {sheet_rows[0]}")
    h.check(sheet_rows[1:] == before, f"XLSX rows: {sheet_rows[1:]}")

    # Both files back unchanged: every row updates its own record, and each
    # import first keeps a copy of the register as it was.
    h.check(copies(db) == [], f"copies before any import: {copies(db)}")
    for n, (entry, path) in enumerate((("Importuj z XLSX", xlsx_path), ("Importuj z CSV", csv_path)), 1):
        text = import_file(prog, entry, path, "Podsumowanie importu")
        h.check(text == "Dodano: 0\nZaktualizowano: 4\nUsunięto: 0\nPominięto: 0", f"{entry}: {text!r}")
        h.check(len(copies(db)) == n and all(c.startswith("baza-") and c.endswith(".db") for c in copies(db)),
                f"copies after {entry}: {copies(db)}")
    first_copy = os.path.join(os.path.dirname(db), "kopie", copies(db)[0])
    h.check(register_rows(first_copy) == before, "the first copy holds the register as it was")
    h.check(register_rows(db) == before, "unchanged after importing the exports")

    # A prepared file: update, delete, add with a refused date, refuse a row.
    empty = [""] * 24
    prepared = os.path.join(s.work, "zmiany.csv")
    with open(prepared, "w", encoding="utf-8", newline="") as f:
        w = csv.writer(f, lineterminator="\r\n")
        w.writerow(HEADERS)
        w.writerow(["1", "Zmieniony", "Adam"] + empty)
        w.writerow(["2", "", ""] + empty)
        w.writerow(["", "Nowak", "Anna", "2001-02-30"] + empty[1:])
        w.writerow(["999", "", ""] + empty)
    text = import_file(prog, "Importuj z CSV", prepared, "Podsumowanie importu")
    h.check(text == "Dodano: 1\nZaktualizowano: 1\nUsunięto: 1\nPominięto: 1\n\nBłędy:\n"
                    "Wiersz 5: brak wymaganych pól (Nazwisko, Imiona) — pominięto\n"
                    "Wiersz 4, ID=None: niepoprawna data w kolumnie 'Data urodzenia' → pominięto",
            f"summary: {text!r}")
    after = {r[0]: r for r in register_rows(db)}
    h.check(after["1"][1:3] == ["Zmieniony", "Adam"] and after["1"][3] == "", f"updated: {after['1']}")
    h.check("2" not in after, "record 2 deleted")
    added = [r for r in after.values() if r[1] == "Nowak" and r[2] == "Anna"]
    h.check(len(added) == 1 and added[0][3] == "", f"added: {added}")
    h.check(len(after) == 4, f"records after the import: {sorted(after)}")
    h.wait_for(lambda: grid.row_count() == 4 and "Zmieniony" in grid.column_texts(1),
               "the grid refilled after the import")

    # A damaged workbook changes nothing.
    damaged = os.path.join(s.work, "uszkodzony.xlsx")
    with open(damaged, "wb") as f:
        f.write(b"PK\x03\x04 to nie jest skoroszyt")
    snapshot = register_rows(db)
    prog.menu("Plik", "Funkcje deweloperskie", "Importuj z XLSX")
    h.FileDialog(prog.window("Wybierz plik do importu")).choose(damaged)
    box = prog.message_box("Błąd importu")
    s.screenshot("import-error")
    h.check(box.text.startswith("Nie udało się odczytać pliku:\n")
            and box.text.split("\n", 1)[1].strip(),
            f"damaged file: {box.text!r}")
    box.press("OK")
    prog.wait_closed(box.node)
    h.check(register_rows(db) == snapshot, "a damaged file changes nothing")
    h.check(len(copies(db)) == 3, f"no copy for a file that cannot be read: {copies(db)}")

    h.check(prog.quit() == 0, "exit code")


if __name__ == "__main__":
    h.main(run)
