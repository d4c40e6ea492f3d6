#pragma once

#include "core/exchange/xlsx_same_bytes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <string>

#include <utility>
#include <vector>

namespace mk::xlsx {

// Supplies a part's bytes piece by piece: copies up to `max` bytes to `to`
// and returns how many, 0 at the end of the part. Throws ReadError.
using ByteSource = std::function<qint64(char* to, qint64 max)>;

// UTF-16 parts are rare; the scanner reads UTF-8, so such a part is
// converted on the way, chunk by chunk.
ByteSource utf8_of(ByteSource source, const QString& part);

// The worksheet is by far the largest part (tens of megabytes for a large
// register) and a general XML parser spends seconds on it, so it is read by
// this small scanner of the few constructs a worksheet uses: tags with
// attributes, text with the predefined and numeric character references,
// CDATA, comments and processing instructions. DTDs are refused. Like an XML
// parser it turns CR LF and a lone CR into LF, refuses bytes that are not
// UTF-8 and end tags that do not close the open element. Malformed XML
// throws ReadError naming `part`.
class SheetScanner {
public:
    // Over a whole part in memory; `data` must outlive the scanner.
    SheetScanner(const QByteArray& data, QString part);
    // Over a part read from `source` in chunks, so that only a chunk and the
    // token being read are held at once.
    SheetScanner(ByteSource source, QString part, qint64 chunk_bytes = 256 * 1024);

    enum class Token { start, end, text, done };

    // Next token; a self-closing tag gives `start` with self_closing set and
    // then `end`. The name, text and attributes are views: into the chunk
    // being read where the bytes are there as they are, which stay valid
    // until the chunk moves (see before_refill); otherwise (references,
    // line ends, CDATA with a CR) into the scanner's own copy, valid only
    // until the next call.
    Token next();

    bool name_is(QByteArrayView local) const { return same_bytes(name, local); }
    QByteArrayView attribute(QByteArrayView key) const {
        for (const auto& [k, v] : attributes)
            if (same_bytes(k, key)) return v;
        return QByteArrayView();
    }
    // Whether `view` lies in the chunk, and so lives until the next refill.
    bool in_chunk(QByteArrayView view) const {
        return view.data() >= chunk_begin() && view.data() + view.size() <= end_;
    }

    QByteArrayView name;  // local name of the current tag
    QByteArrayView text;  // decoded text of a text token
    std::vector<std::pair<QByteArrayView, QByteArrayView>> attributes;  // unprefixed ones, decoded
    bool self_closing = false;

    // Called before a refill moves or overwrites the chunk's bytes: the
    // last moment to copy what views of earlier tokens point at. Once per
    // chunk, so a reader keeps views across tokens and copies only what
    // spans a chunk's end.
    std::function<void()> before_refill;

private:
    struct NeedMore {};

    static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    Token scan();
    bool starts_with(const char* s) const;
    const char* find(const char* from, const char* s) const;
    void skip_past(const char* s);
    const char* chunk_begin() const { return buffer_.constData(); }
    void read_name(const char* from, const char* to, const char* colon);
    void append_decoded(const char* from, const char* to, std::string& out);
    static void append_text(const char* from, const char* to, std::string& out);
    void open_element();
    void close_element();
    [[noreturn]] void out_of_data() const;
    void refill();
    void check_utf8(const char* to);
    [[noreturn]] void broken() const;

    ByteSource source_;
    QString part_;
    qint64 chunk_bytes_ = 0;
    QByteArray buffer_;        // the chunk being read, followed by a NUL
    const char* p_;
    const char* end_;
    const char* token_start_;  // what a refill keeps
    const char* checked_;      // checked as UTF-8 up to here
    qint64 dropped_ = 0;       // bytes of the part before the buffer
    bool at_end_ = true;
    bool pending_end_ = false;
    QByteArrayView qualified_;  // the current tag's name with its prefix
    std::string open_names_;    // the open elements' names, back to back
    std::vector<qsizetype> open_sizes_;
    std::string decoded_text_;                   // text that needed decoding
    std::vector<std::string> decoded_values_;  // the same, for each attribute
};

}  // namespace mk::xlsx
