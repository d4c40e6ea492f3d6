/*
 * Lets minizip work on an open QIODevice instead of a named file: the device's address goes in as
 * `opaque`, comes back from the open callback as the stream, and is cast back wherever bytes or
 * positions are needed.
 */
#include "core/exchange/zip_device.h"

namespace mk {

namespace {

QIODevice* device_of(voidpf stream) { return static_cast<QIODevice*>(stream); }

voidpf open_device(voidpf opaque, const void*, int) { return opaque; }

uLong read_device(voidpf, voidpf stream, void* buf, uLong size) {
    const qint64 got = device_of(stream)->read(static_cast<char*>(buf), qint64(size));
    return got < 0 ? 0 : uLong(got);
}

uLong write_device(voidpf, voidpf stream, const void* buf, uLong size) {
    const qint64 put = device_of(stream)->write(static_cast<const char*>(buf), qint64(size));
    return put < 0 ? 0 : uLong(put);
}

ZPOS64_T tell_device(voidpf, voidpf stream) { return ZPOS64_T(device_of(stream)->pos()); }

long seek_device(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    QIODevice* d = device_of(stream);
    // Signed, so that the sum below can be checked for falling before the start: from the end of a
    // 500-byte device, offset 0 gives 500.
    qint64 to = qint64(offset);
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) to += d->pos();
    else if (origin == ZLIB_FILEFUNC_SEEK_END) to += d->size();
    else if (origin != ZLIB_FILEFUNC_SEEK_SET) return -1;
    // A damaged archive may point past its end, where a buffer cannot go.
    if (to < 0 || (!d->isWritable() && to > d->size())) return -1;
    return d->seek(to) ? 0 : -1;
}

// The device stays open; closing it is left to its owner.
int close_device(voidpf, voidpf) { return 0; }

int device_error(voidpf, voidpf) { return 0; }

}  // namespace

zlib_filefunc64_def zip_functions_of(QIODevice& device) {
    zlib_filefunc64_def f{};
    f.zopen64_file = open_device;
    f.zread_file = read_device;
    f.zwrite_file = write_device;
    f.ztell64_file = tell_device;
    f.zseek64_file = seek_device;
    f.zclose_file = close_device;
    f.zerror_file = device_error;
    // Only the address is kept, so the device must outlive every use of the table.
    f.opaque = &device;
    return f;
}

}  // namespace mk
