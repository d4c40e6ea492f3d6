/*
 * Exercises how the program finds, asks for, creates, refuses and switches its register file,
 * using the real dialogs with scripted answers. Most cases build the environment, place files and
 * the remembered path, queue file-dialog answers, arrange clicks on a ModalDriver, and then
 * construct App. That order matters because App without arguments signs in and runs the database
 * gate inside its constructor. App given a user and a path leaves the gate to an explicit call.
 * Results are read back from db_path, the stored last_db_path setting, the messages shown and the
 * files on disk.
 */
#include "gui/app.h"
#include "support/gui/app_widgets.h"
#include "gui/database_setup_dialog.h"
#include "core/store/schema.h"
#include "support/gui/scripted_prompts.h"
#include "support/gui/signed_in_app.h"
#include "support/gui/signin_fixtures.h"
#include "support/core/test_env.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QTest>
#include <QTimer>

using namespace mk;
using namespace mk::test;

namespace {

// Plants a path as if an earlier run had stored it. The temporary QSettings is destroyed at the
// end of the statement, which writes the value out, so call this before constructing the App that
// is to find it.
void set_remembered(const QString& path) {
    QSettings(QStringLiteral("Metrykant"), QStringLiteral("Database")).setValue(QStringLiteral("last_db_path"), path);
}

// Clicks the buttons (by object name) of every database setup dialog shown,
// in order, stopping when it closes; one left open is closed by the driver.
ModalDriver& click_in_setup_dialogs(ModalDriver& driver, const QStringList& buttons) {
    // The button list is captured by value because the handler runs later, when the App under test
    // opens its dialog and this call has long returned.
    return driver.every<DatabaseSetupDialog>([buttons](DatabaseSetupDialog& dialog) {
        for (const QString& name : buttons) {
            // An earlier click may have closed the dialog; the rest of the list then goes unused.
            if (!dialog.isVisible()) break;
            auto* button = dialog.findChild<QPushButton*>(name);
            if (!button) break;
            QTest::mouseClick(button, Qt::LeftButton);
        }
    });
}

// Counts by meta-object, so other dialogs answered by the same driver, such as the sign-in, do not
// add to the number.
int setup_dialogs_shown(const ModalDriver& driver) { return driver.shown(DatabaseSetupDialog::staticMetaObject); }

// The given name is the same for everybody, so tests tell entries apart by surname and by
// insertion order.
void add_person(const QString& db, const QString& surname) {
    exec_sql(db, "INSERT INTO rekordy (nazwisko, imiona) VALUES ('" + surname + "', 'Jan')");
}

bool any_visible_window() {
    // topLevelWidgets() also lists hidden widgets, so finding one proves nothing until its
    // visibility is checked.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) return true;
    return false;
}

}  // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the table for its
// namesake, which then runs once per row and reads the columns with QFETCH by the same names and
// types.
class TestDatabaseLocation : public QObject {
    Q_OBJECT
private slots:
    void setup_dialog_layout() {
        TestEnv env;
        DatabaseSetupDialog dialog;
        // The layout places its widgets when the dialog is shown; the positions and widths
        // compared below depend on that.
        dialog.show();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Konfiguracja bazy danych"));
        QCOMPARE(dialog.size(), QSize(400, 200));
        // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        QVERIFY(dialog.lbl_info->wordWrap());
        QCOMPARE(dialog.lbl_info->text(), QStringLiteral("Nie znaleziono bazy danych. Wybierz opcję:"));
        QList<QPushButton*> buttons{dialog.btn_choose_existing, dialog.btn_create_new, dialog.btn_cancel};
        const QStringList texts{"Wybierz istniejącą bazę danych", "Utwórz nową bazę danych", "Anuluj"};
        // Starts at the label's lower edge, so the first button must lie below the text and each
        // later one below the button before it.
        int last_y = dialog.lbl_info->geometry().bottom();
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(buttons[i]->text(), texts[i]);
            QCOMPARE(buttons[i]->accessibleName(), texts[i]);
            QVERIFY(buttons[i]->y() > last_y);  // one column, top to bottom
            last_y = buttons[i]->y();
            // As wide as the dialog, within the layout's margins.
            QCOMPARE(buttons[i]->width(), dialog.lbl_info->width());
            // With a dialog 400 wide, this leaves less than 40 for the left and right margins
            // together.
            QVERIFY(buttons[i]->width() > 360);
        }
        // Showing the dialog chooses nothing: db_path stays unset until a button leads to a usable
        // file.
        QVERIFY(!dialog.db_path);
    }

    // Without a file at db_path the gate asks; "Anuluj" leaves no user and
    // the program shows nothing and ends with 0.
    void missing_file_cancelled_ends_without_window() {
        TestEnv env;
        ScriptedPrompts prompts;
        ModalDriver seen;
        // One driver answers both the sign-in and the setup dialog. Both handlers have to be in
        // place before App is constructed, because its constructor blocks in those dialogs.
        click_in_setup_dialogs(seen, {"btn_cancel"});
        sign_in_offline(seen);
        App app;  // offline sign-in, then the gate
        // Exactly one: a cancelled choice is final and the question is not put again.
        QCOMPARE(setup_dialogs_shown(seen), 1);
        QVERIFY(!app.current_user);
        QVERIFY(!app.start());
        QVERIFY(!ui::table(app));  // nothing was built
        QVERIFY(!any_visible_window());
        QVERIFY(!QFile::exists(env.path("baza.db")));
        QCOMPARE(stored_last_db_path(), QStringLiteral("<none>"));
        QVERIFY(prompts.messages.isEmpty());
    }

    void something_at_db_path_passes_the_gate_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder") << "folder";
        QTest::newRow("zero-byte file") << "empty";
    }
    // The gate asks whether something exists at db_path and does not look at what it is. Trouble
    // with the content comes up later, at the first load.
    void something_at_db_path_passes_the_gate() {
        QFETCH(QString, kind);
        TestEnv env;
        const QString path = env.path("baza.db");
        if (kind == "folder") QVERIFY(QDir().mkdir(path));
        else write_file(path, {});
        ModalDriver seen;
        // No dialog is expected. Should one appear, this cancels it, so the test fails on the
        // count instead of hanging in a modal loop.
        click_in_setup_dialogs(seen, {"btn_cancel"});
        // With a user and a path given there is no sign-in, so the gate is called by hand on the
        // next line.
        App app(admin(), path);
        QVERIFY(app.check_and_setup_database());
        // Gives the event loop time to show a dialog that was merely queued, so the zero below
        // means none came.
        QTest::qWait(50);
        QCOMPARE(setup_dialogs_shown(seen), 0);
        QCOMPARE(app.db_path, path);
        if (kind == "empty") QCOMPARE(read_file(path), QByteArray());  // not examined, not initialised
    }

    // The "create new" button with an existing register picked must adopt that file and not start
    // it afresh. The two entries planted beforehand are the proof.
    void create_on_existing_register_keeps_records() {
        TestEnv env;
        ScriptedPrompts prompts;
        const QString existing = env.path("parafia.db");
        make_register(existing);
        add_person(existing, "Nowak");
        add_person(existing, "Kowalska");
        // The queued path is what the save dialog will return when btn_create_new opens it.
        prompts.files << existing;
        ModalDriver driver;
        click_in_setup_dialogs(driver, {"btn_create_new"});
        // baza.db was never made in this environment, so the gate finds nothing and opens the
        // setup dialog.
        App app(admin(), env.path("baza.db"));
        QVERIFY(app.check_and_setup_database());
        QCOMPARE(app.db_path, existing);
        QCOMPARE(stored_last_db_path(), existing);
        // Reads the file itself, in insertion order, so the entries are shown to be intact before
        // the grid is involved.
        QCOMPARE(query(existing, "SELECT nazwisko FROM rekordy ORDER BY id"),
                 (QList<QStringList>{{"Nowak"}, {"Kowalska"}}));
        QVERIFY(app.start());
        QCOMPARE(ui::model(app)->rowCount(), 2);
    }

    // Creation through the gate inside the constructor: the signed-in user is kept, and the new
    // path becomes both the current and the remembered one.
    void create_new_register_remembers_it() {
        TestEnv env;
        ScriptedPrompts prompts;
        const QString fresh = env.path("nowa.db");
        prompts.files << fresh;
        ModalDriver driver;
        click_in_setup_dialogs(driver, {"btn_create_new"});
        sign_in_offline(driver);
        App app;
        QVERIFY(app.current_user);
        QCOMPARE(app.db_path, fresh);
        QCOMPARE(stored_last_db_path(), fresh);
        QVERIFY(has_records_table(fresh));
        QCOMPARE(query(fresh, "PRAGMA table_info(settings)").size(), 2);
    }

    // Both file dialogs are cancelled: the setup dialog stays open each time.
    void start_directory_of_the_file_dialogs_data() {
        // "@" stands for the environment's folder, which cannot be known here because the rows are
        // built before any TestEnv exists.
        QTest::addColumn<QString>("remembered");
        QTest::addColumn<QString>("open_dir");
        QTest::addColumn<QString>("save_proposal");
        QTest::newRow("nothing remembered") << "" << "" << "baza.db";
        QTest::newRow("name without folder") << "baza.db" << "" << "baza.db";
        // With E as the environment's folder, E/archiwum/stara.db is remembered. The open dialog
        // then starts in E/archiwum and the save dialog proposes E/archiwum/baza.db, although the
        // remembered file itself is gone.
        QTest::newRow("deleted file in a folder") << "@/archiwum/stara.db" << "@/archiwum" << "@/archiwum/baza.db";
    }
    void start_directory_of_the_file_dialogs() {
        QFETCH(QString, remembered);
        QFETCH(QString, open_dir);
        QFETCH(QString, save_proposal);
        TestEnv env;
        ScriptedPrompts prompts;
        // Takes the text by value because QString::replace() changes the string it is called on.
        const auto expand = [&](QString s) { return s.replace("@", env.path()); };
        // An empty row leaves the setting absent, which is the state of a first start, instead of
        // storing an empty path.
        if (!remembered.isEmpty()) set_remembered(expand(remembered));
        QDir().mkdir(env.path("archiwum"));  // the remembered file itself is gone
        ModalDriver seen;
        // No path is queued in prompts.files, so both file dialogs come back cancelled. The setup
        // dialog survives the first click and can take the second.
        click_in_setup_dialogs(seen, {"btn_choose_existing", "btn_create_new"});
        sign_in_offline(seen);
        App app;
        QCOMPARE(setup_dialogs_shown(seen), 1);
        // After both clicks the dialog was still open and the driver had to close it, which the
        // program treats like a refusal to choose.
        QVERIFY(seen.left_open > 0);
        QVERIFY(!app.current_user);  // rejected after the cancelled file dialogs
        // The requests are recorded in click order: the open dialog first, then the save dialog.
        QCOMPARE(prompts.file_requests.size(), 2);
        const auto& open = prompts.file_requests[0];
        const auto& save = prompts.file_requests[1];
        QCOMPARE(open.kind, QStringLiteral("open"));
        QCOMPARE(open.title, QStringLiteral("Wybierz bazę danych"));
        QCOMPARE(open.directory, expand(open_dir));
        QCOMPARE(open.filter, QStringLiteral("SQLite Database (*.db)"));
        QCOMPARE(save.kind, QStringLiteral("save"));
        QCOMPARE(save.title, QStringLiteral("Utwórz nową bazę danych"));
        QCOMPARE(save.directory, expand(save_proposal));
        QCOMPARE(save.filter, QStringLiteral("SQLite Database (*.db)"));
        QVERIFY(prompts.messages.isEmpty());
    }

    // A picked file that is not a register is refused with the switch
    // command's messages; the dialog stays open and the file is untouched.
    void picked_file_must_be_a_register_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        // SQLite takes a zero-byte file for a valid empty database. It opens without error and is
        // refused for lacking the table, hence a warning where the other rows are critical.
        QTest::newRow("zero-byte file") << QByteArray() << "warning" << "Wybrany plik nie zawiera tabeli 'rekordy'";
        QTest::newRow("text file") << QByteArray("Nazwisko;Imiona\nNowak;Jan\n") << "critical"
                                   << "Nie można otworzyć bazy: file is not a database";
        // "<missing>" is also what read_file() gives for an absent file, so the comparison with
        // content below proves here that the refused pick was not created.
        QTest::newRow("missing file") << QByteArray("<missing>") << "critical"
                                      << "Nie można otworzyć bazy: unable to open database file";
    }
    void picked_file_must_be_a_register() {
        QFETCH(QByteArray, content);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        TestEnv env;
        ScriptedPrompts prompts;
        const QString bad = env.path("zly.db");
        if (content != "<missing>") write_file(bad, content);
        const QString good = env.path("dobry.db");
        make_register(good);
        // Answers are used in order: the first pick gets the bad file, the second the good one.
        prompts.files << bad << good;
        ModalDriver seen;
        // The same button can be clicked twice because a refused pick leaves the dialog open; had
        // it closed, the second click would be skipped.
        click_in_setup_dialogs(seen, {"btn_choose_existing", "btn_choose_existing"});
        sign_in_offline(seen);
        App app;
        // A single message in total: the refusal speaks, the accepted second pick is silent.
        QCOMPARE(prompts.messages.size(), 1);
        QCOMPARE(prompts.messages[0].kind, kind);
        QCOMPARE(prompts.messages[0].title, QStringLiteral("Błąd"));
        QCOMPARE(prompts.messages[0].text, text);
        QCOMPARE(read_file(bad), content);
        // The second pick is taken.
        QVERIFY(app.current_user);
        QCOMPARE(app.db_path, good);
        QCOMPARE(stored_last_db_path(), good);
    }

    // A creation that fails is reported; nothing is left behind or changed,
    // nothing remembered, and the dialog stays open.
    void failed_creation_keeps_dialog_open_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("phrase");
        // The targets are relative to the environment. The first names a file written by the test,
        // the second lies in a folder "brak" that is never made.
        QTest::newRow("existing text file") << "notatki.db" << "nie jest bazą danych SQLite";
        QTest::newRow("folder that does not exist") << "brak/baza.db" << "Nie można otworzyć pliku bazy danych";
    }
    void failed_creation_keeps_dialog_open() {
        QFETCH(QString, target);
        QFETCH(QString, phrase);
        TestEnv env;
        ScriptedPrompts prompts;
        const QString path = env.path(target);
        const QByteArray text("to nie jest baza\n");
        if (target == "notatki.db") write_file(path, text);
        prompts.files << path;
        ModalDriver seen;
        click_in_setup_dialogs(seen, {"btn_create_new"});
        sign_in_offline(seen);
        App app;
        QVERIFY(seen.left_open > 0);
        QVERIFY(!app.current_user);
        QCOMPARE(prompts.messages.size(), 1);
        QCOMPARE(prompts.messages[0].kind, QStringLiteral("critical"));
        QVERIFY2(prompts.messages[0].text.contains(phrase), qPrintable(prompts.messages[0].text));
        // Either the text is byte for byte as written, or nothing exists at the path.
        QCOMPARE(read_file(path), target == "notatki.db" ? text : QByteArray("<missing>"));
        QCOMPARE(stored_last_db_path(), QStringLiteral("<none>"));
    }

    void switch_refuses_a_file_that_is_not_a_register_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero-byte file") << QByteArray() << "warning" << "Wybrany plik nie zawiera tabeli 'rekordy'";
        QTest::newRow("text file") << QByteArray("ID,Nazwisko\n1,Nowak\n") << "critical"
                                   << "Nie można otworzyć bazy: file is not a database";
    }
    // The same refusals, reached from the running program: besides the message, the register in
    // use, the remembered path and the grid must all stay as they were.
    void switch_refuses_a_file_that_is_not_a_register() {
        QFETCH(QByteArray, content);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        SignedInApp fx;
        const QString& current = fx.db;
        // Added before the start, so the grid loads one row. That row still standing after the
        // refusal shows that the grid was not emptied or reloaded from the other file.
        add_person(current, "Nowak");
        set_remembered(current);
        const QString other = fx.env.path("inny.db");
        write_file(other, content);
        App& app = fx.start();
        fx.prompts.files << other;
        app.run_command([&] { app.change_database_path(); });
        QCOMPARE(fx.prompts.messages.size(), 1);
        QCOMPARE(fx.prompts.messages[0].kind, kind);
        QCOMPARE(fx.prompts.messages[0].title, QStringLiteral("Błąd"));
        QCOMPARE(fx.prompts.messages[0].text, text);
        QCOMPARE(app.db_path, current);
        QCOMPARE(stored_last_db_path(), current);
        QCOMPARE(ui::model(app)->rowCount(), 1);
        QCOMPARE(read_file(other), content);
    }

    void switch_cancelled_does_nothing() {
        SignedInApp fx;
        const QString& current = fx.db;
        App& app = fx.start();
        // No answer is queued, so the file dialog is cancelled. One request and no message show
        // that it was opened and then dropped silently.
        app.run_command([&] { app.change_database_path(); });
        QCOMPARE(fx.prompts.file_requests.size(), 1);
        QVERIFY(fx.prompts.messages.isEmpty());
        QCOMPARE(app.db_path, current);
    }

    // Only the grid is reloaded; the choice is what the next start opens.
    void switch_is_remembered_for_the_next_start() {
        TestEnv env;
        ScriptedPrompts prompts;
        const QString first = env.path("baza.db");
        make_register(first);
        add_person(first, "Nowak");
        QDir().mkdir(env.path("inna"));
        // Placed in a subfolder so that the start directory checked at the end differs from the
        // first register's folder.
        const QString second = env.path("inna/druga.db");
        make_register(second);
        add_person(second, "Wiśniewska");
        add_person(second, "Zieliński");
        write_setting(first, "parafia_name", "Parafia A");
        {
            // Scoped so that this App is gone before the next one is built, as between two runs;
            // what passes from one to the other is on disk.
            App app(admin(), first);
            app.init_ui();
            prompts.files << second;
            app.run_command([&] { app.change_database_path(); });
            QCOMPARE(prompts.messages.size(), 1);
            QCOMPARE(prompts.messages[0].kind, QStringLiteral("information"));
            QCOMPARE(prompts.messages[0].title, QStringLiteral("Sukces"));
            QCOMPARE(prompts.messages[0].text, QStringLiteral("Załadowano bazę: %1").arg(second));
            QCOMPARE(prompts.file_requests[0].title, QStringLiteral("Wybierz bazę danych"));
            QCOMPARE(app.db_path, second);
            QCOMPARE(ui::model(app)->rowCount(), 2);
            // Row 0, column 1 is the surname of the entry inserted first, which tells the second
            // register's content from the first's.
            QCOMPARE(ui::model(app)->cell(0, 1), QStringLiteral("Wiśniewska"));
        }
        // The next start opens it directly.
        ModalDriver seen;
        // A safeguard: if the gate did ask, the dialog would be cancelled and the checks on the
        // count and on current_user would fail.
        click_in_setup_dialogs(seen, {"btn_cancel"});
        sign_in_offline(seen);
        App next;
        QTest::qWait(50);
        QCOMPARE(setup_dialogs_shown(seen), 0);
        QVERIFY(next.current_user);
        QCOMPARE(next.db_path, second);
        QVERIFY(next.start());
        QCOMPARE(ui::model(next)->rowCount(), 2);
        // Its dialogs now start in the folder of that file.
        prompts.clear();
        next.run_command([&] { next.change_database_path(); });
        // Index 0 is this request, since the earlier ones were cleared just before.
        QCOMPARE(prompts.file_requests[0].directory, env.path("inna"));
        // SQLite keeps a rollback journal beside the file while a transaction is open; one left
        // over would mean a write that never ended.
        QVERIFY(!QFile::exists(env.path("inna/druga.db-journal")));
    }

    // A register that passes the gate but cannot be shown: the user is told
    // why and chooses again, or gives up with no window.
    void first_load_failure_offers_the_choice_again_data() {
        QTest::addColumn<QString>("broken_kind");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<bool>("started");
        QTest::addColumn<QString>("reason");
        // The two rows with an empty file meet the same message but look for different parts of
        // it: the Polish sentence here, SQLite's own text in the next row.
        QTest::newRow("empty file, Anuluj") << "empty" << QStringList{"btn_cancel"} << false
                                            << "nie zawiera tabeli 'rekordy'";
        QTest::newRow("empty file, create another") << "empty" << QStringList{"btn_create_new"} << true
                                                    << "no such table: rekordy";
        QTest::newRow("folder, Anuluj") << "folder" << QStringList{"btn_cancel"} << false
                                        << "unable to open database file";
    }
    void first_load_failure_offers_the_choice_again() {
        QFETCH(QString, broken_kind);
        QFETCH(QStringList, buttons);
        QFETCH(bool, started);
        QFETCH(QString, reason);
        TestEnv env;
        ScriptedPrompts prompts;
        const QString broken = env.path("baza.db");
        if (broken_kind == "folder") QVERIFY(QDir().mkdir(broken));
        else write_file(broken, {});
        // Makes the App built without arguments take the broken path as its db_path.
        set_remembered(broken);
        const QString fresh = env.path("nowa.db");
        // Queued for every row, but used where the create button is clicked; the cancelling rows
        // never reach a file dialog.
        prompts.files << fresh;
        ModalDriver seen;
        click_in_setup_dialogs(seen, buttons);
        sign_in_offline(seen);
        App app;  // the gate passes: something exists at db_path
        QVERIFY(app.current_user);
        QCOMPARE(app.start(), started);
        // This one dialog comes from start(), after the load failed. The gate had let the path
        // through without asking.
        QCOMPARE(setup_dialogs_shown(seen), 1);
        QCOMPARE(prompts.messages.size(), 1);
        QCOMPARE(prompts.messages[0].kind, QStringLiteral("critical"));
        QVERIFY2(prompts.messages[0].text.contains(reason), qPrintable(prompts.messages[0].text));
        if (broken_kind == "empty") QCOMPARE(read_file(broken), QByteArray());
        // Holds in the started row too: a successful start() has built the interface but not yet
        // shown the window.
        QVERIFY(!app.isVisible());
        if (started) {
            QVERIFY(app.current_user);
            QCOMPARE(app.db_path, fresh);
            QCOMPARE(stored_last_db_path(), fresh);
            // A fresh register has no entries, yet the grid already has its full set of columns.
            QCOMPARE(ui::model(app)->columnCount(), 27);
            QCOMPARE(ui::model(app)->rowCount(), 0);
        } else {
            QVERIFY(!app.current_user);
            // Giving up does not forget the path: the setting still names the broken register,
            // while the user is cleared.
            QCOMPARE(stored_last_db_path(), broken);
            QVERIFY(!any_visible_window());
        }
    }
};

// QTEST_MAIN supplies main() with a QApplication. The .moc file is included below because a class
// with Q_OBJECT defined in a .cpp file needs its generated code in the same unit.
QTEST_MAIN(TestDatabaseLocation)
#include "test_database_location.moc"
