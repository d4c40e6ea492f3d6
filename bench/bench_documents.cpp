// Drawing one certificate, letterhead with logo, once the text font is
// registered: every kind with entries of usual length, and with values long
// enough to be set smaller or wrapped.
#include "core/documents/document_pdf.h"
#include "core/documents/text_font.h"
#include "core/records/record_columns.h"
#include "sample_register.h"
#include "core/store/database.h"
#include "core/store/schema.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

using namespace mk;

namespace {

// The constructor's order matters: the short register gets its settings and logo first, then is
// copied, so the long register starts with the same phone, email and logo path. The files live in
// the temporary folder, which goes away with this object, so it has to outlast the benchmarks.
struct Fixture {
    QTemporaryDir dir;
    QString db;
    QString long_db;  // the same register under a long letterhead
    RecordMap record;
    RecordMap long_record;

    Fixture() {
        db = dir.filePath("baza.db");
        generate_sample_register(db, 1000, 7);
        write_setting(db, "parafia_name", "Parafia Rzymskokatolicka pw. św. Floriana");
        write_setting(db, "parafia_address", "ul. Warszawska 1, 31-155 Kraków");
        write_setting(db, "parafia_phone", "12 345 67 89");
        write_setting(db, "parafia_email", "biuro@florian.pl");
        // A typical small parish logo with transparency.
        QImage logo(300, 300, QImage::Format_ARGB32);
        // A new QImage holds uninitialised pixels; without this fill the corners outside the
        // circle would be garbage instead of transparent.
        logo.fill(Qt::transparent);
        QPainter p(&logo);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(150, 20, 30));
        p.drawEllipse(QRectF(5, 5, 290, 290));
        // Painting has to be finished before the image is saved.
        p.end();
        logo.save(dir.filePath("logo.png"));
        write_setting(db, "logo_path", dir.filePath("logo.png"));

        Database conn(db);
        Statement st = conn.prepare("SELECT * FROM rekordy ORDER BY id LIMIT 1");
        st.step();
        record.id = st.int64(0);
        // Column 0 went into record.id, so column c lands in fields[c - 1]; the lookups by column
        // name below subtract 1 for the same reason.
        for (int c = 1; c < record_column_count; ++c) record.fields << st.text(c);
        // The last field takes the following ID as text: a record with ID 1 gets "2".
        record.fields[record_field_count - 1] = QString::number(*record.id + 1);  // a spouse

        // Real-length Polish names, every printed field well past its place.
        long_db = dir.filePath("dluga.db");
        QFile::copy(db, long_db);
        write_setting(long_db, "parafia_name",
                      "Parafia Rzymskokatolicka pw. Najświętszego Serca Pana Jezusa i Niepokalanego "
                      "Serca Najświętszej Maryi Panny w Bielsku-Białej");
        write_setting(long_db, "parafia_address",
                      "ul. Księdza Kardynała Stefana Wyszyńskiego 123/125, 43-300 Bielsko-Biała – Złote Łany");
        long_record = record;
        const QString place = QStringLiteral(
            "Parafia pw. Najświętszego Serca Pana Jezusa w Bielsku-Białej – Złote Łany, "
            "dekanat Bielsko-Biała Śródmieście, diecezja bielsko-żywiecka");
        for (const char* column : {"miejsce_urodzenia", "miejsce_chrztu", "miejsce_bierzmowania",
                                   "miejsce_slubu", "adres"}) {
            long_record.fields[find_column(column) - 1] = place;
        }
        long_record.fields[find_column("nazwisko") - 1] =
            QStringLiteral("Grzegorzewska-Brzęczyszczykiewicz");
        long_record.fields[find_column("imiona") - 1] =
            QStringLiteral("Maria Magdalena Bernadetta Krystyna");
    }
};

// Set by main before the benchmarks run; the benchmark functions dereference it without a check.
Fixture* fixture = nullptr;

// The drawer is built before the loop, so the timing covers the drawing and writing of the PDF
// alone. Register and record are switched together by long_values, and the iterations reuse one
// output path.
void create_pdf(benchmark::State& state, const QString& kind, bool long_values) {
    const QString out = fixture->dir.filePath("out_" + kind + ".pdf");
    DocumentDrawer drawer(long_values ? fixture->long_db : fixture->db, register_text_font_once().name);
    const RecordMap& record = long_values ? fixture->long_record : fixture->record;
    for (auto _ : state) drawer._create_pdf(out, kind, record);
}

// The same page without the logo: what embedding the logo costs.
void create_pdf_without_logo(benchmark::State& state) {
    // The fixture never creates brak.png, so the setting names a logo that does not exist. The
    // real path is put back afterwards, since the library may call this function several times and
    // other benchmarks share the register.
    write_setting(fixture->db, "logo_path", fixture->dir.filePath("brak.png"));
    create_pdf(state, QStringLiteral("chrzest"), false);
    write_setting(fixture->db, "logo_path", fixture->dir.filePath("logo.png"));
}

}  // namespace

int main(int argc, char** argv) {
    // Qt reads this variable while the application object is constructed, so it must be set first;
    // no display is then needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Done here so that the first benchmark does not differ from the later ones.
    register_text_font_once();
    Fixture f;
    fixture = &f;
    // Two lengths times six kinds give twelve benchmarks, with names such as
    // BM_create_pdf/slub_long.
    for (const bool long_values : {false, true})
        for (const char* kind : {"chrzest", "bierzmowanie", "slub", "swiadectwo",
                                 "zezwolenie-chrzest", "zezwolenie-slub"})
            benchmark::RegisterBenchmark(
                (std::string("BM_create_pdf/") + kind + (long_values ? "_long" : "")).c_str(),
                [k = QString::fromLatin1(kind), long_values](benchmark::State& s) {
                    // The lambda runs after these loops have ended, hence its captures by value.
                    create_pdf(s, k, long_values);
                })
                ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_create_pdf/chrzest_without_logo", create_pdf_without_logo)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fixture = nullptr;
    return 0;
}
