/*
 * Splits worksheet XML into start, end and text tokens in one forward pass over the bytes. next()
 * moves p_ towards end_ and leaves the result in name, attributes and text, which the caller must
 * use before asking for the next token. Names and plain texts are views into the input; a copy is
 * made only where references must be resolved or for CDATA. Nesting is tracked as a bare count of
 * open elements, and malformed input ends in broken(), which throws with the byte position.
 */
#include "exchange/xlsx_scanner.h"

#include "exchange/exchange_file.h"

#include <algorithm>
#include <cstring>

namespace mk::xlsx {

// These helpers are inline on purpose: called on every tag with constant
// strings, they fold to a few compares; out of line each costs a call, a
// strlen and a memcmp (half as many instructions again for the whole read).
inline bool SheetScanner::starts_with(const char* s) const {
    // The length is compared first, so memcmp() does not read beyond end_.
    const size_t n = std::strlen(s);
    return size_t(end_ - p_) >= n && std::memcmp(p_, s, n) == 0;
}

inline const char* SheetScanner::find(const char* from, const char* s) const {
    const size_t n = std::strlen(s);
    // memchr() jumps to the next candidate for the first byte, and only there is the whole string
    // compared. Running out of input is an error, so callers get a valid pointer or an exception.
    for (const char* q = from; q + n <= end_; ++q) {
        q = static_cast<const char*>(std::memchr(q, s[0], size_t(end_ - q)));
        if (!q || q + n > end_) break;
        if (std::memcmp(q, s, n) == 0) return q;
    }
    broken();
}

inline void SheetScanner::skip_past(const char* s) { p_ = find(p_ + 2, s) + std::strlen(s); }

inline void SheetScanner::read_name(const char* from, const char* to) {
    // An empty name is malformed. A namespace prefix is dropped, so "x:row" and "row" look the
    // same to the caller.
    if (from == to) broken();
    const char* colon = static_cast<const char*>(std::memchr(from, ':', size_t(to - from)));
    if (colon) from = colon + 1;
    name = QByteArray::fromRawData(from, to - from);
}

// The text between from and to with references resolved; a view into
// the part's bytes when it holds none.
inline void SheetScanner::decode(const char* from, const char* to, QByteArray& out) {
    if (!std::memchr(from, '&', size_t(to - from))) {
        out = QByteArray::fromRawData(from, to - from);
        return;
    }
    // append_decoded() always writes to the member text, so its current content is set aside and
    // put back afterwards. This keeps text intact while an attribute is decoded, and also works
    // when out is text itself.
    QByteArray& saved = text;
    QByteArray scratch;
    std::swap(saved, scratch);
    append_decoded(from, to);
    std::swap(saved, scratch);
    out = scratch;
}

void SheetScanner::append_decoded(const char* from, const char* to) {
    while (from < to) {
        const char* amp = static_cast<const char*>(std::memchr(from, '&', size_t(to - from)));
        if (!amp) {
            text.append(from, to - from);
            return;
        }
        text.append(from, amp - from);
        const char* semi = static_cast<const char*>(std::memchr(amp, ';', size_t(to - amp)));
        // The longest code points, such as "#x10FFFF", put the semicolon 9 bytes after the
        // ampersand; the bound of 12 leaves a little room for leading zeros and rejects a stray
        // ampersand.
        if (!semi || semi - amp > 12) broken();
        const QByteArray ref(amp + 1, semi - amp - 1);
        if (ref == "lt") text += '<';
        else if (ref == "gt") text += '>';
        else if (ref == "amp") text += '&';
        else if (ref == "quot") text += '"';
        else if (ref == "apos") text += '\'';
        else if (ref.startsWith('#')) {
            bool ok = false;
            // Hexadecimal with "#x", otherwise decimal: "#x142" and "#322" both give "ł".
            const uint code = ref.startsWith("#x") ? ref.mid(2).toUInt(&ok, 16) : ref.mid(1).toUInt(&ok, 10);
            // Zero, values beyond Unicode and lone surrogates are not characters XML allows.
            if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) broken();
            const char32_t c32 = char32_t(code);
            text += QString::fromUcs4(&c32, 1).toUtf8();
        } else {
            broken();  // no other entity can be declared without a DTD
        }
        // Continues behind the semicolon, so an ampersand just produced is not taken for the start
        // of another reference.
        from = semi + 1;
    }
}

SheetScanner::Token SheetScanner::next() {
    // The second half of a self-closing tag. name is still that of the tag, so the caller can test
    // it as with an ordinary end tag.
    if (pending_end_) {
        pending_end_ = false;
        self_closing = false;
        return Token::end;
    }
    self_closing = false;
    // A loop, not a call per skipped construct: a file of nothing but
    // comments would otherwise run out of stack.
    for (;;) {
        if (p_ >= end_) {
            if (depth_ != 0) broken();  // elements left open
            return Token::done;
        }
        if (starts_with("<?")) skip_past("?>");
        else if (starts_with("<!--")) skip_past("-->");
        else break;
    }
    // White space between tags comes out as text tokens too; telling it from content is left to
    // the caller.
    if (*p_ != '<') {
        const char* lt = static_cast<const char*>(std::memchr(p_, '<', size_t(end_ - p_)));
        const char* stop = lt ? lt : end_;
        decode(p_, stop, text);
        p_ = stop;
        return Token::text;
    }
    if (starts_with("<![CDATA[")) {
        // Skips the 9 bytes of the opening marker. The content is taken literally, with no
        // references resolved.
        const char* from = p_ + 9;
        const char* close = find(from, "]]>");
        text = QByteArray(from, close - from);
        p_ = close + 3;
        return Token::text;
    }
    // CDATA and comments are handled above, so any other declaration is refused here.
    if (starts_with("<!"))
        throw ReadError(QStringLiteral("Część „%1” skoroszytu zawiera deklarację DTD, której program nie przyjmuje.").arg(part_));
    const bool closing = p_ + 1 < end_ && p_[1] == '/';
    p_ += closing ? 2 : 1;
    const char* name_start = p_;
    while (p_ < end_ && !is_space(*p_) && *p_ != '>' && *p_ != '/') ++p_;
    read_name(name_start, p_);
    attributes.clear();
    for (;;) {
        while (p_ < end_ && is_space(*p_)) ++p_;
        if (p_ >= end_) broken();
        if (*p_ == '>') {
            ++p_;
            break;
        }
        if (*p_ == '/' && p_ + 1 < end_ && p_[1] == '>') {
            p_ += 2;
            if (closing) broken();
            self_closing = true;
            pending_end_ = true;
            break;
        }
        if (closing) broken();
        const char* an = p_;
        while (p_ < end_ && *p_ != '=' && !is_space(*p_) && *p_ != '>' && *p_ != '/') ++p_;
        const char* an_end = p_;
        while (p_ < end_ && is_space(*p_)) ++p_;
        // Also catches a slash in the middle of a tag: the name loop stops on it at once and no
        // equals sign follows.
        if (p_ >= end_ || *p_ != '=') broken();
        ++p_;
        while (p_ < end_ && is_space(*p_)) ++p_;
        if (p_ >= end_ || (*p_ != '"' && *p_ != '\'')) broken();
        const char quote = *p_++;
        const char* v = p_;
        // The value runs to the same kind of quote that opened it, so it may contain the other
        // kind or a ">".
        const char* close = static_cast<const char*>(std::memchr(p_, quote, size_t(end_ - p_)));
        if (!close) broken();
        p_ = close + 1;
        // Only unprefixed attributes matter here (r, t, s).
        if (std::memchr(an, ':', size_t(an_end - an))) continue;
        QByteArray value;
        decode(v, close, value);
        attributes.push_back({QByteArray::fromRawData(an, an_end - an), value});
    }
    if (closing) {
        if (--depth_ < 0) broken();
        return Token::end;
    }
    // A self-closing tag leaves the depth alone, because its end token comes from pending_end_ and
    // is not subtracted.
    if (!self_closing) ++depth_;
    return Token::start;
}

void SheetScanner::broken() const {
    // The offset counts in the bytes given to the scanner; for a part converted from UTF-16 that
    // is the converted text.
    const qsizetype offset = qsizetype(std::min(p_, end_) - data_.constData());
    throw ReadError(QStringLiteral("Część „%1” skoroszytu jest uszkodzona (błędny XML w pobliżu bajtu %2).")
                        .arg(part_)
                        .arg(offset));
}

}  // namespace mk::xlsx
