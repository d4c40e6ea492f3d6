// Which body each kind of document has, and the two sacrament certificates'
// key-value blocks. The drawings themselves sit beside their kinds:
// kv_block.cpp, marriage_body.cpp, attestation_body.cpp.
#include "core/documents/document_pdf.h"

#include "core/documents/document_kinds.h"

namespace mk {

namespace {

// Builds the pairs in list order, which is the order _draw_kv_block prints them. Labels hold
// Polish letters in UTF-8, hence fromUtf8. A key without a value still yields a pair, so its label
// is printed with an empty value instead of the line vanishing.
std::vector<KvPair> pairs_of(const RecordMap& record,
                             std::initializer_list<std::pair<const char*, const char*>> list) {
    std::vector<KvPair> pairs;
    for (const auto& [label, key] : list) pairs.push_back({QString::fromUtf8(label), record.value(key)});
    return pairs;
}

std::vector<KvPair> basic_pairs(const RecordMap& r) {
    return pairs_of(r, {{"Nazwisko", "nazwisko"},
                        {"Imiona", "imiona"},
                        {"Data urodzenia", "data_urodzenia"},
                        {"Miejsce urodzenia", "miejsce_urodzenia"},
                        {"Imię ojca", "imie_ojca"},
                        {"Imię matki", "imie_matki"}});
}

}  // namespace

// Lays out the body between title and signature places and leaves the font size changed, so
// _create_pdf sets its own size again afterwards. An exception from here leaves no file, because
// the PdfPage is created only after the body has been laid out.
void DocumentDrawer::_draw_body(PageContent& page, const QString& doc_type, const RecordMap& record,
                               const QString& parish_name, const QString& parish_address) {
    // 20 mm below the title baseline, which is at top_line - 45 mm. The attestation kinds don't
    // use it.
    const double cursor = top_line - mm(65);
    // The body lies between the title and the signature places.
    page.set_font(16);
    // Descent and ascent follow the current font, so each set_font must come before its
    // measurement: 16 pt as for the title, 11 pt as for the signature line.
    const double title_bottom = title_baseline - page.descent();
    page.set_font(11);
    const double closing_top = closing_baseline + page.ascent();

    // Taken before any body text, so the overflow check at the end covers the body alone and can't
    // blame a letterhead field.
    const size_t start = page.mark();
    const DocumentBody body = document_kind(doc_type).body;
    switch (body) {
    case DocumentBody::BaptismBlocks:
    case DocumentBody::ConfirmationBlocks: {
        // With six unwrapped pairs this is cursor - 6.7 steps: 0.7 after the heading, then one per
        // pair. The second heading goes one step lower, at 7.7. Wrapped values push both down.
        const double next =
            _draw_kv_block(page, QStringLiteral("Dane podstawowe"), basic_pairs(record), left_margin,
                           cursor, line_step);
        if (body == DocumentBody::BaptismBlocks)
            _draw_kv_block(page, QStringLiteral("Informacje o chrzcie"),
                           pairs_of(record, {{"Data chrztu", "data_chrztu"},
                                             {"Miejsce chrztu", "miejsce_chrztu"},
                                             {"Rok i numer księgi chrztów", "ksiega_chrztow"}}),
                           left_margin, next - line_step, line_step);
        else
            _draw_kv_block(page, QStringLiteral("Informacje o bierzmowaniu"),
                           pairs_of(record, {{"Data bierzmowania", "data_bierzmowania"},
                                             {"Miejsce bierzmowania", "miejsce_bierzmowania"},
                                             {"Imiona do bierzmowania", "imie_przyjete"},
                                             {"Imię i nazwisko świadka", "swiadek_bierzmowania"}}),
                           left_margin, next - line_step, line_step);
        break;
    }
    case DocumentBody::Marriage: {
        const QStringList second = look_up_spouse(db_path_, record.value("id_malzonka"));
        // Here cursor is the table's top edge, not a text baseline as for the blocks.
        const double next = _draw_marriage_table(page, left_margin, cursor, line_step,
                                                 spouse_values_of(record), second);
        _draw_kv_block(page, QStringLiteral("Informacje o ślubie"),
                       pairs_of(record, {{"Data ślubu", "data_slubu"},
                                         {"Miejsce ślubu", "miejsce_slubu"},
                                         {"Duchowny asystujący", "duchowny_asystujacy"},
                                         {"Świadek 1", "swiadek_slubu_1"},
                                         {"Świadek 2", "swiadek_slubu_2"}}),
                       left_margin, next - line_step, line_step);
        break;
    }
    case DocumentBody::Godparent:
    case DocumentBody::BaptismPermission:
    case DocumentBody::MarriagePermission:
        // Takes both limits because this paragraph is centred and shrinks to fit, where the blocks
        // only grow downwards.
        _draw_attestation(page, body, parish_name, parish_address, record, title_bottom, closing_top);
        break;
    case DocumentBody::None:
        break;
    }
    // Blocks and table grow downwards; what reaches the signature places
    // names the field that grew most.
    if (page.lowest_text(start) < closing_top) throw ContentOverflowError(page.most_grown(start));
}

}  // namespace mk
