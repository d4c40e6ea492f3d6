/*
 * Lets the user settle which register the program works on and keeps its path in the per-user
 * settings. Each choice in the dialog that succeeds has its path stored in db_path and remembered
 * before the dialog is accepted; one that is cancelled or fails leaves the dialog open for another
 * try. The remembered path in turn gives the folder where the file dialogs start.
 */
#include "gui/database_setup_dialog.h"

#include "gui/app_icon.h"
#include "gui/prompts.h"
#include "core/store/database.h"
#include "core/store/db_errors.h"
#include "gui/db_error_report.h"
#include "core/store/schema.h"
#include "gui/server_register_dialog.h"

#include <QDir>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace mk {

namespace {

QSettings database_settings() { return QSettings(QStringLiteral("Metrykant"), QStringLiteral("Database")); }

}  // namespace

QString remembered_db_path() {
    return database_settings().value(QStringLiteral("last_db_path"), QString()).toString();
}

void remember_db_path(const QString& path) {
    QSettings settings = database_settings();
    settings.setValue(QStringLiteral("last_db_path"), path);
    // Writes the path out at once instead of leaving it to the event loop, so it is kept even if
    // the program ends abruptly soon after.
    settings.sync();
}

QString database_start_directory() {
    const QString last = remembered_db_path();
    // Only the text decides, the disk is not asked: "/home/a/baza.db" gives "/home/a", while a
    // bare "baza.db" has no slash and gives the empty text.
    const qsizetype slash = last.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) return QString();
    // For "/baza.db" the part before the slash is empty and would read as no folder, so the root
    // is named outright.
    if (slash == 0) return QStringLiteral("/");
    return last.left(slash);
}

QString pick_register_file(QWidget* parent) {
    const QString file = Prompts::get().open_file(parent, QStringLiteral("Wybierz bazę danych"),
                                                  database_start_directory(), database_file_filter);
    if (file.isEmpty()) return {};
    try {
        // The test comes before remembering, so a refused file does not replace the path
        // remembered earlier. A DbError thrown by the test ends in the critical box below.
        if (holds_register(file)) {
            remember_db_path(file);
            return file;
        }
        Prompts::get().warning(parent, QStringLiteral("Błąd"),
                               QStringLiteral("Wybrany plik nie zawiera tabeli 'rekordy'"));
    } catch (const DbError& e) {
        Prompts::get().critical(parent, QStringLiteral("Błąd"),
                                QStringLiteral("Nie można otworzyć bazy: %1").arg(e.message()));
    }
    return {};
}

DatabaseSetupDialog::DatabaseSetupDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DatabaseSetupDialog"));
    setWindowTitle(QStringLiteral("Konfiguracja bazy danych"));
    setAccessibleName(windowTitle());
    // The window has a fixed size, so the room for the extra server button, 40 pixels, must be
    // settled here.
    const bool servers = !installation_register_server().isEmpty();
    setFixedSize(400, servers ? 240 : 200);
    setWindowIcon(app_icon());
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    lbl_info = new QLabel(QStringLiteral("Nie znaleziono bazy danych. Wybierz opcję:"), this);
    lbl_info->setObjectName(QStringLiteral("lbl_info"));
    lbl_info->setAccessibleName(lbl_info->text());
    lbl_info->setWordWrap(true);
    layout->addWidget(lbl_info);

    // Buttons stand in the order of the calls, so a new choice belongs before the call that adds
    // btn_cancel.
    auto add_button = [&](const QString& text, const char* name) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QString::fromLatin1(name));
        button->setAccessibleName(text);
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then
        // press one of them.
        button->setAutoDefault(false);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        layout->addWidget(button);
        return button;
    };
    btn_choose_existing = add_button(QStringLiteral("Wybierz istniejącą bazę danych"), "btn_choose_existing");
    btn_create_new = add_button(QStringLiteral("Utwórz nową bazę danych"), "btn_create_new");
    // Without a server btn_server_register stays null, so code that uses it must test it first.
    if (servers) {
        btn_server_register = add_button(QStringLiteral("Rejestr na serwerze…"), "btn_server_register");
        connect(btn_server_register, &QPushButton::clicked, this, &DatabaseSetupDialog::choose_server_register);
    }
    btn_cancel = add_button(QStringLiteral("Anuluj"), "btn_cancel");

    connect(btn_choose_existing, &QPushButton::clicked, this, &DatabaseSetupDialog::choose_existing_db);
    connect(btn_create_new, &QPushButton::clicked, this, &DatabaseSetupDialog::create_new_db);
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void DatabaseSetupDialog::choose_existing_db() {
    // The program must never start on a file it cannot show.
    const QString file = pick_register_file(this);
    if (file.isEmpty()) return;
    db_path = file;
    accept();
}

void DatabaseSetupDialog::create_new_db() {
    const QString start = database_start_directory();
    // A start folder "/home/a" proposes "/home/a/baza.db"; without one the bare name is proposed.
    const QString proposed =
        start.isEmpty() ? QStringLiteral("baza.db") : QDir(start).filePath(QStringLiteral("baza.db"));
    const QString file = Prompts::get().save_file(this, QStringLiteral("Utwórz nową bazę danych"),
                                                  proposed, database_file_filter);
    if (file.isEmpty()) return;
    try {
        // Keeps the tables and rows of an existing register; adds what is missing.
        initialize_database(file);
    } catch (const DbError& e) {
        // Not remembered: the next start must not be sent to a file that failed.
        report_db_error(this, e);
        return;
    }
    db_path = file;
    remember_db_path(file);
    accept();
}

void DatabaseSetupDialog::choose_server_register() {
    ServerRegisterDialog dialog(this);
    // Acceptance alone is not enough, as location is optional and is dereferenced below.
    if (dialog.exec() != QDialog::Accepted || !dialog.location) return;
    db_path = *dialog.location;
    remember_db_path(*db_path);
    accept();
}

}  // namespace mk
