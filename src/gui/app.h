#pragma once

#include "core/documents/record_map.h"
#include "core/records/record_model.h"
#include "core/signin/user_data.h"
#include "gui/record_table_view.h"

#include <QMainWindow>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QMenu;
class QToolBar;

namespace mk {

// The main window's size on a primary screen of the given size.
QSize main_window_size(const QSize& screen);

// The main window and the state of the whole run. Commands are member
// operations; each is thin and hands the work to its subsystem.
class App : public QMainWindow {
    Q_OBJECT
public:
    // Runs the sign-in stage and the database gate.
    App();
    // Skips the sign-in stage: the given user counts as signed in and the
    // given file is the register (tests and tools).
    App(const UserData& user, const QString& db_path);

    std::optional<UserData> current_user;
    bool online_mode = true;
    QString db_path;

    // Frame
    QLabel* filter_label = nullptr;
    QLineEdit* filter_input = nullptr;
    RecordTableView* table = nullptr;
    QTabWidget* tabs = nullptr;
    QMenu* menu_file = nullptr;
    QMenu* menu_dev = nullptr;
    QMenu* menu_documents = nullptr;
    QToolBar* toolbar = nullptr;
    RecordTableModel* model = nullptr;
    RecordFilterModel* filter_model = nullptr;

    // Parish settings tab
    QLineEdit* logo_path_input = nullptr;
    QPushButton* btn_load_logo = nullptr;
    QLabel* lbl_logo_preview = nullptr;
    QLineEdit* parafia_name_input = nullptr;
    QLineEdit* parafia_address_input = nullptr;
    QLineEdit* parafia_phone_input = nullptr;
    QLineEdit* parafia_email_input = nullptr;
    QPushButton* btn_save_settings = nullptr;

    void init_ui();
    // Builds and fills the window for a signed-in user; when the register
    // cannot be shown, offers the database choice again. False: nothing to
    // show (no user, or the user gave up), the process ends with 0.
    bool start();

    // Settings table of the database in use.
    std::optional<QString> get_setting(const QString& key,
                                       const std::optional<QString>& default_value = std::nullopt);
    void set_setting(const QString& key, const QString& value);

    // Grid
    void load_data();  // throws DbError
    void apply_filter();
    // Rows (positions in the whole grid) holding at least one selected cell,
    // ascending; rows hidden by the filter never count.
    QList<int> selected_rows() const;
    bool has_selection() const;

    // Record commands
    void add_record();
    void edit_record();
    void copy_record();
    void delete_record();

    // Database location
    bool check_and_setup_database();
    void change_database_path();
    // Throws DbError unless db_path is a database holding rekordy.
    void require_register();
    // Before a command changes many entries: a safety copy of the register.
    // When none can be made, asks whether to go on without; false: stop.
    bool keep_safety_copy();

    // Sign-in
    bool show_login();
    bool check_internet_connection();
    void sync_data();

    // Exchange files
    void export_data(const QString& format);
    void import_data(const QString& format);

    // Documents
    void generate_pdf_for_selected(const QString& doc_type);
    QString pdf_font() const;

    // Parish settings tab
    void load_settings();
    void choose_logo_file();
    void update_logo_preview();
    void save_settings();

    // Runs a command so that no exception leaves it: database failures are
    // reported in Polish, anything else in a generic critical box.
    void run_command(const std::function<void()>& command);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The row snapshot of the grid's selection, for the record and document
    // commands.
    RowSnapshot _get_selected_single_record() const;
    void _create_pdf(const QString& path, const QString& doc_type, const RecordMap& record);
    void _register_pl_fonts_once();
    std::optional<QString> pdf_font_name_;

    void construct_frame_state();
    // Fills the built window: grid, settings tab, document font. Throws DbError.
    void fill();
    // Lets the user pick or create a register; false when cancelled.
    bool choose_database();
    QWidget* build_settings_page();
    // Tab reaches the toolbar's commands, F10 opens the menu bar, Enter and
    // Delete in the grid edit and delete.
    void connect_keyboard(const QList<QAction*>& toolbar_commands);
};

}  // namespace mk
