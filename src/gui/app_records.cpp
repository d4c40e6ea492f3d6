#include "gui/app.h"

#include "gui/prompts.h"
#include "gui/record_form.h"
#include "core/records/record_rules.h"
#include "core/records/record_store.h"

#include <functional>

namespace mk {

namespace {

const QString error_title = QStringLiteral("Błąd");

// Shows the form until the user cancels or the data is written. Refused
// input and failed writes bring the same form back with everything typed.
void run_form_loop(App* app, AddRecordForm& form, const std::function<void(const RecordData&)>& write) {
    while (form.exec() == QDialog::Accepted) {
        const RecordData data = form.get_data();
        if (data.nazwisko.isEmpty() || data.imiona.isEmpty()) {
            Prompts::get().warning(app, error_title, QStringLiteral("Nazwisko i imiona są obowiązkowe!"));
            continue;
        }
        if (!app->run_command([&] { write(data); })) continue;
        app->load_data();
        return;
    }
}

}  // namespace

void App::add_record() {
    AddRecordForm form(this);
    run_form_loop(this, form, [this](const RecordData& data) { insert_record(db_path, data); });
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
    AddRecordForm form(this, snapshot.fields);
    run_form_loop(this, form, [this, id](const RecordData& data) { update_record(db_path, id, data); });
}

void App::copy_record() {
    const RowSnapshot snapshot = _get_selected_single_record();
    if (snapshot.empty()) {
        Prompts::get().warning(this, error_title, QStringLiteral("Wybierz rekord do skopiowania!"));
        return;
    }
    AddRecordForm form(this, snapshot.fields);
    run_form_loop(this, form, [this](const RecordData& data) { insert_record(db_path, data); });
}

void App::delete_record() {
    const QList<int> rows = selected_rows();
    if (rows.isEmpty()) {
        Prompts::get().warning(this, error_title, QStringLiteral("Wybierz rekord(y) do usunięcia!"));
        return;
    }
    QList<qint64> ids;
    for (const int row : rows) {
        if (const auto id = delete_id(model->cell(row, column_index("id")))) ids << *id;
    }
    if (ids.isEmpty()) {
        Prompts::get().warning(this, error_title, QStringLiteral("Zaznaczone rekordy nie mają poprawnych ID."));
        return;
    }
    if (!Prompts::get().question(this, QStringLiteral("Potwierdzenie"),
                                 QStringLiteral("Czy na pewno chcesz usunąć %1 rekord(y)?").arg(ids.size())))
        return;
    // A file that is no register is refused as before, without a copy.
    require_register();
    if (!delete_records(db_path, ids, [this](Database& db) { return keep_safety_copy(db); })) return;
    load_data();
    show_safety_copy();
}

}  // namespace mk
