// A saved request (its XML form) loaded into a request: no fault, it saves
// again, and its multipart body is exactly as long as counted.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "httpengine/HttpRequest.h"
#include "httpengine/HttpRequestItem.h"
#include "net/SocketParams.h"
#include "xml/ClsXml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return 0;
    LogNull log;
    ClsXml* xml = ClsXml::createNewCls();
    if (!xml) return 0;
    StringBuffer text;
    text.appendN((const char*)data, (unsigned)size);
    _lvHttpRequest req;
    if (xml->loadXml(text, true, log)) {
        req.fromXml(*xml, log);
        // The loaded form names local files; the body here stays in memory.
        for (int i = 0; i < req.get_NumParams(); ++i) req.m_reqData.getHttpRequestItem(i)->m_streamFromFile = false;
        ClsXml* out = ClsXml::createNewCls();
        if (out) {
            req.toXml(*out, log, false);
            out->deleteSelf();
        }
        SocketParams sp(nullptr);
        DataBuffer body;
        if (req.m_reqData.genMultipartFormData("utf-8", "BOUNDARY", nullptr, sp, 0, log)) {
            const int64_t counted = req.m_reqData.m_computedBodySize;
            if (req.m_reqData.genRequestBody(1, body, sp, 0, log) && req.get_NumParams() &&
                counted != (int64_t)body.getSize())
                __builtin_trap();
        }
        StringBuffer encoded;
        req.getUrlEncodedParams(encoded, log);
        req.logRequest(log);
    }
    xml->deleteSelf();
    return 0;
}
