/*
 * Runs the main window of the register: sign-in, building of menus, toolbar and tabs, and the
 * loading of data into them. Construction sets only the basic state; start() then builds the
 * widgets through init_ui(), which ends by calling fill(). If the database cannot be read, start()
 * keeps the finished window and repeats fill() with another file until one loads or the user gives
 * up. current_user gates all this, since without it nothing is built, and db_path names the
 * register that loading and settings work on. Most user commands go through run_command(), which
 * turns exceptions into messages.
 */
#include "gui/app.h"

#include "core/records/register_store.h"

#include "gui/app_icon.h"
#include "gui/prompts.h"
#include "gui/record_table_view.h"
#include "gui/signin_stage.h"
#include "core/documents/document_kinds.h"
#include "core/store/database.h"
#include "core/store/db_errors.h"
#include "gui/db_error_report.h"
#include "gui/parish_settings_page.h"
#include "core/store/schema.h"
#include "gui/server_passwords.h"
#include "gui/server_register_dialog.h"

#include <QAction>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>


namespace mk {

// Multiplying before dividing keeps the integer result exact up to the last step: 1366 x 768 gives
// 1092 x 614, from 1092.8 and 614.4.
QSize main_window_size(const QSize& screen) {
    // 80 % of each side, fractions cut off.
    return {screen.width() * 4 / 5, screen.height() * 4 / 5};
}

// Common start of both constructors. No menus, toolbar or table exist after it, which is why later
// methods test table for null.
void App::construct_frame_state() {
    current_user.reset();
    online_mode = true;
    QSettings settings(QStringLiteral("Metrykant"), QStringLiteral("Database"));
    // Without a remembered path the name is relative, so it refers to the working directory.
    db_path = settings.value(QStringLiteral("last_db_path"), QStringLiteral("baza.db")).toString();
    setWindowTitle(QStringLiteral("Metrykant"));
    // With no screen available the window keeps its default size.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        resize(main_window_size(screen->geometry().size()));
    }
}

App::App() {
    construct_frame_state();
    // The returned value is not used here; start() goes by whether current_user is set.
    show_login();
}

// Takes a user who is already known and shows no sign-in. The two assignments must follow
// construct_frame_state(), which resets the user and sets the path from the stored settings.
App::App(const UserData& user, const QString& path) {
    construct_frame_state();
    current_user = user;
    db_path = path;
}

// Runs one user command and reports whether it finished. Exceptions must not travel through Qt's
// event loop, so they end here as a message. DbError is caught first to get its own report instead
// of the general text.
bool App::run_command(const std::function<void()>& command) {
    try {
        command();
        return true;
    } catch (const DbError& e) {
        report_db_error(this, e);
    } catch (const std::exception& e) {
        Prompts::get().critical(this, QStringLiteral("Błąd"),
                                QStringLiteral("Nieoczekiwany błąd: %1").arg(QString::fromUtf8(e.what())));
    }
    return false;
}

void App::init_ui() {
    // A window without a user stays empty; the pointers to its widgets are then not usable.
    if (!current_user) return;

    // A missing icon leaves the platform default, silently.
    setWindowIcon(app_icon());

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("central_widget"));
    auto* layout = new QVBoxLayout(central);
    setCentralWidget(central);

    // Menus
    menu_file = menuBar()->addMenu(QStringLiteral("Plik"));
    menu_file->setObjectName(QStringLiteral("menu_plik"));
    QAction* act_change_db = menu_file->addAction(QStringLiteral("Zmień ścieżkę bazy danych"));
    act_change_db->setObjectName(QStringLiteral("change_database_path"));
    // Only an installation that offers a register server shows its command.
    QAction* act_server_register = nullptr;
    // When no server is offered the action stays null, and the connection further down is skipped
    // to match.
    if (!installation_register_server().isEmpty()) {
        act_server_register = menu_file->addAction(QStringLiteral("Połącz z rejestrem na serwerze…"));
        act_server_register->setObjectName(QStringLiteral("connect_server_register"));
    }
    menu_dev = menu_file->addMenu(QStringLiteral("Funkcje deweloperskie"));
    menu_dev->setObjectName(QStringLiteral("menu_funkcje_deweloperskie"));
    QAction* act_import_xlsx = menu_dev->addAction(QStringLiteral("Importuj z XLSX"));
    act_import_xlsx->setObjectName(QStringLiteral("import_xlsx"));
    QAction* act_import_csv = menu_dev->addAction(QStringLiteral("Importuj z CSV"));
    act_import_csv->setObjectName(QStringLiteral("import_csv"));
    QAction* act_export_xlsx = menu_dev->addAction(QStringLiteral("Eksportuj do XLSX"));
    act_export_xlsx->setObjectName(QStringLiteral("export_xlsx"));
    QAction* act_export_csv = menu_dev->addAction(QStringLiteral("Eksportuj do CSV"));
    act_export_csv->setObjectName(QStringLiteral("export_csv"));
    menu_file->addSeparator();
    QAction* act_quit = menu_file->addAction(QStringLiteral("Zakończ"));
    act_quit->setObjectName(QStringLiteral("quit"));

    menu_documents = menuBar()->addMenu(QStringLiteral("Dokumenty"));
    menu_documents->setObjectName(QStringLiteral("menu_dokumenty"));
    // Remembers which action belongs to which document key, so that the connections can be made
    // together with the others below.
    QList<QPair<QAction*, QString>> document_actions;
    for (const DocumentKind& kind : document_kinds()) {
        QAction* act = menu_documents->addAction(kind.menu_label);
        act->setObjectName(QStringLiteral("document_") + kind.key);
        document_actions.append({act, kind.key});
    }

    // Toolbar
    toolbar = addToolBar(QStringLiteral("Główne"));
    toolbar->setObjectName(QStringLiteral("toolbar_glowne"));
    toolbar->setAccessibleName(QStringLiteral("Główne"));
    QAction* act_add = toolbar->addAction(QStringLiteral("Dodaj rekord"));
    act_add->setObjectName(QStringLiteral("add_record"));
    QAction* act_edit = toolbar->addAction(QStringLiteral("Edytuj rekord"));
    act_edit->setObjectName(QStringLiteral("edit_record"));
    QAction* act_copy = toolbar->addAction(QStringLiteral("Kopiuj rekord"));
    act_copy->setObjectName(QStringLiteral("copy_record"));
    QAction* act_delete = toolbar->addAction(QStringLiteral("Usuń rekord"));
    act_delete->setObjectName(QStringLiteral("delete_record"));

    // Filter row
    auto* filter_row = new QHBoxLayout();
    filter_label = new QLabel(QStringLiteral("Filtruj:"), central);
    filter_label->setObjectName(QStringLiteral("filter_label"));
    filter_input = new QLineEdit(central);
    filter_input->setObjectName(QStringLiteral("filter_input"));
    filter_input->setAccessibleName(filter_label->text());
    // The buddy ties the label to the field for keyboard use, and the accessible name above gives
    // screen readers the same text.
    filter_label->setBuddy(filter_input);
    filter_row->addWidget(filter_label);
    filter_row->addWidget(filter_input, 1);
    layout->addLayout(filter_row);

    // Tabs
    tabs = new QTabWidget(central);
    tabs->setObjectName(QStringLiteral("tabs"));
    tabs->setAccessibleName(QStringLiteral("Zakładki"));
    auto* records_page = new QWidget(tabs);
    records_page->setObjectName(QStringLiteral("tab_metrykant"));
    records_page->setAccessibleName(QStringLiteral("Metrykant"));
    auto* records_layout = new QVBoxLayout(records_page);
    table = new RecordTableView(records_page);
    table->setObjectName(QStringLiteral("table"));
    table->setAccessibleName(QStringLiteral("Rejestr"));
    // Both models come from the table view; the members are shortcuts to them, so the view has to
    // be created first.
    model = table->source_model();
    filter_model = table->filter_model();
    records_layout->addWidget(table);
    tabs->addTab(records_page, QStringLiteral("Metrykant"));
    settings_page = new ParishSettingsPage(tabs);
    tabs->addTab(settings_page, QStringLiteral("Ustawienia"));
    layout->addWidget(tabs, 1);

    statusBar()->showMessage(QStringLiteral("Gotowe"));

    // Connections
    auto command = [this](auto fn) { return [this, fn] { run_command(fn); }; };
    // The wrapper named command returns a slot without parameters, so Qt drops the checked flag
    // that triggered() sends, and whatever the method throws ends up in run_command().
    connect(act_change_db, &QAction::triggered, this, command([this] { change_database_path(); }));
    if (act_server_register)
        connect(act_server_register, &QAction::triggered, this, command([this] { connect_server_register(*this); }));
    connect(act_import_xlsx, &QAction::triggered, this, command([this] { import_data(QStringLiteral("xlsx")); }));
    connect(act_import_csv, &QAction::triggered, this, command([this] { import_data(QStringLiteral("csv")); }));
    connect(act_export_xlsx, &QAction::triggered, this, command([this] { export_data(QStringLiteral("xlsx")); }));
    connect(act_export_csv, &QAction::triggered, this, command([this] { export_data(QStringLiteral("csv")); }));
    connect(act_quit, &QAction::triggered, this, &QWidget::close);
    for (const auto& [act, key] : document_actions) {
        // Each slot needs its own copy of the key: document_actions is local and no longer exists
        // when a menu entry is chosen.
        const QString k = key;
        connect(act, &QAction::triggered, this, command([this, k] { generate_pdf_for_selected(k); }));
    }
    connect(act_add, &QAction::triggered, this, command([this] { add_record(); }));
    connect(act_edit, &QAction::triggered, this, command([this] { edit_record(); }));
    connect(act_copy, &QAction::triggered, this, command([this] { copy_record(); }));
    connect(act_delete, &QAction::triggered, this, command([this] { delete_record(); }));
    connect(filter_input, &QLineEdit::textChanged, this, [this] { apply_filter(); });
    connect(settings_page->btn_load_logo, &QPushButton::clicked, this, command([this] { choose_logo_file(); }));
    connect(settings_page->btn_save_settings, &QPushButton::clicked, this, [this] { save_settings(); });
    // Has to come after the toolbar and the table are created, because it uses both.
    connect_keyboard({act_add, act_edit, act_copy, act_delete});

    // Last on purpose: loading may throw DbError, and by then the whole window and its connections
    // are in place, so start() can try again with fill() alone.
    fill();
}

void App::connect_keyboard(const QList<QAction*>& toolbar_commands) {
    // Toolbar buttons take no focus by default; these come in the Tab order
    // after the grid, and before the filter field.
    for (QAction* act : toolbar_commands)
        if (QWidget* button = toolbar->widgetForAction(act)) button->setFocusPolicy(Qt::TabFocus);
    // The menu entries keep no shortcuts: F10 belongs to the window.
    auto* open_menu = new QShortcut(QKeySequence(Qt::Key_F10), this);
    // Activating the entry in the menu bar opens the first menu, from which the arrow keys lead
    // on.
    connect(open_menu, &QShortcut::activated, this, [this] { menuBar()->setActiveAction(menu_file->menuAction()); });
    // Requests that come from the grid run the same methods as the toolbar buttons, with the same
    // handling of errors.
    connect(table, &RecordTableView::edit_requested, this, [this] { run_command([this] { edit_record(); }); });
    connect(table, &RecordTableView::delete_requested, this, [this] { run_command([this] { delete_record(); }); });
}

// An error in one step leaves the later ones undone. A retry begins again from the top, so each
// step has to bear being repeated.
void App::fill() {
    // Grid, settings tab, then the document font.
    load_data();
    load_settings();
    _register_pl_fonts_once();
}

// Returns true once the window is filled, and false when nobody is signed in or the user declines
// to choose another database. Errors other than DbError are not handled here and reach the caller.
bool App::start() {
    if (!current_user) return false;
    // Set up ahead of init_ui(), because that call already loads the register.
    install_server_password_source(this);
    try {
        init_ui();
        return true;
    } catch (const DbError& first) {
        // The frame is built but the register could not be shown: say why and
        // offer the choice of another file until one loads or the user gives up.
        std::optional<DbError> error = first;
        // Each round reports the latest error and asks for a file. A failure of the new file puts
        // its own error in the variable and so starts another round.
        while (error) {
            report_db_error(this, *error);
            if (!choose_database()) {
                // Giving up also drops the user, so a further call of start() returns false at
                // once.
                current_user.reset();
                return false;
            }
            // Cleared before the attempt, so that a successful fill() ends the loop.
            error.reset();
            try {
                // Not init_ui() again, which would add a second set of menus, toolbar and tabs.
                fill();
            } catch (const DbError& e) {
                error = e;
            }
        }
        return true;
    }
}

void App::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The table is missing until init_ui() has run. Spontaneous events come from the window
    // system, for instance when a minimised window is restored, and need no new fitting of the
    // table.
    if (!table || event->spontaneous()) return;
    table->refit();
}

bool App::show_login() {
    // The database check is handed over as a callback, so the sign-in stage can run it without
    // knowing this class.
    return run_signin_stage(current_user, online_mode, this, [this] { return check_and_setup_database(); });
}

bool App::check_internet_connection() { return probe_connectivity(); }

void App::sync_data() { print_sync_notice(this, online_mode); }

std::optional<QString> App::get_setting(const QString& key,
                                        const std::optional<QString>& default_value) {
    // db_path is read at the time of the call, so after a change of database the settings come
    // from the new one.
    return open_store(db_path)->read_setting(key, default_value);
}

void App::set_setting(const QString& key, const QString& value) {
    // Passes a list with a single pair, as the store takes several settings at once.
    open_store(db_path)->write_settings({{key, value}});
}

void App::load_data() { table->load(db_path); }

void App::apply_filter() { table->set_filter_text(filter_input->text()); }

// This and the next two methods may be called before the window is built; they then answer as if
// nothing were selected.
QList<int> App::selected_rows() const { return table ? table->selected_rows() : QList<int>(); }

bool App::has_selection() const { return table && table->has_selection(); }

RowSnapshot App::_get_selected_single_record() const { return table ? table->selected_snapshot() : RowSnapshot(); }

}  // namespace mk
