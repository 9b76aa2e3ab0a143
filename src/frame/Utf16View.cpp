#include "frame/Utf16View.h"

#include "core/DataBuffer.h"
#include "core/TextServices.h"
#include "core/lvMem.h"
#include "core/LogBase.h"

namespace {

constexpr int kUtf8 = 65001;
constexpr uint16_t kByteOrderMark = 0xFEFF;
constexpr uint16_t kSwappedMark = 0xFFFE;

}  // namespace

bool Utf16View::appendUtf8(DataBuffer& out) const {
    if (!m_units) return true;
    const lvTextServices* s = lvtext::services();
    if (!s) return false;
    const uint16_t* units = m_units;
    unsigned n = s->utf16Units(reinterpret_cast<const unsigned char*>(units));
    // A mark of either order is dropped; host-order text is never swapped.
    if (n && (units[0] == kByteOrderMark || units[0] == kSwappedMark)) {
        ++units;
        --n;
    }
    if (n == 0) return true;
    if (n > UINT32_MAX / 2) return false;
    // The converter narrows runs of 7-bit text itself.
    LogNull quiet;
    return s->convert(lvIsLittleEndian() ? 1200 : 1201, kUtf8, reinterpret_cast<const unsigned char*>(units), 2 * n,
                      out, true, nullptr, quiet);
}
