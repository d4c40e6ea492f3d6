/*
 * Reads, writes and deletes entries of the platform's credential store, turning QtKeychain's
 * asynchronous jobs into blocking calls. Each keyed function picks a job class and hands it to
 * run_job, which waits in a local event loop and returns the job's error, or nothing after a
 * time-out. The functions without a key do the same for entry_key.
 */
#include "core/signin/credential_store.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QTimer>

namespace mk::credential_store {

namespace {

// Runs a keychain job to its end or to the time-out. A timed-out job keeps
// running on its own and deletes itself when it finishes.
template <class JobT, class Setup>
std::optional<QKeychain::Error> run_job(const QString& key, Setup&& setup, QString* text = nullptr) {
    auto* job = new JobT(QString::fromLatin1(service_name));
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    setup(*job);

    QEventLoop loop;
    std::optional<QKeychain::Error> result;
    // The loop is the connection's context, so a job that finishes after a time-out no longer
    // reaches this handler and the locals it refers to.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* done) {
        result = done->error();
        if (text && result == QKeychain::NoError)
            if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done)) *text = read->textData();
        loop.quit();
    });
    QTimer::singleShot(time_out_ms, &loop, &QEventLoop::quit);
    job->start();
    // A job that has already finished during start() must not enter the loop: its quit() came too
    // early, and the wait would last until the time-out.
    if (!result) loop.exec(QEventLoop::ExcludeUserInputEvents);
    return result;
}

}  // namespace

ReadResult read_entry(const QString& key) {
    ReadResult out;
    const auto error = run_job<QKeychain::ReadPasswordJob>(key, [](auto&) {}, &out.password);
    // After a time-out error is empty and equals neither code, so the status keeps its default,
    // failed.
    if (error == QKeychain::NoError)
        out.status = ReadStatus::found;
    else if (error == QKeychain::EntryNotFound)
        out.status = ReadStatus::not_found;
    else
        out.password.clear();
    return out;
}

bool write_entry(const QString& key, const QString& password) {
    const auto error = run_job<QKeychain::WritePasswordJob>(
        key, [&](QKeychain::WritePasswordJob& job) { job.setTextData(password); });
    return error == QKeychain::NoError;
}

bool delete_entry(const QString& key) {
    const auto error = run_job<QKeychain::DeletePasswordJob>(key, [](auto&) {});
    return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
}

ReadResult read_password() { return read_entry(QString::fromLatin1(entry_key)); }

bool write_password(const QString& password) { return write_entry(QString::fromLatin1(entry_key), password); }

bool delete_password() { return delete_entry(QString::fromLatin1(entry_key)); }

}  // namespace mk::credential_store
