/*
 * Starts the main window and compares what it shows with the exact Polish texts, in order: menus,
 * toolbar, tabs and status bar. Other tests cover the window size worked out from the screen, the
 * database path remembered in QSettings, the case without a signed-in user and closing through the
 * menu. The window is either built directly with a user and a path, or comes from SignedInApp
 * already started.
 */
#include "gui/app.h"
#include "gui/parish_settings_page.h"
#include "core/documents/document_kinds.h"
#include "core/store/schema.h"
#include "support/gui/signed_in_app.h"
#include "support/gui/signin_fixtures.h"
#include "support/core/test_env.h"

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolBar>

using namespace mk;
using namespace mk::test;

namespace {

// Separators are written as dashes, so that their place in a menu is compared along with the
// entries.
QStringList texts_of(const QList<QAction*>& actions) {
    QStringList out;
    for (QAction* a : actions) out << (a->isSeparator() ? QStringLiteral("---") : a->text());
    return out;
}

}  // namespace

class TestAppFrame : public QObject {
    Q_OBJECT
private slots:
    void window_size_is_80_percent_truncated_data() {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSize>("window");
        QTest::newRow("900 high") << QSize(1600, 900) << QSize(1280, 720);
        // 80 percent of 1366 is 1092.8 and of 767 is 613.6. Both are cut, giving 1092 x 613, where
        // rounding would give 1093 x 614.
        QTest::newRow("767 high cuts the fraction") << QSize(1366, 767) << QSize(1092, 613);
        QTest::newRow("odd width") << QSize(1023, 1000) << QSize(818, 800);
    }
    void window_size_is_80_percent_truncated() {
        QFETCH(QSize, screen);
        QFETCH(QSize, window);
        QCOMPARE(main_window_size(screen), window);
    }

    void construction_reads_remembered_path_title_and_size() {
        TestEnv env;
        {
            // The block destroys this window before the second App is made below.
            App app(admin(), "x.db");
            QCOMPARE(app.windowTitle(), QStringLiteral("Metrykant"));
            // The size follows the screen the test runs on, so the expected value is worked out
            // from the full screen geometry, not written as a number.
            QCOMPARE(app.size(), main_window_size(QGuiApplication::primaryScreen()->geometry().size()));
            QVERIFY(app.online_mode);
        }
        // The temporary object is gone at the end of the statement, and the value is then there
        // for the App below. The next line creates the register, so the remembered path leads to a
        // real file.
        QSettings("Metrykant", "Database").setValue("last_db_path", env.path("inna.db"));
        initialize_database(env.path("inna.db"));
        // Must exist before App, whose constructor without arguments runs the sign-in.
        AutoOfflineSignIn sign_in;
        App app;  // signs in offline; the gate sees the remembered file
        QCOMPARE(app.db_path, env.path("inna.db"));
    }

    void init_ui_without_user_builds_nothing() {
        TestEnv env;
        App app(admin(), "baza.db");
        // Without a user init_ui must leave before it creates anything: the table pointer stays
        // null and the menu bar empty.
        app.current_user.reset();
        app.init_ui();
        QVERIFY(!app.table);
        QVERIFY(app.menuBar()->actions().isEmpty());
    }

    void frame_holds_exact_menus_toolbar_tabs_and_status() {
        SignedInApp fx;
        App& app = fx.start();

        QCOMPARE(texts_of(app.menuBar()->actions()), (QStringList{"Plik", "Dokumenty"}));
        QCOMPARE(texts_of(app.menu_file->actions()),
                 (QStringList{"Zmień ścieżkę bazy danych", "Funkcje deweloperskie", "---", "Zakończ"}));
        // A submenu appears in its parent's actions as one entry under its title, so its own
        // entries are checked separately.
        QCOMPARE(texts_of(app.menu_dev->actions()),
                 (QStringList{"Importuj z XLSX", "Importuj z CSV", "Eksportuj do XLSX", "Eksportuj do CSV"}));
        QStringList kinds;
        for (const DocumentKind& k : document_kinds()) kinds << k.menu_label;
        // Compared twice: here the menu must follow document_kinds in order, and below the labels
        // themselves are fixed, so a changed label can't pass unnoticed.
        QCOMPARE(texts_of(app.menu_documents->actions()), kinds);
        QCOMPARE(kinds, (QStringList{"Odpis aktu chrztu", "Zaświadczenie o bierzmowaniu",
                                     "Świadectwo ślubu kościelnego", "Świadectwo rodzica chrzestnego",
                                     "Zezwolenie na chrzest poza parafią", "Zezwolenie na ślub poza parafią"}));
        QCOMPARE(app.toolbar->windowTitle(), QStringLiteral("Główne"));
        QCOMPARE(texts_of(app.toolbar->actions()),
                 (QStringList{"Dodaj rekord", "Edytuj rekord", "Kopiuj rekord", "Usuń rekord"}));
        // No entry has a shortcut, mnemonic or icon.
        QList<QAction*> all = app.menu_file->actions() + app.menu_dev->actions() +
                              app.menu_documents->actions() + app.toolbar->actions();
        // File and developer entries were joined separately, since a menu's actions don't include
        // those of its submenu. Qt marks a mnemonic with & in the text, which is why that
        // character is looked for.
        for (QAction* a : all) {
            QVERIFY2(a->shortcut().isEmpty(), qPrintable(a->text()));
            QVERIFY2(!a->text().contains('&'), qPrintable(a->text()));
            QVERIFY2(a->icon().isNull(), qPrintable(a->text()));
        }
        QCOMPARE(app.filter_label->text(), QStringLiteral("Filtruj:"));
        QCOMPARE(app.tabs->count(), 2);
        QCOMPARE(app.tabs->tabText(0), QStringLiteral("Metrykant"));
        QCOMPARE(app.tabs->tabText(1), QStringLiteral("Ustawienia"));
        QCOMPARE(app.statusBar()->currentMessage(), QStringLiteral("Gotowe"));
        QVERIFY(app.settings_page->logo_path_input->isHidden());
    }

    void quit_closes_the_window() {
        SignedInApp fx;
        App& app = fx.start();
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        // The last entry is Zakończ, as the frame test fixes, and trigger() acts like a click.
        // QTRY_VERIFY then runs the event loop while it waits, so the close may also arrive as a
        // queued event.
        app.menu_file->actions().last()->trigger();
        QTRY_VERIFY(!app.isVisible());
    }
};

// Widgets need a QApplication, which this main creates.
QTEST_MAIN(TestAppFrame)
#include "test_app_frame.moc"
