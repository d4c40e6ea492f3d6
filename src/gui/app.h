#pragma once

#include "core/documents/record_map.h"
#include "core/records/record_filter.h"
#include "core/records/record_model.h"
#include "core/records/row_snapshot.h"
#include "core/signin/user_data.h"
#include "gui/record_table_view.h"

#include <QMainWindow>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QTabWidget;
class QMenu;
class QToolBar;

namespace mk {

class SafetyCopySource;
enum class WriteOutcome;
class ParishSettingsPage;
struct RecordData;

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

    void init_ui();
    // Builds and fills the window for a signed-in user; when the register
    // cannot be shown, offers the database choice again. False: nothing to
    // show (no user, or the user gave up), the process ends with 0.
    bool start();

    // Settings table of the database in use. A write goes only into an
    // existing file: a register moved away is reported, never created anew.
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
    // Adds one entry, upgrading an older register first when the user
    // agrees; true once it is written.
    bool insert_entry(const RecordData& data, qint64* new_id = nullptr);

    // Database location
    bool check_and_setup_database();
    void change_database_path();
    // Switches to the register at `location` and shows it: remembered for the
    // next start, "Sukces" when it loads; when it does not, says why and
    // stays on it all the same.
    void switch_register(const QString& location);
    // Throws DbError unless db_path is a database holding rekordy.
    void require_register();
    // The safety copy of a command that changes many entries, taken on its
    // connection once that holds the write lock. When none can be made,
    // asks whether to go on without; false: stop.
    bool keep_safety_copy(SafetyCopySource& source);
    // After such a command: the copy's name in the status bar.
    void show_safety_copy();
    // A write met a register without id_malzonka: asks whether to upgrade
    // it, then, under the write lock, makes a safety copy and adds the
    // column. False: the user declined (or gave up without a copy); nothing
    // was changed.
    bool upgrade_older_register();
    // Runs a write; when it meets an older register, upgrades it (after the
    // question) and runs it again. `declined` when the user said no.
    WriteOutcome write_upgrading(const std::function<WriteOutcome()>& write);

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

    // Parish settings tab, on the register in use; a failure is reported.
    void load_settings();
    void choose_logo_file();
    void update_logo_preview();
    void save_settings();

    // Runs a command so that no exception leaves it: the one place that
    // reports a failure, a database failure in Polish by its kind, anything
    // else in a generic critical box. False when the command failed so.
    bool run_command(const std::function<void()>& command);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The frame's widgets; tests find them by object name.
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

    ParishSettingsPage* settings_page = nullptr;

    // The row snapshot of the grid's selection, for the record and document
    // commands.
    RowSnapshot _get_selected_single_record() const;
    void _create_pdf(const QString& path, const QString& doc_type, const RecordMap& record);
    void _register_pl_fonts_once();
    std::optional<QString> pdf_font_name_;
    QString last_safety_copy_;  // of the command running now
    // A file picked from a "kopie" folder: restore it over its register, open
    // it, or neither. True when the pick has been dealt with.
    bool offer_restore(const QString& file);

    void construct_frame_state();
    // Fills the built window: grid, settings tab, document font. Throws DbError.
    void fill();
    // Lets the user pick or create a register; false when cancelled.
    bool choose_database();
    // Tab reaches the toolbar's commands, F10 opens the menu bar, Enter and
    // Delete in the grid edit and delete.
    void connect_keyboard(const QList<QAction*>& toolbar_commands);
};

}  // namespace mk
