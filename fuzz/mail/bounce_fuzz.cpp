// Arbitrary bytes parsed as MIME and classified, and scanned as a bounce text
// for a failed address. Never a fault; a type is one of 0 to 15 and an
// address holds no control character.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "email/Email2.h"
#include "mail/BounceCheck.h"

namespace {

void checkAddress(const StringBuffer& address) {
    for (unsigned i = 0; i < address.getSize(); ++i) {
        const unsigned char c = address.charAt(i);
        if (c < 0x20 || c == 0x7F) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 200000) return 0;
    LogNull log;
    StringBuffer text;
    text.appendN(reinterpret_cast<const char*>(data), unsigned(size));

    StringBuffer address;
    BounceCheck::extractAddress(text.getString(), address);

    _lvEmailCommon* common = _lvEmailCommon::createNewObject();
    if (!common) return 0;
    common->incRefCount();
    std::unique_ptr<Email2> email(Email2::createFromMimeText2(common, text, false, false, nullptr, log, false));
    common->decRefCount();
    if (!email) return 0;
    BounceCheck check;
    StringBuffer bounceData;
    const int type = check.checkEmail(*email, address, bounceData, log);
    if (type < 0 || type > 15) __builtin_trap();
    checkAddress(address);
    return 0;
}
