#pragma once

#include <QString>

#include <memory>

namespace mk {

// The identity project's administrative client, reduced to what the program
// needs: a checked service-account key kept as the process's default
// instance. Nothing else of it is called.
class ServiceAccount {
public:
    ~ServiceAccount();
    ServiceAccount(const ServiceAccount&) = delete;
    ServiceAccount& operator=(const ServiceAccount&) = delete;

    QString project_id() const { return project_id_; }
    QString client_email() const { return client_email_; }

    // Reads and checks the key file and makes it the default instance,
    // replacing an earlier one. On failure returns false with a Polish
    // description that never quotes the key.
    static bool initialize_default(const QString& key_file, QString* error);
    static const ServiceAccount* default_instance();

private:
    ServiceAccount() = default;
    struct KeyHolder;
    QString project_id_;
    QString client_email_;
    std::unique_ptr<KeyHolder> key_;
};

}  // namespace mk
