#include "core/exchange/xlsx_scanner.h"

#include "core/exchange/exchange_file.h"
#include "core/exchange/xlsx_byte_classes.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <memory>

namespace mk::xlsx {

namespace {

// Deeper than any worksheet; bounds the stack of open names.
constexpr qsizetype max_depth = 1000;

}  // namespace

ByteSource utf8_of(ByteSource source, const QString& part) {
    struct State {
        bool started = false, utf16 = false;
        QStringDecoder decoder{QStringDecoder::Utf16};
        QByteArray pending;
        qsizetype taken = 0;
    };
    auto state = std::make_shared<State>();
    return [source = std::move(source), state, part](char* to, qint64 max) -> qint64 {
        State& s = *state;
        if (!s.started) {
            s.started = true;
            char head[64 * 1024];
            const qint64 got = source(head, sizeof head);
            s.pending = QByteArray(head, qsizetype(got));
            s.utf16 = s.pending.startsWith("\xFF\xFE") || s.pending.startsWith("\xFE\xFF");
            if (s.utf16) s.pending = QString(s.decoder(s.pending)).toUtf8();
        }
        while (s.taken >= s.pending.size()) {
            s.pending.clear();
            s.taken = 0;
            if (!s.utf16) return source(to, max);
            char raw[64 * 1024];
            const qint64 got = source(raw, sizeof raw);
            if (got == 0) {
                if (s.decoder.hasError())
                    throw ReadError(QStringLiteral("Część „%1” skoroszytu jest uszkodzona (błędny tekst UTF-16).").arg(part));
                return 0;
            }
            s.pending = QString(s.decoder(QByteArrayView(raw, qsizetype(got)))).toUtf8();
        }
        const qint64 n = std::min<qint64>(max, s.pending.size() - s.taken);
        std::memcpy(to, s.pending.constData() + s.taken, size_t(n));
        s.taken += qsizetype(n);
        return n;
    };
}

// Read as one chunk, so that there is one way through and the bytes end
// with the NUL the searches stop at.
SheetScanner::SheetScanner(const QByteArray& data, QString part)
    : SheetScanner(
          [&data, at = qsizetype(0)](char* to, qint64 max) mutable -> qint64 {
              const qint64 n = std::min<qint64>(max, data.size() - at);
              if (n > 0) std::memcpy(to, data.constData() + at, size_t(n));
              at += qsizetype(n);
              return n;
          },
          std::move(part), std::max<qint64>(data.size(), 1)) {}

SheetScanner::SheetScanner(ByteSource source, QString part, qint64 chunk_bytes)
    : source_(std::move(source)), part_(std::move(part)), chunk_bytes_(std::max<qint64>(chunk_bytes, 1)) {
    p_ = end_ = token_start_ = checked_ = buffer_.constData();
    at_end_ = false;
}

// These helpers are inline on purpose: called on every tag with constant
// strings, they fold to a few compares; out of line each costs a call, a
// strlen and a memcmp (half as many instructions again for the whole read).
inline bool SheetScanner::starts_with(const char* s) const {
    const size_t n = std::strlen(s);
    if (size_t(end_ - p_) < n) {
        // The rest of the buffer might begin it: ask for more.
        if (!at_end_ && std::memcmp(p_, s, size_t(end_ - p_)) == 0) out_of_data();
        return false;
    }
    return std::memcmp(p_, s, n) == 0;
}

inline const char* SheetScanner::find(const char* from, const char* s) const {
    const size_t n = std::strlen(s);
    for (const char* q = from; q + n <= end_; ++q) {
        q = static_cast<const char*>(std::memchr(q, s[0], size_t(end_ - q)));
        if (!q || q + n > end_) break;
        if (std::memcmp(q, s, n) == 0) return q;
    }
    out_of_data();
}

inline void SheetScanner::skip_past(const char* s) { p_ = find(p_ + 2, s) + std::strlen(s); }

// The name between from and to; `colon`, its first colon or null.
inline void SheetScanner::read_name(const char* from, const char* to, const char* colon) {
    if (from == to) broken();
    qualified_ = QByteArrayView(from, to - from);
    if (colon) from = colon + 1;
    name = QByteArrayView(from, to - from);
}

// Text as an XML parser gives it: CR LF and a lone CR become LF.
void SheetScanner::append_text(const char* from, const char* to, std::string& out) {
    while (from < to) {
        const char* cr = static_cast<const char*>(std::memchr(from, '\r', size_t(to - from)));
        if (!cr) {
            out.append(from, size_t(to - from));
            return;
        }
        out.append(from, size_t(cr - from));
        out += '\n';
        from = cr + 1;
        if (from < to && *from == '\n') ++from;
    }
}

void SheetScanner::append_decoded(const char* from, const char* to, std::string& out) {
    while (from < to) {
        const char* amp = static_cast<const char*>(std::memchr(from, '&', size_t(to - from)));
        if (!amp) {
            append_text(from, to, out);
            return;
        }
        append_text(from, amp, out);
        const char* semi = static_cast<const char*>(std::memchr(amp, ';', size_t(to - amp)));
        if (!semi || semi - amp > 12) broken();
        const QByteArray ref(amp + 1, semi - amp - 1);
        if (ref == "lt") out += '<';
        else if (ref == "gt") out += '>';
        else if (ref == "amp") out += '&';
        else if (ref == "quot") out += '"';
        else if (ref == "apos") out += '\'';
        else if (ref.startsWith('#')) {
            bool ok = false;
            const uint code = ref.startsWith("#x") ? ref.mid(2).toUInt(&ok, 16) : ref.mid(1).toUInt(&ok, 10);
            if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) broken();
            const char32_t c32 = char32_t(code);
            out += QString::fromUcs4(&c32, 1).toStdString();
        } else {
            broken();  // no other entity can be declared without a DTD
        }
        from = semi + 1;
    }
}

inline void SheetScanner::open_element() {
    if (qsizetype(open_sizes_.size()) >= max_depth) broken();
    open_names_.append(qualified_.data(), size_t(qualified_.size()));
    open_sizes_.push_back(qualified_.size());
}

// An end tag must close the element opened last, by the same name.
inline void SheetScanner::close_element() {
    if (open_sizes_.empty()) broken();
    const qsizetype n = open_sizes_.back();
    const size_t from = open_names_.size() - size_t(n);
    if (!same_bytes(QByteArrayView(open_names_.data() + from, n), qualified_)) broken();
    open_names_.resize(from);
    open_sizes_.pop_back();
}

SheetScanner::Token SheetScanner::next() {
    if (pending_end_) {
        pending_end_ = false;
        self_closing = false;
        return Token::end;
    }
    for (;;) {
        token_start_ = p_;
        try {
            return scan();
        } catch (const NeedMore&) {
            p_ = token_start_;
            refill();
        }
    }
}

SheetScanner::Token SheetScanner::scan() {
    self_closing = false;
    // A loop, not a call per skipped construct: a file of nothing but
    // comments would otherwise run out of stack.
    for (;;) {
        if (p_ >= end_) {
            if (!at_end_) out_of_data();
            if (!open_sizes_.empty()) broken();  // elements left open
            return Token::done;
        }
        if (*p_ != '<') {
            const char* stop = skip_to(p_, end_, ends_text);
            if (stop < end_ && *stop != '<') {
                // A reference or a CR: decoded up to the next tag.
                stop = static_cast<const char*>(std::memchr(stop, '<', size_t(end_ - stop)));
                if (!stop && !at_end_) out_of_data();
                if (!stop) stop = end_;
                decoded_text_.clear();
                append_decoded(p_, stop, decoded_text_);
                text = QByteArrayView(decoded_text_.data(), qsizetype(decoded_text_.size()));
            } else {
                if (stop == end_ && !at_end_) out_of_data();
                text = QByteArrayView(p_, stop - p_);
            }
            p_ = stop;
            return Token::text;
        }
        if (p_ + 1 >= end_) out_of_data();
        if (p_[1] == '?') skip_past("?>");
        else if (p_[1] == '!' && starts_with("<!--")) skip_past("-->");
        else break;
        token_start_ = p_;
    }
    if (p_[1] == '!') {
        if (!starts_with("<![CDATA["))
            throw ReadError(QStringLiteral("Część „%1” skoroszytu zawiera deklarację DTD, której program nie przyjmuje.").arg(part_));
        const char* from = p_ + 9;
        const char* close = find(from, "]]>");
        if (std::memchr(from, '\r', size_t(close - from))) {
            decoded_text_.clear();
            append_text(from, close, decoded_text_);
            text = QByteArrayView(decoded_text_.data(), qsizetype(decoded_text_.size()));
        } else {
            text = QByteArrayView(from, close - from);
        }
        p_ = close + 3;
        return Token::text;
    }
    const bool closing = p_[1] == '/';
    p_ += closing ? 2 : 1;
    const char* name_start = p_;
    const char* colon = nullptr;
    for (;;) {
        p_ = skip_to(p_, end_, ends_tag_name | is_colon);
        if (p_ >= end_ || *p_ != ':') break;
        if (!colon) colon = p_;
        ++p_;
    }
    if (p_ >= end_) out_of_data();
    read_name(name_start, p_, colon);
    attributes.clear();
    for (;;) {
        while (p_ < end_ && is_space(*p_)) ++p_;
        if (p_ >= end_) out_of_data();
        if (*p_ == '>') {
            ++p_;
            break;
        }
        if (*p_ == '/' && p_ + 1 >= end_) out_of_data();
        if (*p_ == '/' && p_[1] == '>') {
            p_ += 2;
            if (closing) broken();
            self_closing = true;
            pending_end_ = true;
            break;
        }
        if (closing) broken();
        const char* an = p_;
        bool prefixed = false;
        for (;;) {
            p_ = skip_to(p_, end_, ends_attribute_name | is_colon);
            if (p_ >= end_ || *p_ != ':') break;
            prefixed = true;
            ++p_;
        }
        const char* an_end = p_;
        while (p_ < end_ && is_space(*p_)) ++p_;
        if (p_ >= end_) out_of_data();
        if (*p_ != '=') broken();
        ++p_;
        while (p_ < end_ && is_space(*p_)) ++p_;
        if (p_ >= end_) out_of_data();
        if (*p_ != '"' && *p_ != '\'') broken();
        const char quote = *p_++;
        const char* v = p_;
        const char* close = skip_to(p_, end_, quote == '"' ? ends_double_quoted : ends_single_quoted);
        const bool plain = close < end_ && *close == quote;
        if (!plain && close < end_) close = static_cast<const char*>(std::memchr(close, quote, size_t(end_ - close)));
        if (!close || close >= end_) out_of_data();
        p_ = close + 1;
        // Only unprefixed attributes matter here (r, t, s).
        if (prefixed) continue;
        if (plain) {
            attributes.emplace_back(QByteArrayView(an, an_end - an), QByteArrayView(v, close - v));
            continue;
        }
        // Each attribute decodes into a string of its own, kept from tag to
        // tag, so that a decoded value costs no allocation.
        const size_t k = attributes.size();
        if (k >= decoded_values_.size()) decoded_values_.resize(k + 1);
        std::string& own = decoded_values_[k];
        own.clear();
        append_decoded(v, close, own);
        attributes.emplace_back(QByteArrayView(an, an_end - an), QByteArrayView(own.data(), qsizetype(own.size())));
    }
    if (closing) {
        close_element();
        return Token::end;
    }
    if (!self_closing) open_element();
    return Token::start;
}

// The token goes on past the bytes at hand: read more, or, at the end of
// the part, it is cut off.
void SheetScanner::out_of_data() const {
    if (at_end_) broken();
    throw NeedMore{};
}

// Keeps the token being read, moved to the buffer's front, and appends the
// next chunk. Views into the buffer die here, between tokens.
void SheetScanner::refill() {
    const qsizetype kept = end_ - token_start_;
    if (kept > read_limits::max_piece_bytes)
        throw ReadError(QStringLiteral("Część „%1” skoroszytu zawiera zbyt długi znacznik albo tekst "
                                       "(więcej niż %2 MB w pobliżu bajtu %3).")
                            .arg(part_)
                            .arg(read_limits::max_piece_bytes / (1024 * 1024))
                            .arg(dropped_ + (token_start_ - buffer_.constData())));
    if (before_refill) before_refill();
    // No view may outlive the bytes it points into.
    name = text = QByteArrayView();
    attributes.clear();
    const qsizetype checked = checked_ - token_start_;
    dropped_ += token_start_ - buffer_.constData();
    if (kept > 0 && token_start_ != buffer_.constData()) std::memmove(buffer_.data(), token_start_, size_t(kept));
    // Grows with a long token, so that reading it stays linear.
    const qint64 chunk = std::max(chunk_bytes_, qint64(kept));
    buffer_.resize(kept + chunk);
    const qint64 got = source_(buffer_.data() + kept, chunk);
    buffer_.resize(kept + qsizetype(std::max<qint64>(got, 0)));
    if (got <= 0) at_end_ = true;
    p_ = token_start_ = buffer_.constData();
    end_ = p_ + buffer_.size();
    Q_ASSERT(*end_ == '\0');  // QByteArray keeps one after its bytes
    checked_ = p_ + checked;
    // A sequence cut by the chunk's end is checked with the next chunk.
    const char* to = end_;
    if (!at_end_) {
        for (int back = 1; back <= 4 && to - back >= checked_; ++back) {
            const quint8 c = quint8(*(end_ - back));
            if ((c & 0xC0) == 0x80) continue;
            const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (length > back) to = end_ - back;
            break;
        }
    }
    check_utf8(to);
}

void SheetScanner::check_utf8(const char* to) {
    if (!QByteArrayView(checked_, to - checked_).isValidUtf8())
        throw ReadError(QStringLiteral("Część „%1” skoroszytu jest uszkodzona (zawiera bajty, które nie są "
                                       "poprawnym tekstem UTF-8).")
                            .arg(part_));
    checked_ = to;
}

void SheetScanner::broken() const {
    const qsizetype offset = dropped_ + (std::min(p_, end_) - buffer_.constData());
    throw ReadError(QStringLiteral("Część „%1” skoroszytu jest uszkodzona (błędny XML w pobliżu bajtu %2).")
                        .arg(part_)
                        .arg(offset));
}

}  // namespace mk::xlsx
