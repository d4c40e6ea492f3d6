/*
 * Drives the parish settings tab of a started App against a real register, in a database file or
 * on a server, and checks the fields, the logo preview, the stored rows and the recorded prompts.
 * Files and rows that should count at start-up are put in place before start(), which loads the
 * settings and draws the preview. Later steps go through the App's own commands, and the settings
 * table is read back with separate queries. Where the two kinds of register behave differently,
 * server_register_run() picks the setup and the expected text.
 */
#include "gui/app.h"
#include "support/gui/app_widgets.h"
#include "gui/parish_settings_page.h"
#include "core/records/record_store.h"
#include "core/store/schema.h"
#include "core/store/server_location.h"
#include "support/core/hostile_logo.h"
#include "support/gui/signed_in_app.h"
#include "support/core/test_env.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QTest>

#include <optional>

using namespace mk;
using namespace mk::test;

namespace {


// An image with a colour gradient, so that smoothing would show.
void write_image(const QString& path, int w, int h) {
    // Red grows with x, green with y, and blue changes along the diagonal, so neighbouring pixels
    // differ and any blending shows. The file format follows from the suffix of the path.
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, (x + y) % 256));
    // QVERIFY returns from this helper only: a failed save marks the test as failed, but the
    // caller goes on.
    QVERIFY(image.save(path));
}

QSize preview_size(const App& app) {
    const QPixmap pm = ui::settings_page(app)->lbl_logo_preview->pixmap();
    // A null pixmap has the size 0x0, while QSize() is -1x-1. Turning one into the other lets the
    // tests write QSize() for "no preview".
    return pm.isNull() ? QSize() : pm.size();
}

}  // namespace

class TestParishSettings : public QObject {
    Q_OBJECT
private slots:
    void fresh_register_shows_defaults_and_saves_all_five_keys() {
        SignedInApp fx;
        write_image(fx.env.path("logo.png"), 300, 200);
        App& app = fx.start();
        QCOMPARE(ui::settings_page(app)->logo_path_input->text(), QStringLiteral("logo.png"));
        QVERIFY(!ui::settings_page(app)->logo_path_input->isVisible());
        for (QLineEdit* f : {ui::settings_page(app)->parafia_name_input, ui::settings_page(app)->parafia_address_input, ui::settings_page(app)->parafia_phone_input,
                             ui::settings_page(app)->parafia_email_input})
            QCOMPARE(f->text(), QString());
        // The longer side becomes 100 and the other is cut down to a whole number: 200 * 100 / 300
        // = 66.67 gives 66.
        QCOMPARE(preview_size(app), QSize(100, 66));
        QVERIFY(query(fx.db, "SELECT * FROM settings").isEmpty());  // reading stores nothing

        // The blanks around the name are deliberate: they must reach the table untrimmed.
        ui::settings_page(app)->parafia_name_input->setText("  Parafia św. Łucji ");
        app.save_settings();
        // Ordering by rowid checks the order of writing as well. Fields left empty are stored as
        // empty strings, not left out, so a first save yields all five rows.
        QCOMPARE(query(fx.db, "SELECT key, value FROM settings ORDER BY rowid"),
                 (QList<QStringList>{{"logo_path", "logo.png"},
                                     {"parafia_name", "  Parafia św. Łucji "},
                                     {"parafia_address", ""},
                                     {"parafia_phone", ""},
                                     {"parafia_email", ""}}));
        QCOMPARE(fx.prompts.messages.size(), 1);
        QCOMPARE(fx.prompts.last().kind, QStringLiteral("information"));
        QCOMPARE(fx.prompts.last().title, QStringLiteral("Ustawienia"));
        QCOMPARE(fx.prompts.last().text, QStringLiteral("Zapisano ustawienia."));
    }

    void stored_values_are_shown_and_an_empty_logo_path_stays_empty() {
        SignedInApp fx;
        // The default file is there and could be read, so an empty preview below proves that a
        // stored empty path is not treated like a missing setting.
        write_image(fx.env.path("logo.png"), 50, 50);
        exec_sql(fx.db, "INSERT INTO settings VALUES ('logo_path', ''), ('parafia_address', 'ul. Długa 1'), "
                     "('parafia_email', ' biuro@parafia.pl ')");
        App& app = fx.start();
        QCOMPARE(ui::settings_page(app)->logo_path_input->text(), QString());
        QCOMPARE(preview_size(app), QSize());  // the default file is not used
        QCOMPARE(ui::settings_page(app)->parafia_address_input->text(), QStringLiteral("ul. Długa 1"));
        QCOMPARE(ui::settings_page(app)->parafia_email_input->text(), QStringLiteral(" biuro@parafia.pl "));
        app.save_settings();
        // Saving must write the empty path back; putting "logo.png" there would bring back a logo
        // the user had removed.
        QCOMPARE(query(fx.db, "SELECT value FROM settings WHERE key='logo_path'"), (QList<QStringList>{{""}}));
    }

    void preview_sizes() {
        QFETCH(QSize, image);
        QFETCH(QSize, expected);
        SignedInApp fx;
        App& app = fx.start();
        QCOMPARE(preview_size(app), QSize());  // no logo.png here
        // The file appears only after start-up, so the preview stays empty until
        // update_logo_preview() reads the path again.
        write_image(fx.env.path("logo.png"), image.width(), image.height());
        app.update_logo_preview();
        QCOMPARE(preview_size(app), expected);
        if (!expected.isEmpty()) {
            // Fast scaling to exactly that size, aspect ratio not applied again.
            const QImage want = QPixmap(fx.env.path("logo.png")).scaled(expected).toImage();
            QCOMPARE(ui::settings_page(app)->lbl_logo_preview->pixmap().toImage(), want);
            // Guards the comparison above: if smooth scaling gave the same pixels for this image,
            // the test could not tell the two ways of scaling apart.
            QVERIFY(want != QPixmap(fx.env.path("logo.png"))
                                .scaled(expected, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .toImage());
        }
    }
    void preview_sizes_data() {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("300x200") << QSize(300, 200) << QSize(100, 66);
        QTest::newRow("200x300") << QSize(200, 300) << QSize(66, 100);
        QTest::newRow("640x480") << QSize(640, 480) << QSize(100, 75);
        // Small images are scaled up to 100 as well, not only large ones down.
        QTest::newRow("40x40 enlarged") << QSize(40, 40) << QSize(100, 100);
        // The short side would be 4 * 100 / 500 = 0.8, which is cut to 0, so there is nothing to
        // show. The next row is the same case turned on its side.
        QTest::newRow("500x4 nothing") << QSize(500, 4) << QSize();
        QTest::newRow("4x500 nothing") << QSize(4, 500) << QSize();
    }

    // The stored logo path is previewed at start-up: a FIFO, a device or an
    // oversized file there gives an empty preview at once; a 16-bit RGB PNG
    // with a transparent colour shows right.
    void unusual_logos_in_the_preview_data() {
        QTest::addColumn<QString>("logo");
        QTest::newRow("a FIFO") << "fifo";
        QTest::newRow("/dev/zero") << "/dev/zero";
        QTest::newRow("an image file over 20 MB") << "huge";
        QTest::newRow("16-bit RGB with a transparent colour") << "rgb16";
    }
    void unusual_logos_in_the_preview() {
        QFETCH(QString, logo);
        SignedInApp fx;
        QString path = fx.env.path("herb.png");
        // Optional, so that the FIFO exists in its own row only; it then lives until the end of
        // the test, past the start of the App.
        std::optional<FifoLogo> fifo;
        if (logo == "fifo") fifo.emplace(path);
        if (logo == "/dev/zero") path = logo;
        if (logo == "huge") {
            // A complete image comes first and the zero bytes are added behind it, so the start of
            // the file is still a good picture and its size alone is the reason for the empty
            // preview.
            write_image(path, 300, 200);
            QFile f(path);
            QVERIFY(f.open(QIODevice::Append));
            QVERIFY(f.write(QByteArray(20 * 1024 * 1024, '\0')) > 0);
        }
        if (logo == "rgb16") write_file(path, rgb16_png_with_key());
        store_setting(fx.db, "logo_path", path);
        App& app = fx.start();
        if (fifo) QVERIFY(!fifo->had_to_unblock());
        if (logo != "rgb16") {
            QCOMPARE(preview_size(app), QSize());
            return;
        }
        QCOMPARE(preview_size(app), QSize(100, 50));
        // Converted to plain ARGB so that alpha and colour can be compared directly, whatever
        // format the pixmap uses inside.
        const QImage shown = ui::settings_page(app)->lbl_logo_preview->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        // The top, middle and last of the 50 rows are sampled. Columns 5 and 45 lie in the red
        // half, 55 and 95 in the transparent one, all clear of the border at 50.
        for (int y : {0, 25, 49}) {
            QCOMPARE(shown.pixel(5, y), qRgba(255, 0, 0, 255));
            QCOMPARE(shown.pixel(45, y), qRgba(255, 0, 0, 255));
            QCOMPARE(qAlpha(shown.pixel(55, y)), 0);
            QCOMPARE(qAlpha(shown.pixel(95, y)), 0);
        }
    }

    void picking_a_logo_previews_it_without_storing() {
        SignedInApp fx;
        write_image(fx.env.path("a.jpg"), 640, 480);
        QFile junk(fx.env.path("zepsuty.png"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("to nie jest obraz");
        // Plain text under a .png name: the file exists and can be opened, but cannot be decoded
        // as an image.
        junk.close();
        App& app = fx.start();

        // Each call of choose_logo_file() takes one queued path; with the queue empty, the dialog
        // counts as cancelled, which the second call below relies on.
        fx.prompts.files << fx.env.path("a.jpg");
        app.choose_logo_file();
        QCOMPARE(fx.prompts.file_requests.size(), 1);
        QCOMPARE(fx.prompts.file_requests[0].kind, QStringLiteral("open"));
        QCOMPARE(fx.prompts.file_requests[0].title, QStringLiteral("Wybierz plik logo"));
        QCOMPARE(fx.prompts.file_requests[0].directory, QString());
        QCOMPARE(fx.prompts.file_requests[0].filter, QStringLiteral("Pliki graficzne (*.png *.jpg *.jpeg)"));
        QCOMPARE(ui::settings_page(app)->logo_path_input->text(), fx.env.path("a.jpg"));
        QCOMPARE(preview_size(app), QSize(100, 75));
        // Picking a file changes only the field and the preview; the table stays empty until the
        // settings are saved.
        QVERIFY(query(fx.db, "SELECT * FROM settings").isEmpty());

        // Cancelled: nothing changes.
        app.choose_logo_file();
        QCOMPARE(ui::settings_page(app)->logo_path_input->text(), fx.env.path("a.jpg"));
        QCOMPARE(preview_size(app), QSize(100, 75));

        // A missing file keeps the preview; one that is no image empties it.
        fx.prompts.files << fx.env.path("nie_ma.png");
        app.choose_logo_file();
        QCOMPARE(preview_size(app), QSize(100, 75));
        fx.prompts.files << fx.env.path("zepsuty.png");
        app.choose_logo_file();
        QCOMPARE(preview_size(app), QSize());
        // Brings a visible preview back first; the broken file has just emptied it, and without
        // this step the folder case would pass without doing anything.
        fx.prompts.files << fx.env.path("a.jpg");
        app.choose_logo_file();
        fx.prompts.files << fx.env.path();  // a folder
        app.choose_logo_file();
        QCOMPARE(preview_size(app), QSize());
        QVERIFY(fx.prompts.messages.isEmpty());
    }

    void database_failures_are_reported() {
        SignedInApp fx;
        App& app = fx.start();
        make_register_read_only(fx.db);
        // Taken after the register was made read-only, so the comparison covers just what the
        // failed save might have changed.
        const QByteArray before = register_state(fx.db);
        ui::settings_page(app)->parafia_name_input->setText("Parafia");
        app.save_settings();
        QCOMPARE(fx.prompts.messages.size(), 1);
        QCOMPARE(fx.prompts.last().kind, QStringLiteral("critical"));
        QVERIFY2(fx.prompts.last().text.startsWith(server_register_run() ? "Rejestr na serwerze jest tylko do odczytu"
                                                                         : "Baza danych jest tylko do odczytu"),
                 qPrintable(fx.prompts.last().text));
        QCOMPARE(register_state(fx.db), before);
        if (server_register_run()) return;  // the rest damages the file's bytes

        // A file that is no database: the load reports and the tab stays usable.
        QFile f(fx.db);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Repeated to about 1200 bytes, well past SQLite's 100-byte header, so the file is refused
        // for its contents and not for being too short.
        f.write(QByteArray("zwykły tekst, nie baza\n").repeated(50));
        f.close();
        fx.prompts.clear();
        app.load_settings();
        QCOMPARE(fx.prompts.messages.size(), 1);
        QCOMPARE(fx.prompts.last().kind, QStringLiteral("critical"));
        QVERIFY(fx.prompts.last().text.contains("file is not a database"));
        // The name typed before the failed save is still there: a load that fails must not clear
        // the fields.
        QCOMPARE(ui::settings_page(app)->parafia_name_input->text(), QStringLiteral("Parafia"));
    }

    // The five keys are written together: a save that fails after some of
    // them were written leaves all five as they were, and says so.
    void a_save_failing_halfway_changes_no_key() {
        SignedInApp fx;
        exec_sql(fx.db, "INSERT INTO settings VALUES ('parafia_name', 'Parafia A'), ('parafia_phone', '11')");
        App& app = fx.start();
        // The trigger refuses only the phone, which is written fourth, after the path, the name
        // and the address. PostgreSQL needs a separate function for a trigger, while SQLite takes
        // the statement inline.
        if (server_register_run())
            exec_sql(fx.db, "CREATE FUNCTION no_phone() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                            "IF NEW.key = 'parafia_phone' THEN RAISE EXCEPTION 'odmowa'; END IF; RETURN NEW; END $$; "
                            "CREATE TRIGGER no_phone BEFORE INSERT OR UPDATE ON settings FOR EACH ROW "
                            "EXECUTE FUNCTION no_phone()");
        else
            exec_sql(fx.db, "CREATE TRIGGER no_phone BEFORE INSERT ON settings WHEN NEW.key = 'parafia_phone' "
                            "BEGIN SELECT RAISE(ABORT, 'odmowa'); END");
        // Only two of the five keys exist at this point, so the comparison also catches a key
        // newly added by a half-finished save, not just a changed name.
        const QList<QStringList> before = query(fx.db, "SELECT key, value FROM settings ORDER BY key");
        ui::settings_page(app)->parafia_name_input->setText("Parafia B");
        ui::settings_page(app)->parafia_phone_input->setText("22");
        app.save_settings();
        QCOMPARE(query(fx.db, "SELECT key, value FROM settings ORDER BY key"), before);
        QCOMPARE(fx.prompts.messages.size(), 1);
        QCOMPARE(fx.prompts.last().kind, QStringLiteral("critical"));
        QCOMPARE(fx.prompts.last().title, QStringLiteral("Błąd bazy danych"));
        // The trigger's own word ends the message, which shows that the database's reason is
        // passed on to the user.
        QVERIFY(fx.prompts.last().text.endsWith("Szczegóły: odmowa"));
        QCOMPARE(ui::settings_page(app)->parafia_name_input->text(), QStringLiteral("Parafia B"));  // typing kept
    }

    // A register moved away after start-up: saving reports it as a record
    // write does and creates no file in its place.
    void saving_after_the_register_was_moved_creates_nothing() {
        SignedInApp fx;
        App& app = fx.start();
        const bool server = server_register_run();
        if (server) {
            // The server's database renamed away: gone as the moved file is.
            const ServerLocation location = parse_server_location(fx.db);
            // The last part of the location is replaced by the "postgres" database, since
            // PostgreSQL cannot rename the database a session is connected to. It also refuses
            // while other sessions use it, so the rename needs the App to hold no connection open.
            exec_sql(location.text.section('/', 0, -2) + "/postgres",
                     QStringLiteral("ALTER DATABASE %1 RENAME TO %1_przeniesiona").arg(location.database));
        } else {
            QVERIFY(QFile::rename(fx.db, fx.env.path("przeniesiona.db")));
        }
        RecordData entry;
        entry.nazwisko = "Nowak";
        entry.imiona = "Jan";
        // A record write fails first and its message becomes the standard that the settings
        // messages must match in kind, title and text.
        app.run_command([&] { insert_record(app.db_path, entry); });
        QCOMPARE(fx.prompts.messages.size(), 1);
        // Kept as a copy, because the list it comes from is cleared before the settings are saved.
        const ScriptedPrompts::Message record_write = fx.prompts.last();
        QVERIFY2(record_write.text.startsWith(server ? "Baza danych na serwerze nie istnieje"
                                                     : "Nie można otworzyć pliku bazy danych"),
                 qPrintable(record_write.text));

        fx.prompts.clear();
        ui::settings_page(app)->parafia_name_input->setText("Parafia");
        app.save_settings();
        QCOMPARE(fx.prompts.messages.size(), 1);
        QCOMPARE(fx.prompts.last().kind, record_write.kind);
        QCOMPARE(fx.prompts.last().title, record_write.title);
        QCOMPARE(fx.prompts.last().text, record_write.text);
        // Storing a single key is a second way to write settings and must report the same. The
        // list is not cleared in between, so this is message number 2.
        app.run_command([&] { app.set_setting("parafia_name", "Parafia"); });
        QCOMPARE(fx.prompts.messages.size(), 2);
        QCOMPARE(fx.prompts.last().text, record_write.text);
        if (server) {
            const ServerLocation location = parse_server_location(fx.db);
            // The old name must be absent from the server's list of databases, which shows that
            // neither write created it again.
            QCOMPARE(query(location.text.section('/', 0, -2) + "/postgres",
                           QStringLiteral("SELECT count(*) FROM pg_database WHERE datname = '%1'").arg(location.database)),
                     (QList<QStringList>{{"0"}}));
            // The database now exists under its new name only, so it has to be dropped by that
            // name.
            exec_sql(location.text.section('/', 0, -2) + "/postgres",
                     QStringLiteral("DROP DATABASE %1_przeniesiona").arg(location.database));
        } else {
            // SQLite by default creates a missing file when it opens one, so an empty register
            // would appear here if a write opened the path that way.
            QVERIFY(!QFile::exists(fx.db));
        }
    }
};

QTEST_MAIN(TestParishSettings)
#include "test_parish_settings.moc"
