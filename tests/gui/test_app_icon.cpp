/*
 * Checks which icon the program picks: icon.svg in the working directory first, then the themed
 * icon, then none. Each source is a square of one plain colour, so a single pixel of the rendered
 * icon tells where it came from. The last test follows the themed icon into the main window and
 * the dialogs.
 */
#include "gui/app.h"
#include "gui/login_form.h"
#include "gui/database_setup_dialog.h"
#include "core/store/schema.h"
#include "support/core/test_env.h"
#include "support/gui/signed_in_app.h"
#include "gui/app_icon.h"

#include <QDialog>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QTest>

using namespace mk;
using namespace mk::test;

namespace {

// The colour is spliced in between two raw strings. The rectangle fills the whole image, so the
// pixel read by centre_of lies well inside it.
QByteArray square(const char* colour) {
    return QByteArray(R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16">)") +
           R"(<rect width="16" height="16" fill=")" + colour + R"("/></svg>)";
}

// An installed hicolor theme holding the program's icon, as the package lays it.
void install_theme_icon(const TestEnv& env, const char* colour) {
    // Theme search paths name the folder above the themes. The tests therefore set icons as the
    // path, and hicolor below it is found by its name.
    const QString theme = env.path(QStringLiteral("icons/hicolor"));
    QVERIFY(QDir().mkpath(theme + QStringLiteral("/scalable/apps")));
    // Without index.theme the folder is not taken as a theme. The Scalable type with sizes from 8
    // to 512 makes the one SVG fit the 16-pixel request in centre_of.
    write_file(theme + QStringLiteral("/index.theme"),
               "[Icon Theme]\nName=hicolor\nDirectories=scalable/apps\n\n"
               "[scalable/apps]\nSize=48\nMinSize=8\nMaxSize=512\nType=Scalable\n");
    write_file(theme + QStringLiteral("/scalable/apps/metrykant.svg"), square(colour));
}

QColor centre_of(const QIcon& icon) {
    return icon.pixmap(16, 16).toImage().pixelColor(8, 8);
}

}  // namespace

class TestAppIcon : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test. Theme name and search paths are static in QIcon, so paths set by one
    // test would otherwise carry over into the next.
    void init() {
        QIcon::setThemeName(QStringLiteral("hicolor"));
        QIcon::setThemeSearchPaths({});
    }

    void working_directory_file_wins_over_the_theme() {
        TestEnv env;
        install_theme_icon(env, "#0000ff");
        QIcon::setThemeSearchPaths({env.path(QStringLiteral("icons"))});
        // Red here against blue in the theme: both sources are present, so the colour shows which
        // one won.
        write_file(env.path(QStringLiteral("icon.svg")), square("#ff0000"));

        const QIcon icon = app_icon();
        QVERIFY(!icon.isNull());
        QCOMPARE(centre_of(icon), QColor(Qt::red));
        // Read from the file it was found at, whatever the working directory becomes.
        QDir::setCurrent(QDir::rootPath());
        QCOMPARE(centre_of(icon), QColor(Qt::red));
    }

    void without_the_file_the_themed_icon_is_taken() {
        TestEnv env;
        install_theme_icon(env, "#0000ff");
        QIcon::setThemeSearchPaths({env.path(QStringLiteral("icons"))});

        const QIcon icon = app_icon();
        // A themed icon carries its theme name, so this tells it from one loaded from a file even
        // before the colour is read.
        QCOMPARE(icon.name(), QStringLiteral("metrykant"));
        QCOMPARE(centre_of(icon), QColor(Qt::blue));
    }

    void with_neither_the_icon_is_null() {
        TestEnv env;
        // Nothing creates this folder here, so the theme lookup finds nothing under it.
        QIcon::setThemeSearchPaths({env.path(QStringLiteral("icons"))});
        QVERIFY(app_icon().isNull());
    }

    void main_window_and_dialogs_take_the_themed_icon() {
        TestEnv env;
        install_theme_icon(env, "#0000ff");
        QIcon::setThemeSearchPaths({env.path(QStringLiteral("icons"))});
        initialize_database(env.path(QStringLiteral("baza.db")));

        App app(admin(), env.path(QStringLiteral("baza.db")));
        app.init_ui();
        QCOMPARE(centre_of(app.windowIcon()), QColor(Qt::blue));

        // A bare QDialog is enough, since set_up_window gives the icon to whatever dialog it is
        // handed; none of the dialogs has to be shown.
        QDialog sign_in;
        login_form::set_up_window(sign_in, QStringLiteral("Logowanie Lokalne"), 350, 250);
        QCOMPARE(centre_of(sign_in.windowIcon()), QColor(Qt::blue));

        DatabaseSetupDialog setup;
        QCOMPARE(centre_of(setup.windowIcon()), QColor(Qt::blue));
    }
};

// Icons are rendered to pixmaps and dialogs are built, so a full QApplication is needed.
QTEST_MAIN(TestAppIcon)
#include "test_app_icon.moc"
