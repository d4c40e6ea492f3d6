#!/usr/bin/python3
"""The record commands of the toolbar: add (refused without names, then
accepted), edit, copy and delete with its confirmation; the register file is
read back after every step."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402

SURNAME = "Kowalski-Nowak"


def row_of(grid, surname):
    return [r for r in range(grid.row_count()) if grid.cell(r, 1) == surname]


def records(db, surname):
    return h.query(db, "SELECT * FROM rekordy WHERE nazwisko = ? ORDER BY id", (surname,))


def by_column(row):
    return dict(zip(h.RECORD_COLUMNS, row))


def refused(prog, title, text, screenshot=None):
    box = prog.message_box(title)
    if screenshot:
        prog.session.screenshot(screenshot)
    h.check(box.text == text, f"{title}: {box.text!r}")
    box.press("OK")
    prog.wait_closed(box.node)


def run(s):
    db = s.sample_register("baza.db", count=5)
    prog = s.start_signed_in()
    grid = prog.grid()
    h.wait_for(lambda: grid.row_count() == 5, "the five sample rows")

    # Edit and delete need a selection.
    prog.toolbar("Edytuj rekord")
    h.wait_for(lambda: prog.window_now("Błąd"), "the record commands")
    refused(prog, "Błąd", "Wybierz rekord do edycji!")
    prog.toolbar("Usuń rekord")
    refused(prog, "Błąd", "Wybierz rekord(y) do usunięcia!")

    # Add: empty names are refused and the form comes back with its input.
    prog.toolbar("Dodaj rekord")
    form = prog.window("Dodaj rekord")
    form.field("Miejsce urodzenia").set_text("Wadowice")
    form.field("Imiona*").set_text("   ")
    form.button("Zapisz").press()
    refused(prog, "Błąd", "Nazwisko i imiona są obowiązkowe!", screenshot="names-required")
    form = prog.window("Dodaj rekord")
    h.check(form.field("Miejsce urodzenia").text == "Wadowice", "the form keeps what was typed")
    h.check(len(h.query(db, "SELECT id FROM rekordy")) == 5, "nothing written after the refusal")

    form.field("Nazwisko*").set_text(f"  {SURNAME} ")
    form.field("Imiona*").set_text("Jan Paweł")
    # The date field takes what is typed on the keyboard.
    form.field("Data urodzenia").type_text("1990-05-17")
    form.field("Imię ojca").set_text("Stanisław")
    form.button("Zapisz").press()
    prog.wait_closed(form)
    h.wait_for(lambda: grid.row_count() == 6, "the new row in the grid")
    rows = records(db, SURNAME)
    h.check(len(rows) == 1, f"added rows: {rows}")
    added = by_column(rows[0])
    h.check(added["imiona"] == "Jan Paweł" and added["miejsce_urodzenia"] == "Wadowice"
            and added["imie_ojca"] == "Stanisław", f"added: {added}")
    h.check(added["data_urodzenia"] == "1990-05-17", f"birth date: {added['data_urodzenia']!r}")
    h.check(added["data_chrztu"] is None and added["id_malzonka"] is None,
            "empty dates and spouse ID are stored as no value")
    h.check(added["adres"] == "", "an empty text field is stored as an empty text")

    # Edit the new row.
    grid.select_row(row_of(grid, SURNAME)[0])
    prog.toolbar("Edytuj rekord")
    form = prog.window("Edytuj rekord")
    h.check(form.field("Nazwisko*").text == SURNAME, "the edit form shows the row")
    h.check(form.field("Data urodzenia").text == "1990-05-17", "the edit form shows the date")
    form.field("Miejsce urodzenia").set_text("Kraków")
    form.field("ID małżonka").set_text("2")
    form.button("Zapisz").press()
    prog.wait_closed(form)
    h.wait_for(lambda: by_column(records(db, SURNAME)[0])["miejsce_urodzenia"] == "Kraków",
               "the edit in the register file")
    edited = by_column(records(db, SURNAME)[0])
    h.check(edited["id"] == added["id"] and edited["id_malzonka"] == 2, f"edited: {edited}")
    h.check(len(h.query(db, "SELECT id FROM rekordy")) == 6, "edit adds no row")

    # Copy it: a second record with the same values and a new ID.
    h.wait_for(lambda: row_of(grid, SURNAME), "the edited row in the grid")
    grid.select_row(row_of(grid, SURNAME)[0])
    prog.toolbar("Kopiuj rekord")
    form = prog.window("Edytuj rekord")
    h.check(form.field("ID małżonka").text == "2", "the copy form shows the spouse ID")
    form.button("Zapisz").press()
    prog.wait_closed(form)
    h.wait_for(lambda: len(records(db, SURNAME)) == 2, "the copy in the register file")
    first, copy = (by_column(r) for r in records(db, SURNAME))
    h.check(copy["id"] != first["id"], "the copy has a new ID")
    h.check({k: v for k, v in copy.items() if k != "id"} == {k: v for k, v in first.items() if k != "id"},
            f"the copy differs: {first} / {copy}")
    h.wait_for(lambda: len(row_of(grid, SURNAME)) == 2, "both rows in the grid")

    # Delete the copy: "Nie" keeps it, "Tak" removes it.
    copy_row = [r for r in row_of(grid, SURNAME) if grid.cell(r, 0) == str(copy["id"])][0]
    grid.select_row(copy_row)
    prog.toolbar("Usuń rekord")
    question = prog.message_box("Potwierdzenie")
    h.check(question.text == "Czy na pewno chcesz usunąć 1 rekord(y)?", f"question: {question.text!r}")
    s.screenshot("delete-question")
    question.press("Nie")
    prog.wait_closed(question.node)
    h.check(len(records(db, SURNAME)) == 2, "'Nie' deletes nothing")

    grid.select_row(copy_row)
    prog.toolbar("Usuń rekord")
    prog.message_box("Potwierdzenie").press("Tak")
    h.wait_for(lambda: [r[0] for r in records(db, SURNAME)] == [first["id"]], "the copy deleted")
    h.wait_for(lambda: grid.row_count() == 6, "the grid without the copy")

    h.check(prog.quit() == 0, "exit code")


if __name__ == "__main__":
    h.main(run)
