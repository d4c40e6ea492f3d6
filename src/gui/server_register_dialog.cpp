#include "gui/server_register_dialog.h"

#include "core/signin/installation.h"
#include "core/store/db_errors.h"
#include "core/store/server_connection.h"
#include "core/store/server_location.h"
#include "core/store/server_schema.h"
#include "gui/app.h"
#include "gui/app_icon.h"
#include "gui/database_setup_dialog.h"
#include "gui/prompts.h"
#include "gui/server_passwords.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace mk {

namespace {

// PostgreSQL's standard port, used for an empty form and for a preset that names no port.
constexpr int default_port = 5432;

// Characters in `keep` stay as they are: "a/b" gives "a%2Fb", but "a/b" again when "/" is kept.
// The encoded bytes are plain ASCII, so reading them as Latin-1 loses nothing.
QString percent(const QString& text, const QByteArray& keep = QByteArray()) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text, keep));
}

// The modes location_text leaves alone when a CA is given. In libpq both check the certificate
// against the CA; verify-full also compares the host name.
bool verifies_host(const QString& sslmode) {
    return sslmode == QLatin1String("verify-ca") || sslmode == QLatin1String("verify-full");
}

}  // namespace

QString installation_register_server() {
    const QString text = installation::register_server();
    if (text.isEmpty()) return QString();
    try {
        // libpq's own reading decides: a setting it cannot use, or one that
        // holds a password in any form, leaves servers off.
        parse_server_location(text);
    } catch (const ServerLocationError&) {
        // An unusable setting looks the same to callers as none at all, so the dialog opens
        // without a preset.
        return QString();
    }
    return text;
}

ServerRegisterDialog::ServerRegisterDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ServerRegisterDialog"));
    setWindowTitle(QStringLiteral("Połącz z rejestrem na serwerze"));
    setAccessibleName(windowTitle());
    setWindowIcon(app_icon());
    setModal(true);
    setMinimumWidth(460);

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    auto add_line = [&](const QString& label, const char* name) {
        auto* input = new QLineEdit(this);
        input->setObjectName(QString::fromLatin1(name));
        input->setAccessibleName(label);
        form->addRow(label + QLatin1Char(':'), input);
        return input;
    };
    host_input = add_line(QStringLiteral("Serwer"), "host_input");
    port_input = new QSpinBox(this);
    port_input->setObjectName(QStringLiteral("port_input"));
    port_input->setAccessibleName(QStringLiteral("Port"));
    port_input->setRange(1, 65535);
    port_input->setValue(default_port);
    form->addRow(QStringLiteral("Port:"), port_input);
    database_input = add_line(QStringLiteral("Baza danych"), "database_input");
    user_input = add_line(QStringLiteral("Użytkownik"), "user_input");
    password_input = add_line(QStringLiteral("Hasło"), "password_input");
    password_input->setEchoMode(QLineEdit::Password);
    remember_checkbox = new QCheckBox(QStringLiteral("Zapamiętaj hasło"), this);
    remember_checkbox->setObjectName(QStringLiteral("remember_checkbox"));
    remember_checkbox->setAccessibleName(remember_checkbox->text());
    form->addRow(QString(), remember_checkbox);

    auto* ca_row = new QHBoxLayout;
    ca_input = new QLineEdit(this);
    ca_input->setObjectName(QStringLiteral("ca_input"));
    ca_input->setAccessibleName(QStringLiteral("Plik certyfikatu CA"));
    btn_browse_ca = new QPushButton(QStringLiteral("Przeglądaj…"), this);
    btn_browse_ca->setObjectName(QStringLiteral("btn_browse_ca"));
    btn_browse_ca->setAccessibleName(QStringLiteral("Przeglądaj"));
    // A push button in a dialog becomes the default while it has the focus; without this, Enter
    // there would open the file choice instead of connecting.
    btn_browse_ca->setAutoDefault(false);
    ca_row->addWidget(ca_input, 1);
    ca_row->addWidget(btn_browse_ca);
    form->addRow(QStringLiteral("Plik certyfikatu CA:"), ca_row);

    auto* buttons = new QDialogButtonBox(this);
    btn_connect = buttons->addButton(QStringLiteral("Połącz"), QDialogButtonBox::AcceptRole);
    btn_connect->setObjectName(QStringLiteral("btn_connect"));
    btn_connect->setDefault(true);
    btn_cancel = buttons->addButton(QStringLiteral("Anuluj"), QDialogButtonBox::RejectRole);
    btn_cancel->setObjectName(QStringLiteral("btn_cancel"));
    layout->addWidget(buttons);

    connect(btn_browse_ca, &QPushButton::clicked, this, &ServerRegisterDialog::browse_ca_file);
    // The box's accepted signal is not used: connect_to_server calls accept() itself, so a failed
    // attempt leaves the dialog open with its fields intact.
    connect(btn_connect, &QPushButton::clicked, this, &ServerRegisterDialog::connect_to_server);
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);

    // The installation's server presets the fields.
    const QString preset = installation_register_server();
    // The fallback; an sslrootcert in the preset below takes precedence.
    QString ca_file = installation::register_ca_file();
    if (!preset.isEmpty()) {
        const QUrl url(preset);
        host_input->setText(url.host(QUrl::FullyDecoded));
        port_input->setValue(url.port(default_port));
        // The path begins with the slash after the port: "/rejestr" gives "rejestr".
        database_input->setText(url.path(QUrl::FullyDecoded).mid(1));
        user_input->setText(url.userName(QUrl::FullyDecoded));
        // sslrootcert has its own field, and location_text appends it from there; keeping it among
        // the extra options too would write it twice.
        for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
            if (key == QLatin1String("sslrootcert")) ca_file = value;
            else extra_options_.append({key, value});
        }
        // The CA field is still empty here, which does not matter: the password's key holds no
        // options. If the text cannot be parsed, the box stays unchecked.
        try {
            remember_checkbox->setChecked(server_password_remembered(parse_server_location(location_text())));
        } catch (const ServerLocationError&) {
        }
    }
    ca_input->setText(ca_file);
}

QString ServerRegisterDialog::location_text() const {
    const QString host = host_input->text().trimmed();
    QString text = QStringLiteral("postgresql://%1@%2:%3/%4")
                       .arg(percent(user_input->text().trimmed()),
                            host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : percent(host),
                            QString::number(port_input->value()), percent(database_input->text().trimmed()));
    // A copy, so that repeated calls do not pile up CA options in the member.
    QList<QPair<QString, QString>> options = extra_options_;
    const QString ca_file = ca_input->text().trimmed();
    if (!ca_file.isEmpty()) {
        // A CA given means the server must prove who it is: libpq's
        // "prefer" would fall back to an unencrypted connection instead.
        auto mode = std::find_if(options.begin(), options.end(),
                                 [](const auto& o) { return o.first == QLatin1String("sslmode"); });
        // With a CA, a missing mode or one such as "require" becomes verify-full, while a preset
        // verify-ca is kept.
        if (mode == options.end()) options.append({QStringLiteral("sslmode"), QStringLiteral("verify-full")});
        else if (!verifies_host(mode->second)) mode->second = QStringLiteral("verify-full");
        // The location outlives this dialog, and a relative path would depend on the working
        // directory of whoever reads it later.
        options.append({QStringLiteral("sslrootcert"), QFileInfo(ca_file).absoluteFilePath()});
    }
    for (qsizetype i = 0; i < options.size(); ++i)
        text += (i == 0 ? QLatin1Char('?') : QLatin1Char('&')) + percent(options[i].first) + QLatin1Char('=') +
                percent(options[i].second, "/");
    return text;
}

void ServerRegisterDialog::browse_ca_file() {
    const QString file = Prompts::get().open_file(this, QStringLiteral("Wybierz plik certyfikatu CA"),
                                                  QFileInfo(ca_input->text()).absolutePath(),
                                                  QStringLiteral("Certyfikaty (*.crt *.pem);;Wszystkie pliki (*)"));
    if (!file.isEmpty()) ca_input->setText(file);
}

void ServerRegisterDialog::connect_to_server() {
    if (host_input->text().trimmed().isEmpty() || database_input->text().trimmed().isEmpty() ||
        user_input->text().trimmed().isEmpty()) {
        Prompts::get().warning(this, QStringLiteral("Błąd"), QStringLiteral("Podaj serwer, bazę danych i użytkownika."));
        return;
    }
    auto refuse = [this](const QString& why) {
        Prompts::get().critical(this, QStringLiteral("Błąd"), QStringLiteral("Nie można otworzyć bazy: %1").arg(why));
    };
    const QString text = location_text();
    ServerLocation server;
    try {
        server = parse_server_location(text);
    } catch (const ServerLocationError& e) {
        refuse(e.message());
        return;
    }
    // An empty field: the password already known for this server, if any.
    std::optional<QByteArray> password;
    // Not trimmed, unlike the other fields: spaces may belong to a password.
    if (!password_input->text().isEmpty()) password = password_input->text().toUtf8();
    else password = known_server_password(server);
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Its destructor runs before a catch block is entered, so the error message already
        // appears with the normal cursor.
        struct RestoreCursor {
            ~RestoreCursor() { QApplication::restoreOverrideCursor(); }
        } restore;
        // A trial connection that lives only in this block. Its password source answers with the
        // password chosen above, or with none, rather than going through program_password and its
        // prompt.
        ServerConnection connection(server, [&password](const ServerLocation&) { return password; });
        require_server_register(connection);
    } catch (const ServerError& e) {
        refuse(describe_server_error(e));
        return;
    }

    // Kept before the dialog closes, so that the program's own connection to this server finds it
    // without asking.
    if (password) keep_server_password(server, *password);
    if (remember_checkbox->isChecked() && password) {
        // A failed write only warns; the connection worked, so the dialog is still accepted.
        if (!remember_server_password(server, *password))
            Prompts::get().warning(this, QStringLiteral("Hasło"),
                                   QStringLiteral("Nie udało się zapamiętać hasła w systemowym magazynie haseł. "
                                                  "Program zapyta o nie przy następnym uruchomieniu."));
    } else if (!remember_checkbox->isChecked()) {
        // An unchecked box also removes an entry stored earlier. A checked box without a password
        // reaches neither branch and leaves the store as it is.
        forget_remembered_server_password(server);
    }
    password_input->clear();
    // The very text that was tried, not the fields read again.
    location = text;
    accept();
}

// Cancelling leaves the current register in use, since location is set only on the path that
// accepts.
void connect_server_register(App& app) {
    ServerRegisterDialog dialog(&app);
    if (dialog.exec() != QDialog::Accepted || !dialog.location) return;
    // Like a switch of file: the new register is in use and remembered.
    app.switch_register(*dialog.location);
}

}  // namespace mk
