// PEM text of every kind; what loads is written and must load again with the
// same items.
#include <cstddef>
#include <cstdint>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "keys/KeyLimits.h"
#include "pkcs/ClsPem.h"
#include "core/LogBase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // These limits are static and shared by the whole process; they are lowered before any parsing
    // so that a large iteration count in the input cannot stall a run.
    KeyLimits::maxPbeIterations = 64;
    KeyLimits::maxBcryptRounds = 2;
    LogNull log;
    StringBuffer text;
    text.appendN(reinterpret_cast<const char*>(data), static_cast<unsigned>(size));
    ClsPem* pem = ClsPem::createNewCls();
    ClsPem* back = ClsPem::createNewCls();
    if (!pem || !back) __builtin_trap();
    XString pw, none;
    pw.setFromUtf8("pw");
    if (pem->loadPem(text, pw, nullptr, log)) {
        StringBuffer out;
        // Written with an empty password, which is why the reload below uses none even though the
        // input was opened with "pw".
        if (!pem->toPem(false, false, false, false, "", none, out, log)) __builtin_trap();
        // Text can load without yielding any item, and then no reload is demanded. CSRs and CRLs
        // count towards this decision, but the comparison below covers only certificates, private
        // keys and public keys.
        if (pem->get_NumCerts() + pem->get_NumPrivateKeys() + pem->get_NumPublicKeys() + pem->get_NumCsrs() +
                pem->get_NumCrls() >
            0) {
            if (!back->loadPem(out, none, nullptr, log) || back->get_NumCerts() != pem->get_NumCerts() ||
                back->get_NumPrivateKeys() != pem->get_NumPrivateKeys() ||
                back->get_NumPublicKeys() != pem->get_NumPublicKeys())
                __builtin_trap();
        }
    }
    pem->deleteSelf();
    back->deleteSelf();
    return 0;
}
