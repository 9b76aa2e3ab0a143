// Windows executables from any bytes: headers, section table and resource
// tree, then the image written out again, with a new icon and with a named
// resource added, found and removed. What was read must write.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "platform/lvOutput.h"
#include "windows/sfx/ExeImage.h"

namespace {

// A one-image .ico file: header, one directory entry, 8 bytes of image.
const unsigned char kIcon[] = {0, 0, 1, 0,  1, 0, 16, 16,  0,   0,   1,   0,   32,  0,   8,
                               0, 0, 0, 22, 0, 0, 0,  'i', 'm', 'a', 'g', 'e', '.', '.', '.'};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    LogNull log;
    std::unique_ptr<ExeImage> image(ExeImage::loadView(data, size, log));
    if (!image) return 0;
    // The written image goes nowhere: a header may ask for sections aligned
    // to a gigabyte, which is a lawful image but no size to keep in memory.
    _lvOutput sink;
    if (!image->writeTo(sink, nullptr, log)) __builtin_trap();
    DataBuffer icon;
    icon.append(kIcon, sizeof kIcon);
    image->replaceIcon(icon, 0, log);
    image->resources().addNamedData("FUZZ", data, size > 64 ? 64 : static_cast<unsigned>(size));
    const unsigned char* found = nullptr;
    uint32_t n = 0;
    if (!image->findNamedResource("FUZZ", found, n, nullptr) || n != (size > 64 ? 64 : size)) __builtin_trap();
    image->removeNamedResource("FUZZ");
    if (!image->writeTo(sink, nullptr, log)) __builtin_trap();
    return 0;
}
