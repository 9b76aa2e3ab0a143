// The object parsers over outside bytes: every indirect object found in the
// input is parsed, cached, and walked through the accessors, the JSON dump,
// a copy and the writer, once without and once with decryption active.
#include <cctype>
#include <cstdint>
#include <cstring>

#include "core/DataBuffer.h"
#include "core/ExtPtrArrayRc.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "pdf/_lvPdf.h"
#include "pdf/_lvPdfObject.h"

namespace {

// The caller keeps ownership of the object; only the copy made here is released here. Results are
// dropped, since what matters is that each accessor survives whatever the parser produced.
void exercise(_lvPdf& pdf, _lvPdfIndirectObj& obj, LogBase& log) {
    StringBuffer json;
    obj.toJson(pdf, nullptr, false, true, 1, 0, json, log);
    DataBuffer bytes;
    obj.getStringValueBytes(pdf, bytes, log);
    DataBuffer array;
    ExtPtrArrayRc items;
    if (obj.getDecodedArrayBytes(pdf, array, log)) pdf.parseDirectArray(array, items, log);
    DataBuffer data;
    if (obj.m_kind == kPdfStream) {
        obj.easyGetStreamData(pdf, data, log);
        // Members are asked for only once the object stream has been accepted. The four indexes
        // are tried however many members it holds, so out-of-range requests are covered too.
        if (obj.checkCacheObjectStream(pdf, log))
            for (unsigned i = 0; i < 4; ++i) obj.getCompressedObject_noRcInc(pdf, i, log);
    }
    _lvPdfObjHolder copy(obj.makePdfObjectCopy(pdf, log));
    DataBuffer written;
    if (copy) copy->writeToDb(pdf, written, true, false, log);
    obj.logPdfObject_new(pdf, "fuzz", log);
}

// Each call builds its own document, so nothing cached in the plain pass is seen by the decrypting
// one.
void run(const uint8_t* data, size_t size, bool decrypt) {
    _lvPdf pdf;
    pdf.m_maxDecodedStreamSize = 1 << 22;
    if (decrypt) {
        const unsigned char key[16] = {7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        // The first input byte picks the cipher while staying part of the file image: '%' (0x25)
        // has bit 1 clear and gives RC4, '2' (0x32) has it set and gives AES. The size test keeps
        // an empty input from being read.
        const bool aes = size && (data[0] & 2);
        pdf.m_readCrypt.setFileKey(4, aes ? _lvPdfEncrypt::kAes : _lvPdfEncrypt::kRc4, key, 16);
        // The writer gets the same key and cipher, as exercise also writes a copy of each object.
        pdf.m_writeCrypt.setFileKey(4, aes ? _lvPdfEncrypt::kAes : _lvPdfEncrypt::kRc4, key, 16);
    }
    DataBuffer image;
    image.append(data, uint32_t(size));
    if (!pdf.takeFileImage(image)) return;
    LogNull log;
    const unsigned char* start = pdf.fileStart();
    const unsigned char* end = pdf.fileEnd();
    int found = 0;
    // Only objects that parse count towards the 64; failed candidates do not use up the limit.
    for (const unsigned char* p = start; p < end && found < 64;) {
        const unsigned char* at = static_cast<const unsigned char*>(memmem(p, size_t(end - p), " obj", 4));
        if (!at) break;
        // Back to the start of "N G obj".
        const unsigned char* q = at;
        while (q > start && isdigit(q[-1])) --q;
        while (q > start && isspace(q[-1])) --q;
        while (q > start && isdigit(q[-1])) --q;
        const unsigned char* cursor = q;
        _lvPdfObject2* obj = pdf.parseIndirectObject(cursor, start, end, log);
        if (obj) {
            ++found;
            // The object is handed to the cache and not released here, yet it is still used on the
            // next line.
            pdf.cachePdfObject(obj->m_objNum, obj->m_genNum, obj);
            exercise(pdf, *obj, log);
        }
        // Moves past the keyword rather than to the parser's cursor, so the scan advances even
        // after a failed parse and also finds objects nested in another's bytes.
        p = at + 4;
    }
    // Detached values of the whole input.
    const unsigned char* p = start;
    _lvPdfObjHolder value(pdf.parseNextObject3(p, start, end, 5, 0, log));
    if (value) exercise(pdf, *value.get(), log);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    run(data, size, false);
    run(data, size, true);
    return 0;
}
