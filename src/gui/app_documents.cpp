#include "gui/app.h"

#include "gui/prompts.h"
#include "core/documents/document_kinds.h"
#include "core/documents/document_pdf.h"
#include "core/documents/text_font.h"
#include "core/store/database.h"
#include "core/store/db_errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QUrl>

namespace mk {

void App::generate_pdf_for_selected(const QString& doc_type) {
    const RowSnapshot snapshot = _get_selected_single_record();
    if (snapshot.empty()) {
        Prompts::get().warning(this, QStringLiteral("Brak wyboru"),
                               QStringLiteral("Zaznacz jeden rekord w tabeli."));
        return;
    }
    const RecordMap record = RecordMap::from_snapshot(snapshot);

    // A new file, created exclusively and readable by its owner only, that
    // stays after the command for the viewer.
    const QString temp_dir = QDir::tempPath();
    QTemporaryFile file(temp_dir + QStringLiteral("/metrykant_XXXXXX") + document_kind(doc_type).suffix);
    file.setAutoRemove(false);
    // Qt gives an empty path for a temporary folder that does not exist.
    if (temp_dir.isEmpty() || !QFileInfo(temp_dir).isDir() || !file.open()) {
        Prompts::get().critical(
            this, QStringLiteral("Błąd PDF"),
            QStringLiteral("Nie udało się utworzyć pliku tymczasowego w katalogu %1:\n%2")
                .arg(QDir::toNativeSeparators(temp_dir), file.errorString()));
        return;
    }
    const QString path = file.fileName();
    file.close();

    QString failure;
    try {
        _create_pdf(path, doc_type, record);
    } catch (const DbError& e) {
        // A server's fault is told as every other command tells it
        // ("Nie można połączyć się z serwerem rejestru …").
        failure = short_db_error(e);
    } catch (const DocumentError& e) {
        failure = e.description();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isNull()) {
        // An empty or partial document is of no use to anybody.
        QFile::remove(path);
        Prompts::get().critical(this, QStringLiteral("Błąd PDF"),
                                QStringLiteral("Nie udało się wygenerować pliku:\n") + failure);
        return;
    }
    Prompts::get().open_url(QUrl::fromLocalFile(path));
}

void App::_create_pdf(const QString& path, const QString& doc_type, const RecordMap& record) {
    DocumentDrawer(db_path, pdf_font())._create_pdf(path, doc_type, record);
}

void App::_register_pl_fonts_once() {
    const TextFontChoice& choice = register_text_font_once();
    pdf_font_name_ = choice.name;
    if (choice.no_font_file)
        Prompts::get().warning(this, QStringLiteral("Brak fontu PL"), missing_font_warning_text());
}

QString App::pdf_font() const { return pdf_font_name_.value_or(QStringLiteral("Helvetica")); }

}  // namespace mk
