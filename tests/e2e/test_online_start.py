#!/usr/bin/python3
"""Online start against the local identity-service emulator: blank input,
unknown account, wrong password, password reset (status line turns green),
then the sign-in and the synchronisation notice on standard output."""

import json
import os
import sys
import urllib.request
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness as h  # noqa: E402

API_KEY = "fake-api-key"
PASSWORD = "Tajne Haslo 7"


def emulator():
    url = os.environ.get("METRYKANT_TEST_AUTH_EMULATOR", "").strip().rstrip("/")
    if not url:
        raise h.Skip("needs the identity-service emulator (METRYKANT_TEST_AUTH_EMULATOR), "
                     "which scripts/test starts")
    return url if "://" in url else "http://" + url


def call(base, method, path, body=None):
    data = json.dumps(body).encode() if body is not None else None
    req = urllib.request.Request(base + path, data=data, method=method,
                                 headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(req, timeout=15) as r:
            return json.loads(r.read() or b"{}")
    except urllib.error.HTTPError as e:
        return json.loads(e.read() or b"{}")


def run(s):
    base = emulator()
    try:
        call(base, "GET", "/")
    except OSError as e:
        raise h.Skip(f"the identity-service emulator at {base} does not answer: {e}") from None
    # The service names the wrong part (no "improved e-mail privacy").
    call(base, "PATCH", "/emulator/v1/projects/demo-metrykant/config",
         {"emailPrivacyConfig": {"enableImprovedEmailPrivacy": False}})
    email = f"ksiadz-{uuid.uuid4().hex[:8]}@parafia.pl"
    created = call(base, "POST", f"/identitytoolkit.googleapis.com/v1/accounts:signUp?key={API_KEY}",
                   {"email": email, "password": PASSWORD, "returnSecureToken": True})
    h.check("localId" in created, f"emulator account: {created}")

    s.install_setting("probe_url", base + "/")
    s.install_setting("identity_url", base + "/identitytoolkit.googleapis.com")
    with open(os.path.join(s.work, "firebase_config.json"), "w") as f:
        json.dump({"FIREBASE_CONFIG": {"apiKey": API_KEY, "authDomain": "demo-metrykant.firebaseapp.com",
                                       "projectId": "demo-metrykant", "storageBucket": "",
                                       "messagingSenderId": "", "appId": ""},
                   "SERVICE_ACCOUNT_PATH": "serviceAccountKey.json"}, f)
    s.sample_register("baza.db", count=3)

    prog = s.start()
    login = h.wait_for(lambda: prog.window_now("Logowanie Online"), 'the dialog "Logowanie Online"')
    email_field = login.field("Email:")
    password_field = login.field("Hasło:")
    status = login.find("label", "Komunikat")

    def attempt(mail, password, expected):
        email_field.set_text(mail)
        password_field.set_text(password)
        login.button("Zaloguj").press()
        h.wait_for(lambda: status.shown_text() == expected, f"the status {expected!r} (is {status.shown_text()!r})")

    attempt("   ", PASSWORD, "Wprowadź email i hasło")
    attempt("nikt@parafia.pl", PASSWORD, "Konto nie istnieje. Skontaktuj się z administratorem.")
    attempt(email, PASSWORD.lower(), "Nieprawidłowe hasło")
    h.check(status.colour_share(lambda r, g, b: r > 150 and g < 90 and b < 90) > 0, "errors show in red")

    # Password reset through the link.
    email_field.set_text("")
    link = login.find(None, "Zapomniałeś hasła?")
    link.activate_link()
    h.wait_for(lambda: status.shown_text() == "Wprowadź email do resetu hasła", "the reset's blank-input message")
    email_field.set_text(f" {email} ")
    link.activate_link()
    h.wait_for(lambda: status.shown_text() == "Email do resetu hasła został wysłany!", "the reset confirmation")
    h.wait_for(lambda: status.colour_share(lambda r, g, b: g > 90 and r < 90 and b < 90) > 0,
               "the status line in green")
    s.screenshot("password-reset")

    email_field.set_text(f" {email} ")
    password_field.set_text(PASSWORD)
    login.button("Zaloguj").press()
    prog.main_window()
    prog.wait_stdout("Synchronizacja danych...")
    h.check(prog.stdout.count("Synchronizacja danych...") == 1, f"stdout: {prog.stdout}")
    h.check("Firebase config loaded successfully" in prog.stdout, f"stdout: {prog.stdout}")
    h.check(prog.quit() == 0, "exit code")


if __name__ == "__main__":
    h.main(run)
