// Hostile bytes as a time-stamp reply: the status is a PKIStatus, -1 or -2,
// and only a verified token is handed back.
#include <cstdint>
#include <cstdlib>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/RefCountedObject.h"
#include "frame/LvSettings.h"
#include "pkcs/Timestamp.h"
#include "x509/CertPool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    LvSettings::m_trustSystemCaRoots = false;
    SystemCerts* pool = SystemCerts::createNewRcObject();
    if (!pool) return 0;
    RefCountedObjectOwner owner(pool);
    DataBuffer reply, token, tstInfo;
    reply.append(data, static_cast<uint32_t>(size));
    LogNull log;
    const int status = TimestampCheck::checkTimestampReply(reply, *pool, token, tstInfo, log);
    if (status < -2) abort();
    if ((status < 0 || status > 1) && (!token.empty() || !tstInfo.empty())) abort();
    return 0;
}
