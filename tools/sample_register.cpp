/*
 * Fills a register with invented people whose dates and names fit together: baptism, confirmation
 * and wedding are all reckoned from the birth date. A single random generator feeds every choice,
 * so adding, removing or moving one draw changes all the entries after it. One prepared INSERT is
 * reused for each entry, and its values are bound by position in the column order of
 * insert_record_sql(). Both the filled and the empty form of a section must therefore bind the
 * same number of values.
 */
#include "sample_register.h"

#include "core/store/database.h"
#include "core/store/schema.h"
#include "core/records/record_columns.h"

#include <QDate>
#include <QStringList>

#include <random>

namespace mk {

namespace {

// The lists feed pick(), which needs at least one element in each. Entries may be added, but that
// changes what a given seed produces.
const QStringList male_names = {"Jan", "Piotr", "Krzysztof", "Andrzej", "Tomasz", "Paweł",
                                "Michał", "Marcin", "Jakub", "Józef", "Stanisław", "Łukasz",
                                "Wojciech", "Mateusz", "Grzegorz", "Adam", "Kazimierz", "Zbigniew"};
const QStringList female_names = {"Anna", "Maria", "Katarzyna", "Małgorzata", "Agnieszka",
                                  "Barbara", "Ewa", "Elżbieta", "Zofia", "Joanna", "Magdalena",
                                  "Jadwiga", "Aleksandra", "Halina", "Beata", "Łucja", "Teresa"};
// Surname stems with their male and female forms.
const QList<QPair<QString, QString>> surnames = {
    {"Kowalski", "Kowalska"}, {"Nowak", "Nowak"}, {"Wiśniewski", "Wiśniewska"},
    {"Wójcik", "Wójcik"}, {"Kowalczyk", "Kowalczyk"}, {"Kamiński", "Kamińska"},
    {"Lewandowski", "Lewandowska"}, {"Zieliński", "Zielińska"}, {"Szymański", "Szymańska"},
    {"Woźniak", "Woźniak"}, {"Dąbrowski", "Dąbrowska"}, {"Kozłowski", "Kozłowska"},
    {"Jankowski", "Jankowska"}, {"Mazur", "Mazur"}, {"Krawczyk", "Krawczyk"},
    {"Piotrowski", "Piotrowska"}, {"Grabowski", "Grabowska"}, {"Pawłowski", "Pawłowska"},
    {"Michalski", "Michalska"}, {"Król", "Król"}, {"Wieczorek", "Wieczorek"},
    {"Jabłoński", "Jabłońska"}, {"Wróbel", "Wróbel"}, {"Nowakowski", "Nowakowska"},
    {"Majewski", "Majewska"}, {"Olszewski", "Olszewska"}, {"Stępień", "Stępień"},
    {"Malinowski", "Malinowska"}, {"Jaworski", "Jaworska"}, {"Adamczyk", "Adamczyk"},
    {"Dudek", "Dudek"}, {"Nowicki", "Nowicka"}, {"Pawlak", "Pawlak"}, {"Górski", "Górska"},
    {"Witkowski", "Witkowska"}, {"Walczak", "Walczak"}, {"Sikora", "Sikora"},
    {"Baran", "Baran"}, {"Rutkowski", "Rutkowska"}, {"Michalak", "Michalak"},
    {"Szewczyk", "Szewczyk"}, {"Ostrowski", "Ostrowska"}, {"Tomaszewski", "Tomaszewska"},
    {"Pietrzak", "Pietrzak"}, {"Marciniak", "Marciniak"}, {"Wróblewski", "Wróblewska"},
    {"Zalewski", "Zalewska"}, {"Jakubowski", "Jakubowska"}, {"Jasiński", "Jasińska"},
    {"Zawadzki", "Zawadzka"}, {"Sadowski", "Sadowska"}, {"Bąk", "Bąk"}, {"Chmielewski", "Chmielewska"},
    {"Włodarczyk", "Włodarczyk"}, {"Borkowski", "Borkowska"}, {"Czarnecki", "Czarnecka"},
    {"Sawicki", "Sawicka"}, {"Sokołowski", "Sokołowska"}, {"Urbański", "Urbańska"},
    {"Kubiak", "Kubiak"}, {"Maciejewski", "Maciejewska"}, {"Szczepański", "Szczepańska"},
    {"Kucharski", "Kucharska"}, {"Wilk", "Wilk"}, {"Kalinowski", "Kalinowska"},
    {"Lis", "Lis"}, {"Mazurek", "Mazurek"}, {"Wysocki", "Wysocka"}, {"Adamski", "Adamska"},
    {"Kaźmierczak", "Kaźmierczak"}, {"Wasilewski", "Wasilewska"}, {"Sobczak", "Sobczak"},
    {"Czerwiński", "Czerwińska"}, {"Andrzejewski", "Andrzejewska"}, {"Cieślak", "Cieślak"},
    {"Głowacki", "Głowacka"}, {"Zakrzewski", "Zakrzewska"}, {"Kołodziej", "Kołodziej"},
    {"Sikorski", "Sikorska"}, {"Krajewski", "Krajewska"}, {"Gajewski", "Gajewska"},
    {"Szymczak", "Szymczak"}, {"Szulc", "Szulc"}, {"Baranowski", "Baranowska"},
    {"Laskowski", "Laskowska"}, {"Brzeziński", "Brzezińska"}, {"Makowski", "Makowska"},
    {"Ziółkowski", "Ziółkowska"}, {"Przybylski", "Przybylska"}, {"Łęcki", "Łęcka"}};
const QStringList places = {"Kraków", "Warszawa", "Poznań", "Wrocław", "Gdańsk", "Łódź",
                            "Lublin", "Białystok", "Rzeszów", "Kielce", "Tarnów", "Nowy Sącz",
                            "Zakopane", "Wadowice", "Częstochowa", "Radom", "Płock", "Sandomierz",
                            "Gniezno", "Łowicz", "Żywiec", "Bochnia", "Myślenice", "Oświęcim"};
const QStringList streets = {"ul. Kościelna", "ul. Mickiewicza", "ul. Słowackiego",
                             "ul. Jana Pawła II", "ul. Polna", "ul. Leśna", "ul. Ogrodowa",
                             "ul. Szkolna", "ul. Kwiatowa", "ul. Lipowa", "ul. Źródlana",
                             "ul. Żeromskiego", "os. Słoneczne", "ul. Świętokrzyska"};
const QStringList ministers = {"ks. bp Jan Szkodoń", "ks. bp Damian Muskus",
                               "ks. abp Marek Jędraszewski", "ks. bp Janusz Mastalski",
                               "ks. bp Robert Chrząszcz"};
const QStringList clergy = {"ks. Andrzej Nowicki", "ks. Stanisław Wójcik", "ks. Piotr Zając",
                            "ks. proboszcz Józef Mróz", "ks. wikariusz Tomasz Bielecki",
                            "o. Mateusz Kłos"};
// Names of both sexes are mixed, and one is drawn without regard to the sex of the entry.
const QStringList confirmation_names = {"Jan", "Paweł", "Franciszek", "Maksymilian", "Józef",
                                        "Teresa", "Faustyna", "Jadwiga", "Maria", "Klara",
                                        "Stanisław", "Krzysztof", "Katarzyna", "Łucja"};

}  // namespace

void generate_sample_register(const QString& db_path, int count, unsigned seed) {
    // The tables must exist before the query for the highest ID and the INSERT are prepared.
    initialize_database(db_path);
    // The standard fixes the numbers of mt19937 but not how uniform_int_distribution uses them, so
    // a seed repeats its register only with the same standard library.
    std::mt19937 rng(seed);
    // Returns a reference into the list, so the list must outlive its use. An empty list would
    // give the invalid range 0 to -1.
    auto pick = [&](const auto& list) -> const auto& {
        return list[int(std::uniform_int_distribution<int>(0, int(list.size()) - 1)(rng))];
    };
    // Draws 0 to 99, so chance(30) is true for the 30 values 0 to 29.
    auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(rng) < percent; };
    // Both bounds are included.
    auto add_days = [&](QDate d, int lo, int hi) {
        return d.addDays(std::uniform_int_distribution<int>(lo, hi)(rng));
    };

    Database db(db_path);
    // One transaction covers all the inserts, which spares SQLite a disk sync for each entry.
    db.begin();
    // The ID the first new entry is expected to get: 1 in an empty table, 41 if the highest is 40.
    // Spouse links are computed from it before the partner exists, so they rely on the new IDs
    // being consecutive.
    qint64 first_id = 1;
    {
        auto q = db.prepare("SELECT COALESCE(MAX(id), 0) + 1 FROM rekordy");
        if (q.step()) first_id = q.int64(0);
    }
    auto insert = db.prepare(insert_record_sql().constData());
    const QString faith = QStringLiteral("rzymskokatolickie");
    const QDate base(1940, 1, 1);
    for (int i = 0; i < count; ++i) {
        const bool male = chance(50);
        // One pair is drawn and the sex selects its form, as in Kowalski and Kowalska.
        const auto& sn = pick(surnames);
        const QString surname = male ? sn.first : sn.second;
        QString given = male ? pick(male_names) : pick(female_names);
        // The second name comes from the same list and may repeat the first.
        if (chance(30)) given += QLatin1Char(' ') + (male ? pick(male_names) : pick(female_names));
        // 365 * 70 is 25550 days, so births run from 1 January 1940 to 14 December 2009.
        const QDate born = add_days(base, 0, 365 * 70);
        const QDate baptised = add_days(born, 7, 120);
        const QString place = pick(places);
        const auto& mother_sn = pick(surnames);
        // SQLite numbers parameters from 1. Each pass binds all 26, so no value of the previous
        // entry is left behind; the reset makes the statement ready to run again.
        int k = 1;
        insert.reset();
        insert.bind(k++, surname);
        insert.bind(k++, given);
        if (chance(3)) insert.bind(k++, DbValue());  // an unknown birth date
        else insert.bind(k++, born.toString(QStringLiteral("yyyy-MM-dd")));
        insert.bind(k++, place);
        insert.bind(k++, faith);
        // rng() % 120 gives 0 to 119, hence house numbers 1 to 120.
        insert.bind(k++, QStringLiteral("%1 %2, %3").arg(pick(streets)).arg(1 + int(rng() % 120)).arg(place));
        insert.bind(k++, pick(male_names));
        insert.bind(k++, faith);
        insert.bind(k++, pick(female_names));
        insert.bind(k++, mother_sn.second);
        insert.bind(k++, faith);
        insert.bind(k++, baptised.toString(QStringLiteral("yyyy-MM-dd")));
        // The list of patrons is a temporary, and the reference from pick() into it is valid only
        // until this statement ends; keeping it in a variable would leave it dangling.
        insert.bind(k++, QStringLiteral("Parafia pw. św. %1, %2")
                             .arg(pick(QStringList{"Jana Chrzciciela", "Floriana", "Wojciecha",
                                                   "Anny", "Józefa", "Mikołaja"}))
                             .arg(place));
        insert.bind(k++, QStringLiteral("%1/%2").arg(baptised.year()).arg(1 + int(rng() % 300)));
        // Only those who turned 16 before 2024 qualify. For younger people chance() is not called
        // at all, so the number of draws differs between entries.
        const bool confirmed = born.addYears(16) < QDate(2024, 1, 1) && chance(80);
        if (confirmed) {
            // From the 15th birthday to 700 days later, which is just under the age of 17.
            const QDate conf = add_days(born.addYears(15), 0, 700);
            insert.bind(k++, conf.toString(QStringLiteral("yyyy-MM-dd")));
            insert.bind(k++, place);
            insert.bind(k++, pick(confirmation_names));
            // Both markers are filled in one call, so text put in for %1 is never searched for %2.
            insert.bind(k++, QStringLiteral("%1 %2").arg(pick(male ? male_names : female_names), pick(surnames).first));
            insert.bind(k++, pick(ministers));
            insert.bind(k++, QStringLiteral("%1/%2").arg(conf.year()).arg(1 + int(rng() % 200)));
        } else {
            // Missing dates come both as NULL and as empty text.
            insert.bind(k++, chance(50) ? DbValue() : DbValue(QString()));
            // With the date above, these five fill parameters 15 to 20, as the other branch does.
            // One too few would shift the wedding values into the confirmation columns.
            for (int j = 0; j < 5; ++j) insert.bind(k++, QString());
        }
        // The same pattern with a limit of 22 years; the wedding falls within 3650 days of the
        // 20th birthday.
        const bool married = born.addYears(22) < QDate(2024, 1, 1) && chance(55);
        if (married) {
            const QDate wed = add_days(born.addYears(20), 0, 365 * 10);
            insert.bind(k++, wed.toString(QStringLiteral("yyyy-MM-dd")));
            insert.bind(k++, place);
            insert.bind(k++, QStringLiteral("%1 %2").arg(pick(male_names), pick(surnames).first));
            insert.bind(k++, QStringLiteral("%1 %2").arg(pick(female_names), pick(surnames).second));
            insert.bind(k++, pick(clergy));
            // Spouses are paired with a neighbouring entry.
            const qint64 self = first_id + i;
            const qint64 spouse = (i % 2 == 0) ? self + 1 : self - 1;
            // The last entry of an odd count has no partner: for count 5 and first_id 1, entry 5
            // would point to 6, and 6 < 6 fails. Each entry draws for itself, so a link may exist
            // on one side only.
            if (spouse < first_id + count && chance(70)) insert.bind(k++, spouse);
            else insert.bind(k++, DbValue());
        } else {
            // Six values again, parameters 21 to 26, with NULL for the date and the spouse.
            insert.bind(k++, DbValue());
            for (int j = 0; j < 4; ++j) insert.bind(k++, QString());
            insert.bind(k++, DbValue());
        }
        insert.step();
    }
    db.commit();
}

}  // namespace mk
