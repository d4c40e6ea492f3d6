#!/usr/bin/python3
"""The "Dokumenty" menu: without a selection "Brak wyboru"; for a selected row
every entry writes its PDF to the temporary folder and hands it to the
desktop's viewer (a stub that writes down what it was given)."""

import os
import subprocess
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402

KINDS = [
    ("Odpis aktu chrztu", "_chrzest.pdf", "ODPIS AKTU CHRZTU"),
    ("Zaświadczenie o bierzmowaniu", "_bierzmowanie.pdf", "ZAŚWIADCZENIE O BIERZMOWANIU"),
    ("Świadectwo ślubu kościelnego", "_slub.pdf", "ŚWIADECTWO ŚLUBU KOŚCIELNEGO"),
    ("Świadectwo rodzica chrzestnego", "_swiadectwo.pdf", "ZAŚWIADCZENIE RODZICA CHRZESTNEGO"),
    ("Zezwolenie na chrzest poza parafią", "_zezwolenie-chrzest.pdf", "ZEZWOLENIE NA CHRZEST POZA PARAFIĄ"),
    ("Zezwolenie na ślub poza parafią", "_zezwolenie-slub.pdf", "ZEZWOLENIE NA ŚLUB POZA PARAFIĄ"),
]

EDITED_SURNAME = "Zawiślańska-Wrona"


def pdfs(folder):
    return sorted(f for f in os.listdir(folder) if f.endswith(".pdf"))


def pdf_text(path):
    r = subprocess.run(["pdftotext", "-layout", path, "-"], capture_output=True, text=True, timeout=60)
    h.check(r.returncode == 0, f"pdftotext {path}: {r.stderr}")
    return " ".join(r.stdout.split())


def local_path(argument):
    if argument.startswith("file://"):
        return urllib.parse.unquote(urllib.parse.urlparse(argument).path)
    return argument


def run(s):
    db = s.sample_register("baza.db", count=3)
    prog = s.start_signed_in()
    grid = prog.grid()
    h.wait_for(lambda: grid.row_count() == 3, "the sample rows")

    prog.menu("Dokumenty", "Odpis aktu chrztu")
    box = h.MessageBox(h.wait_for(lambda: prog.window_now("Brak wyboru"), "the document commands"))
    h.check(box.text == "Zaznacz jeden rekord w tabeli.", f"no selection: {box.text!r}")
    box.press("OK")
    prog.wait_closed(box.node)
    h.check(pdfs(s.tmp) == [], "no file without a selection")

    grid.select_row(1)
    record = dict(zip(h.RECORD_COLUMNS, h.query(db, "SELECT * FROM rekordy WHERE id = ?",
                                                 (int(grid.cell(1, 0)),))[0]))
    for number, (label, suffix, title) in enumerate(KINDS, start=1):
        prog.menu("Dokumenty", label)
        calls = h.wait_for(lambda: len(s.viewer_calls()) >= number and s.viewer_calls(),
                           f"the viewer to be given the document {label!r}")
        path = local_path(calls[number - 1])
        h.check(os.path.dirname(os.path.realpath(path)) == os.path.realpath(s.tmp),
                f"{label}: written outside the temporary folder: {path}")
        h.check(path.endswith(suffix), f"{label}: file name {path}")
        text = pdf_text(path)
        h.check(title in text, f"{label}: no title {title!r} in {text[:300]!r}")
        h.check(record["nazwisko"] in text, f"{label}: no surname {record['nazwisko']!r}")
        h.check(record["imiona"] in text, f"{label}: no given names {record['imiona']!r}")
    h.check(len(pdfs(s.tmp)) == len(KINDS), f"one file per document: {pdfs(s.tmp)}")

    # The same document again gives a new file; the first one stays.
    prog.menu("Dokumenty", KINDS[0][0])
    h.wait_for(lambda: len(s.viewer_calls()) == len(KINDS) + 1, "the second baptism document")
    h.check(len(pdfs(s.tmp)) == len(KINDS) + 1, "a second file, not an overwritten one")

    # An edited entry stays selected: the next document is that entry's,
    # with no further click in the grid.
    grid.select_row(2)
    prog.toolbar("Edytuj rekord")
    form = prog.window("Edytuj rekord")
    form.field("Nazwisko*").set_text(EDITED_SURNAME)
    form.button("Zapisz").press()
    prog.wait_closed(form)
    h.wait_for(lambda: grid.cell(2, 1) == EDITED_SURNAME, "the edited entry in the grid")
    h.check(grid.selected_rows() == [2], f"selected after the edit: {grid.selected_rows()}")
    prog.menu("Dokumenty", KINDS[0][0])
    calls = h.wait_for(lambda: len(s.viewer_calls()) == len(KINDS) + 2 and s.viewer_calls(),
                       "the baptism document of the edited entry")
    h.check(prog.window_now("Brak wyboru") is None, "no 'Brak wyboru' after the edit")
    text = pdf_text(local_path(calls[-1]))
    h.check(EDITED_SURNAME in text, f"the edited entry's document: {text[:300]!r}")

    h.check(prog.quit() == 0, "exit code")
    h.check(len(pdfs(s.tmp)) == len(KINDS) + 2, "the documents outlive the program")


if __name__ == "__main__":
    h.main(run)
