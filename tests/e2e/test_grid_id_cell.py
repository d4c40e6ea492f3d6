#!/usr/bin/python3
"""The ID cell of the grid does not enter edit mode on a key press: a slip of
the keyboard (Left, a digit, Enter) once gave a row another entry's ID, and
the next edit wrote over that entry. A field cell beside it does take the
typing, shown as not saved, and the register file is never touched."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402
from harness import xdotool  # noqa: E402


def cell_node(grid, row, column):
    return h.Node(grid._table().get_accessible_at(row, column))


def run(s):
    db = s.sample_register("baza.db", count=3)
    before = h.query(db, "SELECT * FROM rekordy ORDER BY id")
    prog = s.start_signed_in()
    grid = prog.grid()
    h.wait_for(lambda: grid.row_count() == 3, "the three sample rows")
    ids = grid.column_texts(0)

    # Click the second row's surname, go Left onto its ID and type over it.
    cell_node(grid, 1, 1).click()
    h.wait_for(lambda: cell_node(grid, 1, 1).has_state(h.Atspi.StateType.SELECTED), "the surname cell selected")
    xdotool("key", "--clearmodifiers", "Left")
    xdotool("type", "--delay", "30", "1")
    xdotool("key", "--clearmodifiers", "F2")
    xdotool("key", "--clearmodifiers", "Return")
    s.screenshot("id-cell-after-typing")
    h.check(grid.column_texts(0) == ids, f"the IDs stay: {grid.column_texts(0)} (were {ids})")
    h.check(prog.window_now("Edytuj rekord") is None, "no form opened")

    # The cell to its right takes the same keys: the keyboard reached the
    # grid. (A digit typed on the ID cell only searched the column for it.)
    xdotool("key", "--clearmodifiers", "Right")
    xdotool("type", "--delay", "30", "Zmienione")
    xdotool("key", "--clearmodifiers", "Return")
    h.wait_for(lambda: "Zmienione" in grid.column_texts(1), "a surname edited in place")
    s.screenshot("edited-in-place")
    h.check(grid.column_texts(0) == ids, "the IDs stay after the edit beside them")
    h.check(h.query(db, "SELECT * FROM rekordy ORDER BY id") == before, "the register file is unchanged")
    h.check(prog.quit() == 0, "exit code")


if __name__ == "__main__":
    h.main(run)
