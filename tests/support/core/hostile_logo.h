#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mk::test {

// A 40 x 20 PNG of 16-bit RGB with a tRNS colour key: the left half opaque
// red, the right half the key colour, so transparent.
inline QByteArray rgb16_png_with_key() {
    auto crc32 = [](const QByteArray& data) {
        quint32 crc = 0xFFFFFFFFu;
        for (const char byte : data) {
            crc ^= quint8(byte);
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    };
    auto be32 = [](quint32 v) {
        QByteArray out(4, '\0');
        qToBigEndian(v, out.data());
        return out;
    };
    auto be16 = [](quint16 v) {
        QByteArray out(2, '\0');
        qToBigEndian(v, out.data());
        return out;
    };
    auto chunk = [&](const char* type, const QByteArray& data) {
        const QByteArray body = QByteArray(type, 4) + data;
        return be32(quint32(data.size())) + body + be32(crc32(body));
    };
    const int w = 40, h = 20;
    const quint16 key[3] = {0x1234, 0x5678, 0x9ABC};
    QByteArray raw;
    for (int y = 0; y < h; ++y) {
        raw += '\0';
        for (int x = 0; x < w; ++x) {
            if (x < w / 2) raw += be16(0xFFFF) + be16(0) + be16(0);
            else raw += be16(key[0]) + be16(key[1]) + be16(key[2]);
        }
    }
    QByteArray header = be32(w) + be32(h);
    header += char(16);  // bit depth
    header += char(2);   // truecolour
    header += QByteArray(3, '\0');
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) +
           chunk("tRNS", be16(key[0]) + be16(key[1]) + be16(key[2])) + chunk("IDAT", qCompress(raw).mid(4)) +
           chunk("IEND", QByteArray());
}

// A FIFO at `path` for the life of this guard. Opening it for reading waits
// for a writer; should the code under test do so, a writer steps in after a
// few seconds, so that the test ends and can tell (`had_to_unblock`).
class FifoLogo {
public:
    explicit FifoLogo(const QString& path) : path_(QFile::encodeName(path)) {
        ::mkfifo(path_.constData(), 0600);
        watcher_ = std::thread([this] {
            for (int i = 0; i < 50 && !done_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (done_) return;
            const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                had_to_unblock_ = true;
                ::close(fd);
            }
        });
    }
    ~FifoLogo() {
        done_ = true;
        watcher_.join();
        ::unlink(path_.constData());
    }
    // Call once the code under test has returned.
    bool had_to_unblock() {
        done_ = true;
        watcher_.join();
        watcher_ = std::thread([] {});
        return had_to_unblock_;
    }

private:
    QByteArray path_;
    std::atomic<bool> done_{false};
    std::atomic<bool> had_to_unblock_{false};
    std::thread watcher_;
};

}  // namespace mk::test
