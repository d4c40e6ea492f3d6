#pragma once

#include <QString>

#include <vector>

namespace mk {

enum class DocumentBody { BaptismBlocks, ConfirmationBlocks, Marriage, Godparent,
                          BaptismPermission, MarriagePermission, None };

// One kind of certificate: the key the menu passes, its menu label, the
// temporary file's suffix, the page title and which body is drawn.
struct DocumentKind {
    QString key;
    QString menu_label;
    QString suffix;
    QString title;
    DocumentBody body;
};

// The six kinds in menu order.
const std::vector<DocumentKind>& document_kinds();

// The kind for a key; any other key gives the fallback ("DOKUMENT", no body).
const DocumentKind& document_kind(const QString& key);

}  // namespace mk
