#include "gui/app.h"

#include "core/records/register_store.h"

#include "gui/prompts.h"
#include "core/exchange/csv.h"
#include "core/exchange/export.h"
#include "core/exchange/import.h"
#include "core/exchange/xlsx_reader.h"
#include "core/records/register_layout.h"
#include "core/store/database.h"
#include "core/store/safety_copy.h"
#include "core/store/server_copy.h"
#include "core/store/server_location.h"
#include "core/store/schema.h"

#include <QFile>

#include <algorithm>
#include <filesystem>

namespace mk {

namespace {

// True when `target` is the register itself (by any name: a link, a
// relative path, another spelling) or lies in the folder of its safety
// copies. A register that does not exist yet has nothing to lose.
bool is_register_or_its_copy(const QString& target, const QString& db_path) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path to = fs::path(QFile::encodeName(target).toStdString());
    const fs::path db = fs::path(QFile::encodeName(db_path).toStdString());
    if (fs::exists(to, error) && fs::exists(db, error) && fs::equivalent(to, db, error)) return true;
    // A server register's copies live in the per-user data folder.
    const QString copies_folder = is_server_location(db_path) ? server_safety_copy_folder() : safety_copy_folder(db_path);
    const fs::path copies = fs::path(QFile::encodeName(copies_folder).toStdString());
    fs::path folder = fs::absolute(to, error).parent_path();
    return fs::exists(folder, error) && fs::exists(copies, error) && fs::equivalent(folder, copies, error);
}

}  // namespace

void App::export_data(const QString& format) {
    const bool xlsx = format == QLatin1String("xlsx");
    const QString path = Prompts::get().save_file(
        this, QStringLiteral("Zapisz plik"), QString(),
        xlsx ? QStringLiteral("Excel Files (*.xlsx)") : QStringLiteral("CSV Files (*.csv)"));
    if (path.isEmpty()) return;
    if (is_register_or_its_copy(path, db_path)) {
        Prompts::get().critical(
            this, QStringLiteral("Błąd eksportu"),
            QStringLiteral("Nie można zapisać eksportu w miejscu pliku bazy danych ani jej kopii zapasowych."));
        return;
    }

    QList<int> rows = selected_rows();
    if (rows.isEmpty()) {
        // Every row the filter shows; without sorting the proxy keeps grid order.
        const int shown = filter_model->rowCount();
        rows.reserve(shown);
        for (int r = 0; r < shown; ++r) rows.append(filter_model->mapToSource(filter_model->index(r, 0)).row());
        std::sort(rows.begin(), rows.end());
    }
    const ExportTable exported = gather_export_table(*model, rows);
    try {
        write_export_file(path, xlsx ? ExportFormat::xlsx : ExportFormat::csv, exported);
    } catch (const ExportError& e) {
        Prompts::get().critical(this, QStringLiteral("Błąd eksportu"), e.message());
    }
}

void App::import_data(const QString& format) {
    const bool csv = format == QLatin1String("csv");
    const QString path = Prompts::get().open_file(
        this, QStringLiteral("Wybierz plik do importu"), QString(),
        csv ? QStringLiteral("Pliki CSV (*.csv)") : QStringLiteral("Pliki Excel (*.xlsx)"));
    if (path.isEmpty()) return;

    auto read_failed = [this](const ReadError& e) {
        Prompts::get().critical(this, QStringLiteral("Błąd importu"),
                                QStringLiteral("Nie udało się odczytać pliku:\n") + e.message());
    };
    // Opening reads and checks all that comes before the rows (for XLSX the
    // workbook, its texts and styles, the worksheet); the rows are then read
    // one at a time while they are applied, so that a large file is never
    // held whole.
    std::unique_ptr<RowReader> reader;
    try {
        reader = csv ? open_csv_file(path) : open_xlsx_file(path);
    } catch (const ReadError& e) {
        read_failed(e);
        return;
    }

    // One clear message instead of one failed row after another; opening a
    // missing file would also create an empty one.
    bool older = false;
    if (!run_command([&] {
            const std::unique_ptr<RegisterStore> store = open_store(db_path);
            store->require_register();
            older = !store->has_spouse_column();
        }))
        return;
    // An older register is upgraded first, after a question; that upgrade's
    // safety copy is the register as it was before the import.
    bool upgraded = false;
    if (older && (!run_command([&] { upgraded = upgrade_older_register(); }) || !upgraded)) return;

    // The file is readable and the register is there: from here on rows are
    // applied, in one transaction that a read failure further into the file
    // rolls back, so that then, too, nothing changes.
    std::optional<ImportSummary> imported;
    run_command([&] {
        try {
            SafetyCopyStep copy;
            if (!upgraded) copy = [this](SafetyCopySource& source) { return keep_safety_copy(source); };
            imported = import_rows(db_path, *reader, copy);
        } catch (const ReadError& e) {
            read_failed(e);
        }
    });
    if (!imported) return;
    const ImportSummary& summary = *imported;
    reader.reset();
    if (summary.stopped) return;
    show_safety_copy();
    // The summary follows a failed refill: the rows are in the register.
    run_command([this] { load_data(); });
    const QString details = summary.details();
    if (details.isEmpty())
        Prompts::get().information(this, QStringLiteral("Podsumowanie importu"), summary.text());
    else
        Prompts::get().information_with_details(this, QStringLiteral("Podsumowanie importu"), summary.text(),
                                                details);
}

}  // namespace mk
