#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace mk {

// The tab "Ustawienia": the parish letterhead of the register in use. It
// holds copies of the stored values, read once and written on "Zapisz
// ustawienia". App connects the buttons, so that a failure reaches its one
// reporter.
class ParishSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit ParishSettingsPage(QWidget* parent = nullptr);

    QLineEdit* logo_path_input = nullptr;  // carries the logo path; never shown
    QPushButton* btn_load_logo = nullptr;
    QLabel* lbl_logo_preview = nullptr;
    QLineEdit* parafia_name_input = nullptr;
    QLineEdit* parafia_address_input = nullptr;
    QLineEdit* parafia_phone_input = nullptr;
    QLineEdit* parafia_email_input = nullptr;
    QPushButton* btn_save_settings = nullptr;

    // Fills the tab from the register at db_path. Throws DbError; the tab
    // then keeps what it showed.
    void load_settings(const QString& db_path);
    void choose_logo_file();
    void update_logo_preview();
    // Writes the five values, all or none, and says so. Throws DbError.
    void save_settings(const QString& db_path);
};

}  // namespace mk
