#pragma once

#include "core/records/width_estimates.h"

#include <QtGlobal>

#include <cstddef>
#include <cstring>
#include <memory>

namespace mk {

// estimate_width two bytes per lookup: a table of the summed estimates of
// every pair of bytes (256 KiB), so a text costs half the lookups and
// additions; exactly estimate_width's figure. One byte a lookup, a fill of
// 50 000 entries took 572 M instructions instead of 524 M.
class PairWidthEstimates {
public:
    explicit PairWidthEstimates(const WidthEstimates& estimates) : single_(estimates), pairs_(new quint32[65536]) {
        // The sum is the same whichever byte a 16-bit load puts low.
        for (unsigned hi = 0; hi < 256; ++hi)
            for (unsigned lo = 0; lo < 256; ++lo) pairs_[hi << 8 | lo] = quint32(estimates[hi]) + estimates[lo];
    }

    quint64 estimate(const char* utf8, size_t size) const {
        quint64 width = 0;
        size_t i = 0;
        for (; i + 8 <= size; i += 8)
            width += quint64(pair(utf8 + i)) + pair(utf8 + i + 2) + pair(utf8 + i + 4) + pair(utf8 + i + 6);
        const char* p = utf8 + i;
        switch (size - i) {
        case 7: width += quint64(pair(p)) + pair(p + 2) + pair(p + 4) + one(p + 6); break;
        case 6: width += quint64(pair(p)) + pair(p + 2) + pair(p + 4); break;
        case 5: width += quint64(pair(p)) + pair(p + 2) + one(p + 4); break;
        case 4: width += quint64(pair(p)) + pair(p + 2); break;
        case 3: width += quint64(pair(p)) + one(p + 2); break;
        case 2: width += pair(p); break;
        case 1: width += one(p); break;
        default: break;
        }
        return width;
    }

private:
    quint32 pair(const char* at) const {
        quint16 index;
        std::memcpy(&index, at, 2);
        return pairs_[index];
    }
    quint32 one(const char* at) const { return single_[static_cast<unsigned char>(*at)]; }

    WidthEstimates single_;
    std::unique_ptr<quint32[]> pairs_;
};

}  // namespace mk
