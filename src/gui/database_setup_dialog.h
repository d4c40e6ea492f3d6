#pragma once

#include <QDialog>
#include <QString>

#include <optional>

class QLabel;
class QPushButton;

namespace mk {

// The filter of every database file dialog.
inline const QString database_file_filter = QStringLiteral("SQLite Database (*.db)");

// The remembered database path (per-user settings), or the empty text.
QString remembered_db_path();
void remember_db_path(const QString& path);

// Start folder of the database file dialogs: the folder part of the
// remembered path; empty when nothing is remembered or it names no folder.
QString database_start_directory();

// Asks for an existing register ("Wybierz bazę danych") and tests the picked
// file, telling the user why it is refused: the warning for a file without
// rekordy, the critical box with SQLite's description for one that cannot be
// opened. An accepted file is remembered and returned; otherwise the empty
// text (also when the dialog is cancelled).
QString pick_register_file(QWidget* parent);

// Shown when no database file is found: pick an existing register or create
// a new one, or, when the installation offers a register server, connect to
// it. Accepted only with a register that can be shown.
class DatabaseSetupDialog : public QDialog {
    Q_OBJECT
public:
    explicit DatabaseSetupDialog(QWidget* parent = nullptr);

    std::optional<QString> db_path;

    QLabel* lbl_info = nullptr;
    QPushButton* btn_choose_existing = nullptr;
    QPushButton* btn_create_new = nullptr;
    QPushButton* btn_server_register = nullptr;  // only when servers are offered
    QPushButton* btn_cancel = nullptr;

    void choose_existing_db();
    void create_new_db();
    void choose_server_register();
};

}  // namespace mk
