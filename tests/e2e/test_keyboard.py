#!/usr/bin/python3
"""The main window by keyboard alone: Tab leaves the grid and reaches the
toolbar's four commands, F10 opens the menu bar, Enter on a row edits it and
Delete deletes it (with its question), Escape in a typed record form asks
before the input is dropped, and an added entry is selected and in view."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402
from gi.repository import Atspi  # noqa: E402

TOOLBAR = ["Dodaj rekord", "Edytuj rekord", "Kopiuj rekord", "Usuń rekord"]
ROWS = 60  # more than the grid shows at once


def key(*names):
    h.xdotool("key", "--clearmodifiers", *names)


def focused(prog):
    """The widget of the main window that has the keyboard focus. The current
    page tab keeps its focused state after the focus has moved on, so it
    counts only when nothing else has it."""
    nodes = prog.main_window().find_all(pred=lambda n: n.has_state(Atspi.StateType.FOCUSED))
    others = [n for n in nodes if n.role not in ("page tab", "page tab list")]
    return (others or nodes or [None])[-1]


def in_tool_bar(node):
    parent = node.parent()
    return parent is not None and parent.role == "tool bar"


def tab_until(prog, wanted, limit=15):
    """Presses Tab until `wanted(node)` holds for the focused widget; returns
    the names passed on the way."""
    passed = []
    for _ in range(limit):
        key("Tab")
        node = h.wait_for(lambda: focused(prog), "a focused widget", timeout=5)
        if wanted(node):
            return node, passed
        passed.append(f"{node.role} {node.name!r}")
    raise AssertionError(f"Tab never reached it; passed {passed}")


def cell_in_view(grid, row, column):
    t = grid.acc.get_table_iface()
    cell = t.get_accessible_at(row, column)
    x, y, w, h_ = h.Node(cell).extents()
    gx, gy, gw, gh = grid.extents()
    return w > 0 and h_ > 0 and gy <= y and y + h_ <= gy + gh


def run(s):
    db = s.sample_register("baza.db", count=ROWS)
    prog = s.start_signed_in()
    grid = prog.grid()
    h.wait_for(lambda: grid.row_count() == ROWS, "the sample rows")
    win = prog.main_window()

    # Tab from the filter field: into the grid, out of it, then the four
    # toolbar commands in order and back to the filter field.
    # A click puts the keyboard into the window (no window manager here).
    filter_field = win.field("Filtruj:")
    filter_field.click()
    h.wait_for(lambda: filter_field.has_state(Atspi.StateType.FOCUSED), "the filter field focused")
    node, passed = tab_until(prog, lambda n: n.role == "table")
    _, passed = tab_until(prog, lambda n: n.role == "push button" and n.name == TOOLBAR[0])
    h.check(not passed, f"Tab leaves the grid for the toolbar at once, passed {passed}")
    for name in TOOLBAR[1:]:
        key("Tab")
        node = h.wait_for(lambda: focused(prog), "a focused widget", timeout=5)
        h.check(node.role == "push button" and node.name == name and in_tool_bar(node),
                f"after the toolbar's previous command: {node!r}, not {name!r}")
    key("Tab")
    h.wait_for(lambda: getattr(focused(prog), "name", None) == "Filtruj:", "the filter field after the toolbar")
    # Reached by the keyboard, a command runs by the space bar.
    key("shift+Tab")
    h.wait_for(lambda: getattr(focused(prog), "name", None) == TOOLBAR[-1], "Shift+Tab back to the toolbar")
    key("space")
    box = prog.message_box("Błąd")
    h.check(box.text == "Wybierz rekord(y) do usunięcia!", f"Błąd: {box.text!r}")
    box.press("OK")
    prog.wait_closed(box.node)
    filter_field.click()  # no window manager gives the window the keyboard back

    # F10 opens the menu bar at "Plik"; Escape closes it.
    key("F10")
    entry = h.wait_for(lambda: win.find_now("menu item", "Zmień ścieżkę bazy danych",
                                            pred=lambda n: n.showing)
                       or prog.app().find_now("menu item", "Zmień ścieżkę bazy danych",
                                              pred=lambda n: n.showing),
                       "the menu Plik opened by F10")
    s.screenshot("f10-menu")
    key("Escape")
    h.wait_for(lambda: not entry.showing, "the menu closed")

    # Enter on a row edits it; Escape in the untouched form closes it at once.
    surname = grid.cell(2, 1)
    t = grid.acc.get_table_iface()
    h.Node(t.get_accessible_at(2, 1)).click()  # the keyboard into the grid
    h.wait_for(lambda: grid.has_state(Atspi.StateType.FOCUSED), "the grid focused")
    grid.select_row(2)
    key("Return")
    form = prog.window("Edytuj rekord")
    h.check(form.field("Nazwisko*").text == surname, "Enter edits the selected row")
    form.field("Nazwisko*").focus()
    key("Escape")
    prog.wait_closed(form)
    h.check(prog.window_now("Potwierdzenie") is None, "an untouched form asks nothing")

    # Escape after typing asks; "Nie" keeps the form and its input, "Tak" drops it.
    key("Return")
    form = prog.window("Edytuj rekord")
    field = form.field("Miejsce urodzenia")
    field.type_text("Zalesie Testowe")
    key("Escape")
    question = prog.message_box("Potwierdzenie")
    h.check(question.text == "Odrzucić wprowadzone zmiany?", f"question: {question.text!r}")
    s.screenshot("discard-question")
    question.press("Nie")
    prog.wait_closed(question.node)
    h.check(form.field("Miejsce urodzenia").text == "Zalesie Testowe", "'Nie' keeps the input")
    form.field("Miejsce urodzenia").click()  # the keyboard back into the form
    key("Escape")
    prog.message_box("Potwierdzenie").press("Tak")
    prog.wait_closed(form)
    h.check(h.query(db, "SELECT count(*) FROM rekordy WHERE miejsce_urodzenia = 'Zalesie Testowe'")[0][0] == 0,
            "a dropped form writes nothing")

    # Delete on the selected row asks, then deletes it.
    row_id = int(grid.cell(2, 0))
    h.Node(t.get_accessible_at(2, 1)).click()
    key("Delete")
    question = prog.message_box("Potwierdzenie")
    h.check(question.text == "Czy na pewno chcesz usunąć 1 rekord(y)?", f"question: {question.text!r}")
    question.press("Tak")
    h.wait_for(lambda: grid.row_count() == ROWS - 1, "the row deleted from the grid")
    h.check(not h.query(db, "SELECT id FROM rekordy WHERE id = ?", (row_id,)), "the row deleted")

    # The entry added through "Dodaj rekord" is selected and scrolled into view.
    prog.toolbar("Dodaj rekord")
    form = prog.window("Dodaj rekord")
    form.field("Nazwisko*").set_text("Nowakowska")
    form.field("Imiona*").set_text("Zofia")
    form.button("Zapisz").press()
    prog.wait_closed(form)
    h.wait_for(lambda: grid.row_count() == ROWS, "the new row in the grid")
    new_row = [r for r in range(grid.row_count()) if grid.cell(r, 1) == "Nowakowska"]
    h.check(len(new_row) == 1, f"rows of the new entry: {new_row}")
    h.wait_for(lambda: grid.selected_rows() == new_row, "the new entry selected")
    h.wait_for(lambda: cell_in_view(grid, new_row[0], 1), "the new entry in view")
    s.screenshot("added-in-view")

    h.check(prog.quit() == 0, "exit code")


if __name__ == "__main__":
    h.main(run)
