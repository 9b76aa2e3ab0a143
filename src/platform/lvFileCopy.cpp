#include "platform/lvFileCopy.h"

#include <cstdio>
#include <new>

#include "platform/Psdk.h"

namespace {

// Opening the target for writing would empty a source that is the same file.
bool sameFile(const char* a, const char* b) {
    LvStatRecord sa, sb;
    if (Psdk::lv_stat(a, &sa) != 0 || Psdk::lv_stat(b, &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

int linuxCopyFile(const char* from, const char* to) {
    if (!from || !to || sameFile(from, to)) return -1;
    FILE* in = Psdk::lv_fopen(from, "rb");
    if (!in) return -1;
    FILE* out = Psdk::lv_fopen(to, "wb");
    if (!out) {
        fclose(in);
        return -1;
    }
    static constexpr size_t kChunk = 65536;
    unsigned char* buf = new (std::nothrow) unsigned char[kChunk];
    bool ok = buf != nullptr;
    while (ok) {
        const size_t n = fread(buf, 1, kChunk, in);
        if (n > 0 && fwrite(buf, 1, n, out) != n) ok = false;
        if (n < kChunk) {
            // A short read is the end only when no error stopped it.
            if (ferror(in)) ok = false;
            break;
        }
    }
    delete[] buf;
    fclose(in);
    // Buffered data reaches the file at the close, so its result counts too.
    if (fclose(out) != 0) ok = false;
    return ok ? 0 : -1;
}
