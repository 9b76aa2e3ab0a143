// The stream decoder chain: a stream whose dictionary entries and data come
// from the input (the first byte gives the length of the entries) is
// decoded, parsed as an object stream, copied and written again, and the
// written object decodes to the same bytes.
#include <cstdint>
#include <string>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "pdf/_lvPdf.h"
#include "pdf/_lvPdfObject.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 20) return 0;
    const size_t dictLen = data[0] < size - 1 ? data[0] : size - 1;
    const std::string entries(reinterpret_cast<const char*>(data) + 1, dictLen);
    const std::string payload(reinterpret_cast<const char*>(data) + 1 + dictLen, size - 1 - dictLen);
    const std::string file = "%PDF-1.7\n1 0 obj\n<<" + entries + "/Length " + std::to_string(payload.size()) +
                             ">>\nstream\n" + payload + "\nendstream\nendobj\n";
    _lvPdf pdf;
    pdf.m_maxDecodedStreamSize = 1 << 22;
    DataBuffer image;
    image.append(file.data(), uint32_t(file.size()));
    if (!pdf.takeFileImage(image)) return 0;
    LogNull log;
    const unsigned char* p = pdf.fileStart() + 9;
    _lvPdfObjHolder obj(pdf.parseIndirectObject(p, pdf.fileStart(), pdf.fileEnd(), log));
    if (!obj) return 0;
    DataBuffer decoded;
    const bool ok = obj->easyGetStreamData(pdf, decoded, log);
    if (obj->checkCacheObjectStream(pdf, log))
        for (unsigned i = 0; i < 8; ++i) obj->getCompressedObject_noRcInc(pdf, i, log);
    _lvPdfObjHolder copy(obj->makePdfObjectCopy(pdf, log));
    if (!copy || !ok) return 0;
    // What was decoded is written encoded again, and reads back the same.
    DataBuffer written;
    copy->m_objNum = 1;
    if (!copy->writeToDb(pdf, written, false, false, log)) return 0;
    written.prepend("%PDF-1.7\n", 9);
    _lvPdf again;
    again.m_maxDecodedStreamSize = 1 << 23;
    if (!again.takeFileImage(written)) return 0;
    const unsigned char* q = again.fileStart() + 9;
    _lvPdfObjHolder back(again.parseIndirectObject(q, again.fileStart(), again.fileEnd(), log));
    DataBuffer redecoded;
    if (!back || !back->easyGetStreamData(again, redecoded, log) || !redecoded.equals(decoded)) __builtin_trap();
    return 0;
}
