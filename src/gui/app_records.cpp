/*
 * Adds, edits, copies and deletes entries of the register. Adding, editing and copying share
 * run_form_loop, which checks the input and calls a write callback until it succeeds or the user
 * cancels; their writes pass through write_upgrading, which can upgrade an older register and
 * repeat the write once. Edits and deletions carry the row version the grid last loaded, so an
 * entry changed meanwhile is reported as stale, and the grid is reloaded before the user is told.
 */
#include "gui/app.h"

#include "core/records/register_store.h"

#include "gui/date_field.h"
#include "gui/prompts.h"
#include "gui/record_form.h"
#include "core/records/record_rules.h"
#include "core/records/record_store.h"
#include "core/store/database.h"
#include "core/store/schema.h"

#include <QLineEdit>

#include <functional>

namespace mk {

namespace {

const QString error_title = QStringLiteral("Błąd");

const QString stale_text = QStringLiteral(
    "Wpis zmieniono w innym oknie lub na innym stanowisku po wczytaniu tabeli. Tabela została odświeżona – "
    "sprawdź wpis i zapisz ponownie.");

// Shows the form until the user cancels or the data is written. Refused
// input and writes that did not land bring the same form back with
// everything typed. `write` returns true once the data is in the register.
void run_form_loop(App* app, AddRecordForm& form, const std::function<bool(const RecordData&)>& write) {
    while (form.exec() == QDialog::Accepted) {
        const RecordData data = form.get_data();
        if (data.nazwisko.isEmpty() || data.imiona.isEmpty()) {
            Prompts::get().warning(app, error_title, QStringLiteral("Nazwisko i imiona są obowiązkowe!"));
            continue;
        }
        if (const DateField* field = form.first_invalid_date()) {
            Prompts::get().warning(app, error_title,
                                   QStringLiteral("Niepoprawna data w polu '%1': %2 — wpisz datę jako rrrr-mm-dd.")
                                       .arg(field->accessibleName(), field->line_edit()->text()));
            continue;
        }
        bool written = false;
        // Two failures bring the form back: an exception, which run_command has already reported,
        // and a false result, which is left to the callback to explain.
        if (!app->run_command([&] { written = write(data); }) || !written) continue;
        // The data is already written here. An exception from the refill leaves the loop rather
        // than reopening the form, where another save of a new entry would insert it twice.
        app->load_data();
        return;
    }
}

}  // namespace

bool App::upgrade_older_register() {
    if (!Prompts::get().question(
            this, QStringLiteral("Starsza baza danych"),
            QStringLiteral("Ta baza danych ma starszy układ (brak kolumny id_malzonka) i nie można w niej zapisać "
                           "zmian. Zaktualizować ją teraz?\n\nPrzed zmianą zostanie utworzona kopia zapasowa.")))
        return false;
    if (!open_store(db_path)->add_spouse_column([this](SafetyCopySource& source) { return keep_safety_copy(source); }))
        return false;
    show_safety_copy();
    return true;
}

// There is one retry at most: the second outcome is returned as it is. On a register with the
// current layout the write runs once and no question appears.
WriteOutcome App::write_upgrading(const std::function<WriteOutcome()>& write) {
    const WriteOutcome outcome = write();
    if (outcome != WriteOutcome::older_layout) return outcome;
    // The upgrade adds an empty column, which leaves an entry's version as
    // the grid saw it: the same write again.
    return upgrade_older_register() ? write() : WriteOutcome::declined;
}

bool App::insert_entry(const RecordData& data, qint64* new_id) {
    return write_upgrading([&] { return insert_record(db_path, data, new_id); }) == WriteOutcome::written;
}

void App::add_record() {
    AddRecordForm form(this);
    // Stays empty when the form is cancelled, so no row is looked for afterwards.
    std::optional<qint64> added;
    run_form_loop(this, form, [this, &added](const RecordData& data) {
        qint64 id = 0;
        if (!insert_entry(data, &id)) return false;
        added = id;
        return true;
    });
    // The refilled grid shows the new entry where the user can see it.
    if (added) table->show_record(*added);
}

void App::edit_record() {
    const RowSnapshot snapshot = _get_selected_single_record();
    if (snapshot.empty()) {
        Prompts::get().warning(this, error_title, QStringLiteral("Wybierz rekord do edycji!"));
        return;
    }
    if (!snapshot.id) {
        Prompts::get().warning(this, error_title, QStringLiteral("Wybrany rekord nie ma poprawnego ID."));
        return;
    }
    const qint64 id = *snapshot.id;
    // Captured by reference below because it changes between attempts. Say the grid loaded version
    // 1 and another station saved version 2: the first save is refused as stale, seen becomes 2,
    // and the next save is compared with that.
    std::optional<RowVersion> seen = snapshot.version;
    AddRecordForm form(this, snapshot.fields);
    run_form_loop(this, form, [this, id, &seen](const RecordData& data) {
        switch (write_upgrading([&] { return update_record(db_path, id, data, seen); })) {
        case WriteOutcome::written:
            return true;
        case WriteOutcome::vanished:
            // The reload brings the grid in line with the register; returning false keeps the form
            // open, so the typed text is not lost.
            load_data();
            Prompts::get().warning(this, QStringLiteral("Edytuj rekord"),
                                   QStringLiteral("Wpis o ID %1 nie istnieje już w bazie danych. Zmiany nie zostały "
                                                  "zapisane.")
                                       .arg(id));
            return false;
        case WriteOutcome::stale: {
            // If this reload throws, run_command reports it and seen keeps its old version, so the
            // next save is again compared with the old state.
            load_data();
            // The refilled grid shows the entry as it is now: the next
            // "Zapisz" writes over that state, and only that one.
            const int row = model->row_of_id(id);
            seen = row >= 0 ? model->row_version(row) : std::nullopt;
            Prompts::get().warning(this, QStringLiteral("Edytuj rekord"), stale_text);
            return false;
        }
        case WriteOutcome::older_layout:
        case WriteOutcome::declined:  // an edit takes no safety copy
            return false;
        }
        return false;
    });
}

void App::copy_record() {
    const RowSnapshot snapshot = _get_selected_single_record();
    if (snapshot.empty()) {
        Prompts::get().warning(this, error_title, QStringLiteral("Wybierz rekord do skopiowania!"));
        return;
    }
    AddRecordForm form(this, snapshot.fields);
    // The form starts from the selected entry's fields, but saving goes through insert_entry, so a
    // new entry is written and the selected one stays untouched.
    run_form_loop(this, form, [this](const RecordData& data) { return insert_entry(data); });
}

void App::delete_record() {
    const QList<int> rows = selected_rows();
    if (rows.isEmpty()) {
        Prompts::get().warning(this, error_title, QStringLiteral("Wybierz rekord(y) do usunięcia!"));
        return;
    }
    QList<DeleteTarget> targets;
    for (const int row : rows) {
        // Rows without a usable id are dropped, so the question below counts what would be
        // deleted, not what was selected: three selected rows, one with a bad id, ask about 2.
        if (const auto id = delete_id(model->cell(row, column_index("id"))))
            targets.append({*id, model->row_version(row)});
    }
    if (targets.isEmpty()) {
        Prompts::get().warning(this, error_title, QStringLiteral("Zaznaczone rekordy nie mają poprawnych ID."));
        return;
    }
    if (!Prompts::get().question(this, QStringLiteral("Potwierdzenie"),
                                 QStringLiteral("Czy na pewno chcesz usunąć %1 rekord(y)?").arg(targets.size())))
        return;
    // A file that is no register is refused as before, without a copy.
    require_register();
    const WriteOutcome outcome =
        delete_records(db_path, targets, [this](SafetyCopySource& source) { return keep_safety_copy(source); });
    if (outcome == WriteOutcome::declined) return;
    load_data();
    // A stale result returns before show_safety_copy, so no copy is announced for it.
    if (outcome == WriteOutcome::stale) {
        Prompts::get().warning(this, QStringLiteral("Usuń rekord"), stale_text);
        return;
    }
    show_safety_copy();
}

}  // namespace mk
