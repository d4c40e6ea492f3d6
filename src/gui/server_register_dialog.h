#pragma once

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace mk {

class App;

// The register server of the installation (its INI's register/server, a
// location without password), when it offers one: only then does the frame
// show the server commands. Empty: servers are switched off.
QString installation_register_server();

// "Połącz z rejestrem na serwerze": asks for the server, tests that it holds
// a register, and is accepted with the location (never holding the
// password, which goes to memory for the run and, when the user asks, to
// the system credential store). A failure is told and the dialog stays open
// with what was typed.
class ServerRegisterDialog : public QDialog {
    Q_OBJECT
public:
    explicit ServerRegisterDialog(QWidget* parent = nullptr);

    // The accepted register's location.
    std::optional<QString> location;

    QLineEdit* host_input = nullptr;
    QSpinBox* port_input = nullptr;
    QLineEdit* database_input = nullptr;
    QLineEdit* user_input = nullptr;
    QLineEdit* password_input = nullptr;
    QCheckBox* remember_checkbox = nullptr;
    QLineEdit* ca_input = nullptr;
    QPushButton* btn_browse_ca = nullptr;
    QPushButton* btn_connect = nullptr;
    QPushButton* btn_cancel = nullptr;

    // The location the fields describe (no password; the CA file as
    // sslrootcert, checked with verify-full unless the preset asks for
    // verify-ca).
    QString location_text() const;

    void browse_ca_file();
    void connect_to_server();

private:
    // The preset's query options that the fields do not show.
    QList<QPair<QString, QString>> extra_options_;
};

// The "Plik" command: on success the register in use becomes the server's,
// remembered as the last one, and the grid shows it.
void connect_server_register(App& app);

}  // namespace mk
