#pragma once

#include "core/store/server_connection.h"
#include "core/store/server_location.h"

#include <QFile>
#include <QString>
#include <QTest>

#include <optional>
#include <unistd.h>

namespace mk::test {

// The PostgreSQL server that tests/support/core/postgres-server started for
// this run, from its METRYKANT_TEST_PG_* variables; no value outside it.
struct TestServer {
    QString host;
    QString port;
    QString user;
    QByteArray password;
    QString ca_file;
    QString wrong_ca_file;

    static std::optional<TestServer> from_environment() {
        const QString port = qEnvironmentVariable("METRYKANT_TEST_PG_PORT");
        if (port.isEmpty()) return std::nullopt;
        TestServer s;
        s.host = qEnvironmentVariable("METRYKANT_TEST_PG_HOST");
        s.port = port;
        s.user = qEnvironmentVariable("METRYKANT_TEST_PG_USER");
        QFile file(qEnvironmentVariable("METRYKANT_TEST_PG_PASSWORD_FILE"));
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        s.password = file.readAll().trimmed();
        s.ca_file = qEnvironmentVariable("METRYKANT_TEST_PG_CA_FILE");
        s.wrong_ca_file = qEnvironmentVariable("METRYKANT_TEST_PG_WRONG_CA_FILE");
        return s;
    }

    // A location of a database on this server, with extra query options.
    QString location(const QString& database, const QString& query = QString()) const {
        QString text = QStringLiteral("postgresql://%1@%2:%3/%4").arg(user, host, port, database);
        if (!query.isEmpty()) text += QLatin1Char('?') + query;
        return text;
    }
    PasswordSource password_source() const {
        return [p = password](const ServerLocation&) { return std::optional<QByteArray>(p); };
    }
    std::unique_ptr<ServerConnection> connect(const QString& database, const QString& query = QString()) const {
        return std::make_unique<ServerConnection>(parse_server_location(location(database, query)),
                                                  password_source());
    }
    // A new empty database of its own for one test case.
    QString fresh_database() const {
        static int counter = 0;
        const QString name = QStringLiteral("t_%1_%2").arg(::getpid()).arg(++counter);
        auto admin = connect(QStringLiteral("postgres"));
        admin->exec(QStringLiteral("CREATE DATABASE %1").arg(name).toUtf8().constData());
        return name;
    }
};

}  // namespace mk::test

// Skips a test case that needs the server when none was started.
#define MK_REQUIRE_TEST_SERVER(var)                                                                       \
    const auto var##_found = mk::test::TestServer::from_environment();                                   \
    if (!var##_found)                                                                                    \
        QSKIP("no PostgreSQL test server: run under tests/support/core/postgres-server (scripts/test does)"); \
    const mk::test::TestServer& var = *var##_found
