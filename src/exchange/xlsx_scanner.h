#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <utility>
#include <vector>

namespace mk::xlsx {

// Names, keys and cell types are compared several times for every cell and
// are a few bytes long: sizes first, then a plain loop, no library call.
inline bool same_bytes(QByteArrayView a, QByteArrayView b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// The worksheet is by far the largest part (tens of megabytes for a large
// register) and a general XML parser spends seconds on it, so it is read by
// this small scanner of the few constructs a worksheet uses: tags with
// attributes, text with the predefined and numeric character references,
// CDATA, comments and processing instructions. DTDs are refused. Malformed
// XML throws ReadError naming `part`.
class SheetScanner {
public:
    // `data` must outlive the scanner: names, attributes and most texts are
    // views into it.
    SheetScanner(const QByteArray& data, QString part) : data_(data), part_(std::move(part)) {
        p_ = data_.constData();
        end_ = p_ + data_.size();
    }

    enum class Token { start, end, text, done };

    // Next token; a self-closing tag gives `start` with self_closing set and
    // then `end`.
    Token next();

    bool name_is(QByteArrayView local) const { return same_bytes(name, local); }
    QByteArray attribute(QByteArrayView key) const {
        for (const auto& [k, v] : attributes)
            if (same_bytes(k, key)) return v;
        return QByteArray();
    }

    QByteArray name;  // local name of the current tag
    QByteArray text;  // decoded text of a text token
    std::vector<std::pair<QByteArray, QByteArray>> attributes;  // unprefixed ones, decoded
    bool self_closing = false;

private:
    static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    bool starts_with(const char* s) const;
    const char* find(const char* from, const char* s) const;
    void skip_past(const char* s);
    void read_name(const char* from, const char* to);
    void decode(const char* from, const char* to, QByteArray& out);
    void append_decoded(const char* from, const char* to);
    [[noreturn]] void broken() const;

    const QByteArray& data_;
    QString part_;
    const char* p_;
    const char* end_;
    bool pending_end_ = false;
    qint64 depth_ = 0;
};

}  // namespace mk::xlsx
