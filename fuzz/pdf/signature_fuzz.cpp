// Signature discovery on loaded documents from outside bytes: the field
// tree walk, the reports, each signature's byte-range checks and its CMS
// verification.
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "json/ClsJsonObject.h"
#include "pdf/_lvPdf.h"
#include "pdf/_lvPdfObject.h"
#include "x509/CertPool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    _lvPdf pdf;
    pdf.m_maxDecodedStreamSize = 1 << 22;
    DataBuffer bytes;
    bytes.append(data, uint32_t(size));
    LogNull log;
    if (!pdf.initFromBuffer(bytes, log)) return 0;
    // Must come before the count is read below, as the loop depends on the signatures found here.
    pdf.findSignatures(log);
    StringBuffer report;
    pdf.getSignaturesJson(report, log);
    if (ClsJsonObject* json = ClsJsonObject::createNewCls()) {
        pdf.getUnsignedSigFields(*json, log);
        json->decRefCount();
    }
    SystemCertsHolder pool;
    // Caps the costly verification: 20 signatures are cut to 8, and 3 stay 3. It also keeps a huge
    // count from reaching the cast to int.
    const int n = pdf.m_numSignatures < 8 ? int(pdf.m_numSignatures) : 8;
    for (int i = 0; i < n; ++i) {
        _lvPdfObjHolder sig(pdf.getSignatureObject(i, log));
        uint32_t range[4];
        // A missing signature object skips only this check; verification and the reason lookup
        // still run for that index. The range is filled but never read here.
        if (sig) sig->getCheckedByteRange(pdf, range, log);
        StringBuffer dict, reason;
        pdf.verifySignature(i, nullptr, nullptr, dict, pool.getSystemCertsPtr(), log);
        pdf.getSignatureDictString(i, "/Reason", reason, log);
    }
    return 0;
}
