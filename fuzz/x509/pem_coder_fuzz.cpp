// Hostile text through the PEM block reader and its header and body
// getters.
#include <cstdint>
#include <string>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/LogBase.h"
#include "x509/PemCoder.h"

// The input is copied into a terminated string first, and the getters run only after a successful
// load.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    StringBuffer sb(text.c_str());
    LogNull log;
    PemCoder coder;
    if (coder.loadPemSb(sb, log)) {
        DataBuffer body, iv;
        XString label, alg;
        coder.getPemBody(body);
        coder.get_EncapsulationBoundaryMsg(label);
        coder.get_EncryptAlgorithm(alg);
        coder.get_IV(iv);
        coder.isOpenSshEncrypted();
        // The body is fetched a second time, after the other getters have run and into a buffer
        // that already holds the first result.
        coder.getPemBody(body);
    }
    return 0;
}
