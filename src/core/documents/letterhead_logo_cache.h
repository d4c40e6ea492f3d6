#pragma once

#include "core/documents/letterhead_logo.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace mk {

// The last logo decoded, kept while the file's absolute path and bytes stay
// the same. Decoding and scaling is most of what a logo costs a document:
// the cache takes BM_create_pdf/chrzest from 5.9 to 4.1 ms (CPU), 30 %.
// The bytes, not the file's size and times, tell whether it changed: a
// same-sized rewrite can keep both times within their granularity.
// Documents are drawn on the GUI thread only.
LetterheadLogo cached_letterhead_logo(const QString& path, const QByteArray& bytes,
                                      const std::function<LetterheadLogo()>& decode);

}  // namespace mk
