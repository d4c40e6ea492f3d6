/*
 * Holds the fixed table of certificate kinds and finds an entry by its key. The entry found
 * decides both the title that _create_pdf prints and, through its body value, the branch
 * _draw_body takes. Table and fallback are function statics, built on first use and never changed,
 * so returned references stay valid after the call.
 */
#include "core/documents/document_kinds.h"

namespace mk {

const std::vector<DocumentKind>& document_kinds() {
    static const std::vector<DocumentKind> kinds = {
        {QStringLiteral("chrzest"), QStringLiteral("Odpis aktu chrztu"),
         QStringLiteral("_chrzest.pdf"), QStringLiteral("ODPIS AKTU CHRZTU"),
         DocumentBody::BaptismBlocks},
        {QStringLiteral("bierzmowanie"), QStringLiteral("Zaświadczenie o bierzmowaniu"),
         QStringLiteral("_bierzmowanie.pdf"), QStringLiteral("ZAŚWIADCZENIE O BIERZMOWANIU"),
         DocumentBody::ConfirmationBlocks},
        {QStringLiteral("slub"), QStringLiteral("Świadectwo ślubu kościelnego"),
         QStringLiteral("_slub.pdf"), QStringLiteral("ŚWIADECTWO ŚLUBU KOŚCIELNEGO"),
         DocumentBody::Marriage},
        {QStringLiteral("swiadectwo"), QStringLiteral("Świadectwo rodzica chrzestnego"),
         QStringLiteral("_swiadectwo.pdf"), QStringLiteral("ZAŚWIADCZENIE RODZICA CHRZESTNEGO"),
         DocumentBody::Godparent},
        {QStringLiteral("zezwolenie-chrzest"), QStringLiteral("Zezwolenie na chrzest poza parafią"),
         QStringLiteral("_zezwolenie-chrzest.pdf"),
         QStringLiteral("ZEZWOLENIE NA CHRZEST POZA PARAFIĄ"), DocumentBody::BaptismPermission},
        {QStringLiteral("zezwolenie-slub"), QStringLiteral("Zezwolenie na ślub poza parafią"),
         QStringLiteral("_zezwolenie-slub.pdf"), QStringLiteral("ZEZWOLENIE NA ŚLUB POZA PARAFIĄ"),
         DocumentBody::MarriagePermission},
    };
    return kinds;
}

// Keys are compared exactly, case included: "slub" finds the marriage certificate, "Slub" gets the
// fallback.
const DocumentKind& document_kind(const QString& key) {
    // Kept out of document_kinds(), so code listing the kinds never meets it. Its page still gets
    // letterhead, signature places and footer, only without a body.
    static const DocumentKind fallback = {QString(), QString(), QStringLiteral("_dokument.pdf"),
                                          QStringLiteral("DOKUMENT"), DocumentBody::None};
    for (const DocumentKind& kind : document_kinds())
        if (kind.key == key) return kind;
    return fallback;
}

}  // namespace mk
