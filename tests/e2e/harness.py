"""Drives the real Metrykant program through the accessibility bus (AT-SPI).

A scenario is a Python file that defines `run(session)` and ends with
`harness.main(run)`. The runner (tests/e2e/run) starts Xvfb, a D-Bus session
and the AT-SPI bus before it runs each scenario as
`python3 test_x.py <metrykant binary>`.

Exit codes of a scenario: 0 passed, 1 failed, EXIT_SKIP (77) skipped for a
reason of the environment (a service that is not there).

Nothing here sleeps a fixed time without a condition: every wait polls for
what it waits for and ends with a time-out.
"""

import configparser
import os
import pty
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import traceback

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

import pyatspi  # noqa: E402

EXIT_SKIP = 77

# Seconds a wait gives a window, a widget or a text to appear.
TIMEOUT = float(os.environ.get("E2E_TIMEOUT", "15"))
# Seconds between two looks of a wait.
POLL = 0.1

# D-Bus call time-outs of libatspi, in milliseconds: ordinary queries get a
# generous one; an action gets a short one because an action that opens a
# modal dialog answers only when the dialog closes.
CALL_TIMEOUT_MS = 5000
ACTION_TIMEOUT_MS = 700

WINDOW_ROLES = {"frame", "dialog", "alert", "window", "file chooser"}


class Skip(Exception):
    """The scenario cannot run here (a service of the environment is absent)."""


class WaitTimeout(AssertionError):
    pass


def wait_for(probe, what, timeout=None):
    """Polls `probe` until it returns something truthy and returns that."""
    deadline = time.monotonic() + (TIMEOUT if timeout is None else timeout)
    last_error = None
    while True:
        try:
            value = probe()
            if value:
                return value
        except GLib.Error as e:  # the object went away while being read
            last_error = e
        if time.monotonic() >= deadline:
            extra = f" (last error: {last_error})" if last_error else ""
            raise WaitTimeout(f"timed out waiting for {what}{extra}")
        time.sleep(POLL)


def set_call_timeout(ms):
    Atspi.set_timeout(ms, -1)


# ---------------------------------------------------------------- nodes


class Node:
    """One accessible object with the few operations the scenarios use."""

    def __init__(self, acc):
        self.acc = acc

    def __repr__(self):
        try:
            return f"<{self.role} {self.name!r}>"
        except GLib.Error:
            return "<gone>"

    def __eq__(self, other):
        return isinstance(other, Node) and self.acc == other.acc

    def __hash__(self):
        return hash(self.acc)

    @property
    def name(self):
        return self.acc.get_name() or ""

    @property
    def role(self):
        return self.acc.get_role_name() or ""

    @property
    def description(self):
        return self.acc.get_description() or ""

    def states(self):
        return self.acc.get_state_set()

    def has_state(self, state):
        return self.states().contains(state)

    @property
    def showing(self):
        return self.has_state(Atspi.StateType.SHOWING)

    @property
    def enabled(self):
        return self.has_state(Atspi.StateType.ENABLED)

    @property
    def checked(self):
        return self.has_state(Atspi.StateType.CHECKED)

    def children(self):
        out = []
        for i in range(self.acc.get_child_count()):
            c = self.acc.get_child_at_index(i)
            if c is not None:
                out.append(Node(c))
        return out

    def parent(self):
        p = self.acc.get_parent()
        return Node(p) if p is not None else None

    # Search. Grid cells are reached through the Table interface, so the
    # search does not walk into tables unless asked to.
    def walk(self, into_tables=False, max_depth=40):
        stack = [(self, 0)]
        while stack:
            node, depth = stack.pop()
            yield node
            if depth >= max_depth:
                continue
            try:
                if not into_tables and node.role == "table":
                    continue
                kids = node.children()
            except GLib.Error:
                continue
            stack.extend((k, depth + 1) for k in reversed(kids))

    def find_all(self, role=None, name=None, pred=None, into_tables=False):
        out = []
        for n in self.walk(into_tables=into_tables):
            if n is self:
                continue
            try:
                if role is not None and n.role not in _as_set(role):
                    continue
                if name is not None and not _name_matches(n.name, name):
                    continue
                if pred is not None and not pred(n):
                    continue
            except GLib.Error:
                continue
            out.append(n)
        return out

    def find_now(self, role=None, name=None, pred=None, into_tables=False):
        found = self.find_all(role, name, pred, into_tables)
        return found[0] if found else None

    def find(self, role=None, name=None, pred=None, timeout=None, into_tables=False):
        what = f"{role or 'widget'} {name!r} in {self!r}"
        return wait_for(lambda: self.find_now(role, name, pred, into_tables), what, timeout)

    def button(self, name, timeout=None):
        return self.find("push button", name, timeout=timeout)

    def field(self, name, timeout=None):
        """A text field (line edit, password field, date field) by accessible name."""
        return self.find({"text", "password text", "spin button", "entry", "combo box", "date editor"},
                         name, timeout=timeout)

    def labels(self):
        return [n.name for n in self.find_all("label")]

    # Actions
    def action_names(self):
        action = self.acc.get_action_iface()
        if action is None:
            return []
        return [action.get_action_name(i) for i in range(action.get_n_actions())]

    def press(self):
        """Runs the widget's press action. An action that opens a modal dialog
        answers only when that dialog closes: its call time-out is ignored."""
        action = self.acc.get_action_iface()
        if action is None:
            raise AssertionError(f"{self!r} has no action")
        names = [action.get_action_name(i) for i in range(action.get_n_actions())]
        index = 0
        for preferred in ("Press", "press", "click", "Toggle", "toggle", "activate"):
            if preferred in names:
                index = names.index(preferred)
                break
        set_call_timeout(ACTION_TIMEOUT_MS)
        try:
            action.do_action(index)
        except GLib.Error as e:
            if "Timeout" not in str(e) and "timeout" not in str(e):
                raise
        finally:
            set_call_timeout(CALL_TIMEOUT_MS)

    # Text
    @property
    def text(self):
        t = self.acc.get_text_iface()
        if t is None:
            return self.name
        return t.get_text(0, t.get_character_count()) or ""

    def shown_text(self):
        """What a label shows. A label with an accessible name of its own (a
        status line) carries what it shows in its description."""
        if self.description:
            return self.description
        try:
            return self.text or self.name
        except GLib.Error:
            return self.name

    def set_text(self, value):
        """Replaces the field's whole text, as the user typing it would."""
        e = self.acc.get_editable_text_iface()
        if e is None:
            raise AssertionError(f"{self!r} is not editable")
        set_call_timeout(ACTION_TIMEOUT_MS)
        try:
            e.set_text_contents(value)
        except GLib.Error as err:
            if "Timeout" not in str(err):
                raise
        finally:
            set_call_timeout(CALL_TIMEOUT_MS)
        if self.role == "password text":
            return  # what a password field holds is not shown, not even here
        wait_for(lambda: self.text == value, f"{self!r} to hold {value!r}", timeout=5)

    def focus(self):
        c = self.acc.get_component_iface()
        if c is None:
            raise AssertionError(f"{self!r} cannot take the focus")
        c.grab_focus()
        wait_for(lambda: self.has_state(Atspi.StateType.FOCUSED), f"{self!r} to have the focus", 5)

    def extents(self):
        """(x, y, width, height) on the screen."""
        c = self.acc.get_component_iface()
        if c is None:
            raise AssertionError(f"{self!r} has no place on the screen")
        r = c.get_extents(Atspi.CoordType.SCREEN)
        return r.x, r.y, r.width, r.height

    def click(self, dx=None, dy=None):
        """A left click with the mouse, by default in the middle of the widget."""
        x, y, w, h = self.extents()
        xdotool("mousemove", "--sync", str(x + (w // 2 if dx is None else dx)),
                str(y + (h // 2 if dy is None else dy)), "click", "1")

    def activate_link(self):
        """Follows a label's hyperlink as a user does: a click on its text."""
        _, _, _, height = self.extents()
        self.click(dx=12, dy=height // 2)

    def colour_share(self, pred):
        """The share of the widget's pixels on the screen whose (r, g, b)
        satisfies `pred`: what colour its text is shown in."""
        x, y, w, h = self.extents()
        if w <= 0 or h <= 0:
            return 0.0
        shot = subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage",
                               "-depth", "8", "txt:-"], capture_output=True, text=True, timeout=30)
        total = hits = 0
        for line in shot.stdout.splitlines():
            m = _PIXEL.match(line)
            if not m:
                continue
            total += 1
            if pred(int(m.group(1)), int(m.group(2)), int(m.group(3))):
                hits += 1
        return hits / total if total else 0.0

    def type_text(self, value):
        """Types into the field on the keyboard (xdotool), replacing its text:
        for fields that act on typing rather than on a changed text."""
        self.focus()
        xdotool("key", "--clearmodifiers", "ctrl+a", "BackSpace")
        if value:
            xdotool("type", "--delay", "15", "--", value)
        wait_for(lambda: self.text == value, f"{self!r} to hold {value!r}", timeout=5)

    # Table (the grid)
    def _table(self):
        t = self.acc.get_table_iface()
        if t is None:
            raise AssertionError(f"{self!r} is not a table")
        return t

    def row_count(self):
        return self._table().get_n_rows()

    def column_count(self):
        return self._table().get_n_columns()

    def cell(self, row, column):
        acc = self._table().get_accessible_at(row, column)
        return Node(acc).name if acc is not None else ""

    def column_texts(self, column):
        return [self.cell(r, column) for r in range(self.row_count())]

    def row_texts(self, row):
        return [self.cell(row, c) for c in range(self.column_count())]

    def header_texts(self):
        return [n.name for n in self.children() if n.role in ("table column header", "column header")]

    def select_row(self, row, add=False):
        t = self._table()
        if not add:
            self.clear_selection()
        if not t.add_row_selection(row):
            raise AssertionError(f"row {row} of {self!r} could not be selected")
        wait_for(lambda: t.is_row_selected(row), f"row {row} selected")

    def selected_rows(self):
        return list(self._table().get_selected_rows() or [])

    def clear_selection(self):
        sel = self.acc.get_selection_iface()
        if sel is not None:
            sel.clear_selection()
            return
        t = self._table()
        for r in list(t.get_selected_rows() or []):
            t.remove_row_selection(r)


_PIXEL = re.compile(r"^\d+,\d+: \(\s*(\d+),\s*(\d+),\s*(\d+)")


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, timeout=30,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def _as_set(v):
    return {v} if isinstance(v, str) else set(v)


def _name_matches(actual, wanted):
    if callable(wanted):
        return wanted(actual)
    if isinstance(wanted, (set, list, tuple)):
        return actual in wanted
    return actual == wanted


# ---------------------------------------------------------------- program


class Program:
    """A started metrykant process and its accessible application."""

    def __init__(self, session, args, env):
        self.session = session
        self.stdout_lines = []
        self._stdout_lock = threading.Lock()
        master, slave = pty.openpty()
        self._stderr_file = open(os.path.join(session.root, "stderr.txt"), "ab")
        # The program's standard output goes to a pseudo-terminal so that it
        # is line-buffered and each line can be read as soon as it is printed.
        self.proc = subprocess.Popen([session.binary, *args], cwd=session.work, env=env,
                                     stdin=subprocess.DEVNULL, stdout=slave,
                                     stderr=self._stderr_file, close_fds=True)
        os.close(slave)
        self._master = master
        self._reader = threading.Thread(target=self._read_stdout, daemon=True)
        self._reader.start()
        self._app = None

    def _read_stdout(self):
        buf = b""
        while True:
            try:
                chunk = os.read(self._master, 4096)
            except OSError:
                break
            if not chunk:
                break
            buf += chunk
            while b"\n" in buf:
                line, buf = buf.split(b"\n", 1)
                with self._stdout_lock:
                    self.stdout_lines.append(line.decode("utf-8", "replace").rstrip("\r"))
        if buf:
            with self._stdout_lock:
                self.stdout_lines.append(buf.decode("utf-8", "replace").rstrip("\r"))
        try:
            os.close(self._master)
        except OSError:
            pass

    @property
    def stdout(self):
        with self._stdout_lock:
            return list(self.stdout_lines)

    def wait_stdout(self, line, timeout=None):
        wait_for(lambda: line in self.stdout, f"the line {line!r} on standard output", timeout)

    def running(self):
        return self.proc.poll() is None

    # The application in the desktop: named "metrykant", and ours by its
    # process id (other instances may be running).
    def app(self, timeout=None):
        if self._app is not None:
            return self._app

        def probe():
            if not self.running():
                raise AssertionError(f"metrykant ended with exit code {self.proc.returncode} "
                                     f"before it showed up on the accessibility bus")
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.get_child_count()):
                a = desktop.get_child_at_index(i)
                if a is None:
                    continue
                try:
                    if a.get_name() == "metrykant" and a.get_process_id() == self.proc.pid:
                        return a
                except GLib.Error:
                    continue
            return None

        acc = wait_for(probe, "metrykant on the accessibility bus", timeout)
        # Names and children change under us: never answer from a cache.
        try:
            acc.set_cache_mask(Atspi.Cache.NONE)
        except (AttributeError, GLib.Error):
            pass
        self._app = Node(acc)
        return self._app

    def windows(self):
        out = []
        for n in self.app().children():
            try:
                if n.role in WINDOW_ROLES:
                    out.append(n)
            except GLib.Error:
                continue
        return out

    def window_now(self, title, role=None):
        for w in self.windows():
            try:
                if _name_matches(w.name, title) and (role is None or w.role in _as_set(role)):
                    return w
            except GLib.Error:
                continue
        return None

    def window(self, title, role=None, timeout=None):
        """Waits for a top-level window, dialog or message box by its title."""
        def probe():
            if not self.running():
                raise AssertionError(f"metrykant ended (exit code {self.proc.returncode}) "
                                     f"while waiting for the window {title!r}")
            return self.window_now(title, role)
        return wait_for(probe, f"the window {title!r} (open: {self._titles()})", timeout)

    def wait_closed(self, window, timeout=None):
        def gone():
            try:
                return window not in self.windows()
            except GLib.Error:
                return True
        wait_for(gone, f"{window!r} to close", timeout)

    def _titles(self):
        try:
            return [w.name for w in self.windows()]
        except (GLib.Error, AssertionError):
            return []

    def main_window(self, timeout=None):
        return self.window("Metrykant", role="frame", timeout=timeout)

    def menu(self, *path):
        """Runs a menu entry of the main window: menu("Plik", "Zakończ")."""
        node = self.main_window().find("menu bar")
        for label in path:
            node = node.find({"menu item", "menu"}, label)
        node.press()

    def toolbar(self, label):
        self.main_window().find("tool bar").button(label).press()

    def grid(self):
        return self.main_window().find("table", "Rejestr")

    # Message boxes: title, text and the buttons.
    def message_box(self, title, timeout=None):
        return MessageBox(self.window(title, timeout=timeout))

    def exit_code(self, timeout=None):
        try:
            return self.proc.wait(timeout=TIMEOUT if timeout is None else timeout)
        except subprocess.TimeoutExpired:
            raise WaitTimeout("metrykant did not end") from None

    def kill(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self._reader.join(timeout=2)
        self._stderr_file.close()

    def quit(self):
        """Ends the program through "Plik" → "Zakończ"; returns the exit code."""
        self.menu("Plik", "Zakończ")
        return self.exit_code()


class MessageBox:
    def __init__(self, node):
        self.node = node

    @property
    def title(self):
        return self.node.name

    @property
    def text(self):
        """The box's message: its labels joined by line breaks."""
        texts = [t for t in self.node.labels() if t]
        return "\n".join(texts)

    def press(self, label):
        self.node.button(label).press()


class FileDialog:
    """Qt's own file dialog (the program asks for it), in Polish."""

    NAME_FIELD = "Nazwa pliku:"
    ACCEPT = ("Otwórz", "Zachowaj", "Zapisz")

    def __init__(self, node):
        self.node = node

    def choose(self, path):
        field = self.node.field(self.NAME_FIELD)
        field.set_text(path)
        accept = self.node.find("push button", set(self.ACCEPT),
                                pred=lambda n: n.enabled and n.showing)
        accept.press()

    def cancel(self):
        self.node.button("Anuluj").press()


# ---------------------------------------------------------------- session


# Where the sign-in subsystem reads its installation settings. The scenarios
# touch them only through Session.install_setting / provision_offline_account,
# so a renamed key or tool needs one change here.
INSTALLATION_KEYS = {
    "probe_url": "network/probe_url",
    "identity_url": "network/identity_url",
}
# A probe URL that is refused at once: the program starts offline.
NO_NETWORK_PROBE = "https://127.0.0.1:9/"
# The offline account that start_signed_in provisions.
OFFLINE_USER = "kancelaria"
OFFLINE_PASSWORD = "Tajne hasło 7"


def offline_account_command(tools_dir, user, installation):
    # metrykant-offline-account [--installation FILE] USER < password
    return [os.path.join(tools_dir, "metrykant-offline-account"),
            "--installation", installation, user]


class Session:
    """A fresh installation: its own home, settings, working and temporary
    folders, a stub desktop viewer, and the program started in it."""

    def __init__(self, binary, name):
        self.binary = os.path.abspath(binary)
        self.name = name
        build_root = os.path.dirname(os.path.dirname(self.binary))
        self.tools_dir = os.environ.get("METRYKANT_TOOLS_DIR", os.path.join(build_root, "tools"))
        self.root = tempfile.mkdtemp(prefix=f"mk-e2e-{name}-", dir=os.environ.get("E2E_TMPDIR"))
        for sub in ("home", "config", "data", "work", "tmp", "bin", "runtime"):
            os.makedirs(os.path.join(self.root, sub))
        os.chmod(self.runtime, 0o700)
        self.installation = os.path.join(self.root, "installation.ini")
        self.viewer_log = os.path.join(self.root, "viewer.log")
        self._write_viewer_stub()
        self.programs = []
        self.screenshots = []
        self._account_ready = False

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    @property
    def work(self):
        return self.path("work")

    @property
    def tmp(self):
        return self.path("tmp")

    @property
    def runtime(self):
        return self.path("runtime")

    def _write_viewer_stub(self):
        # The desktop's viewer only writes down what it was asked to open.
        stub = self.path("bin", "xdg-open")
        with open(stub, "w") as f:
            f.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$E2E_VIEWER_LOG\"\n")
        os.chmod(stub, 0o755)

    def viewer_calls(self):
        if not os.path.exists(self.viewer_log):
            return []
        with open(self.viewer_log) as f:
            return [line.rstrip("\n") for line in f if line.strip()]

    def env(self, extra=None):
        env = dict(os.environ)
        for k in ("QT_QPA_PLATFORM", "METRYKANT_INSTALLATION", "XDG_CURRENT_DESKTOP", "LC_ALL",
                  "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "BROWSER"):
            env.pop(k, None)
        env.update({
            "QT_QPA_PLATFORM": "xcb",
            "QT_ACCESSIBILITY": "1",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "HOME": self.path("home"),
            "XDG_CONFIG_HOME": self.path("config"),
            "XDG_DATA_HOME": self.path("data"),
            "XDG_RUNTIME_DIR": self.runtime,
            "TMPDIR": self.tmp,
            "METRYKANT_INSTALLATION": self.installation,
            "PATH": self.path("bin") + os.pathsep + env.get("PATH", "/usr/bin:/bin"),
            "E2E_VIEWER_LOG": self.viewer_log,
            # A neutral system locale: the Polish texts must come from the
            # program itself.
            "LANG": "C.UTF-8",
        })
        if extra:
            env.update(extra)
        return env

    def tool(self, name):
        return os.path.join(self.tools_dir, name)

    def sample_register(self, name="baza.db", count=10, seed=1):
        db = name if os.path.isabs(name) else os.path.join(self.work, name)
        subprocess.run([self.tool("metrykant-sample-register"), db, str(count), str(seed)],
                       check=True, stdout=subprocess.DEVNULL, env=self.env())
        return db

    def install_setting(self, key, value):
        cfg = configparser.ConfigParser(interpolation=None)
        cfg.optionxform = str
        if os.path.exists(self.installation):
            cfg.read(self.installation, encoding="utf-8")
        group, _, name = INSTALLATION_KEYS.get(key, key).rpartition("/")
        group = group or "General"
        if not cfg.has_section(group):
            cfg.add_section(group)
        cfg.set(group, name, value)
        with open(self.installation, "w", encoding="utf-8") as f:
            cfg.write(f)

    def user_setting(self, application, key):
        """A per-user setting of organisation "Metrykant" (group General), or None."""
        path = self.path("config", "Metrykant", f"{application}.conf")
        if not os.path.exists(path):
            return None
        cfg = configparser.ConfigParser(interpolation=None)
        cfg.optionxform = str
        cfg.read(path, encoding="utf-8")
        return cfg.get("General", key, fallback=None)

    def provision_offline_account(self, user, password):
        """Configures the offline account with the installation's own tool."""
        cmd = offline_account_command(self.tools_dir, user, self.installation)
        r = subprocess.run(cmd, input=password + "\n", text=True, capture_output=True,
                           env=self.env(), timeout=60)
        if r.returncode != 0:
            raise AssertionError(f"metrykant-offline-account failed ({r.returncode}): {r.stderr}")

    def start(self, *args, env=None):
        prog = Program(self, list(args), self.env(env))
        self.programs.append(prog)
        return prog

    def start_signed_in(self, *args, env=None):
        """Starts the program offline, signs in with the offline account and
        returns it with its main window up."""
        if not self._account_ready:
            self.install_setting("probe_url", NO_NETWORK_PROBE)
            self.provision_offline_account(OFFLINE_USER, OFFLINE_PASSWORD)
            self._account_ready = True
        prog = self.start(*args, env=env)
        dialog = prog.window("Logowanie Lokalne")
        dialog.field("Nazwa użytkownika:").set_text(OFFLINE_USER)
        dialog.field("Hasło:").set_text(OFFLINE_PASSWORD)
        dialog.button("Zaloguj").press()
        prog.main_window()
        return prog

    def screenshot(self, name):
        """The whole screen as PNG; kept in E2E_ARTIFACTS when the runner names it."""
        folder = os.environ.get("E2E_ARTIFACTS") or self.root
        os.makedirs(folder, exist_ok=True)
        target = os.path.join(folder, f"{self.name}-{name}.png")
        subprocess.run(["import", "-window", "root", target], check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        self.screenshots.append(target)
        return target

    def cleanup(self, keep):
        for p in self.programs:
            p.kill()
        if not keep:
            shutil.rmtree(self.root, ignore_errors=True)


# ---------------------------------------------------------------- database


def query(db, sql, params=()):
    con = sqlite3.connect(db)
    try:
        return con.execute(sql, params).fetchall()
    finally:
        con.close()


def columns(db, table):
    return [row[1] for row in query(db, f"PRAGMA table_info({table})")]


def tables(db):
    return sorted(r[0] for r in query(db, "SELECT name FROM sqlite_master WHERE type='table' "
                                          "AND name NOT LIKE 'sqlite_%'"))


RECORD_COLUMNS = [
    "id", "nazwisko", "imiona", "data_urodzenia", "miejsce_urodzenia", "wyznanie", "adres",
    "imie_ojca", "wyznanie_ojca", "imie_matki", "nazwisko_panienskie", "wyznanie_matki",
    "data_chrztu", "miejsce_chrztu", "ksiega_chrztow", "data_bierzmowania",
    "miejsce_bierzmowania", "imie_przyjete", "swiadek_bierzmowania", "szafarz_bierzmowania",
    "ksiega_bierzmowania", "data_slubu", "miejsce_slubu", "swiadek_slubu_1", "swiadek_slubu_2",
    "duchowny_asystujacy", "id_malzonka",
]


# ---------------------------------------------------------------- entry


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def _terminated(signum, frame):
    raise KeyboardInterrupt("ended by the runner's time-out")


def main(run):
    if len(sys.argv) < 2:
        print(f"usage: {sys.argv[0]} <metrykant binary>", file=sys.stderr)
        sys.exit(2)
    name = os.path.splitext(os.path.basename(sys.argv[0]))[0]
    set_call_timeout(CALL_TIMEOUT_MS)
    session = Session(sys.argv[1], name)
    # The runner's per-scenario time-out ends us with SIGTERM: clean up then.
    signal.signal(signal.SIGTERM, _terminated)
    code, keep = 1, True
    try:
        run(session)
        print("PASS", flush=True)
        code, keep = 0, False
    except Skip as e:
        print(f"SKIP: {e}", flush=True)
        code, keep = EXIT_SKIP, False
    except BaseException as e:  # noqa: BLE001 - every failure is reported
        try:
            session.screenshot("failure")
        except Exception:  # noqa: BLE001
            pass
        traceback.print_exc()
        print(f"FAIL: {type(e).__name__}: {e}", flush=True)
        for p in session.programs:
            if p.stdout:
                print("   program stdout:", *p.stdout[-20:], sep="\n     ", flush=True)
        print(f"   files kept in {session.root}", flush=True)
    finally:
        session.cleanup(keep=keep)
    sys.exit(code)
