// Stream data: filters and the PNG Up predictor on reading and writing, and
// the members of object streams.
#include <cstring>
#include <new>

#include "compress/CodecSink.h"
#include "compress/LumvekDeflate.h"
#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "platform/lvIoParams.h"
#include "platform/lvMemoryDataSource.h"
#include "pdf/_lvPdf.h"
#include "pdf/_lvPdfDict.h"
#include "pdf/_lvPdfObject.h"

namespace {

// Raw deflate data (after the two zlib header bytes) inflated into out, which
// may not grow past limit bytes.
bool inflateCapped(const unsigned char* in, uint32_t n, unsigned windowSize, uint32_t limit, DataBuffer& out,
                   LogBase& log) {
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in), n);
    CodecSink sink(out, limit);
    _lvIoParams io(nullptr);
    return LumvekDeflate::inflateFromSourceWsz(false, src, sink, false, windowSize, io, 0, log);
}

}  // namespace

// ---- Filters ----

bool _lvPdfIndirectObj::isOpaqueStreamData(_lvPdf& pdf, StringBuffer* filterName, uint32_t* predictor,
                                           uint32_t* columns, LogBase& log) {
    if (!m_dict) return _lvPdf::pdfParseError(45850, log);
    if (filterName) filterName->clear();
    if (predictor) *predictor = 1;
    if (columns) *columns = 1;
    StringBuffer name;
    uint32_t pred = 1, cols = 1;
    // Parameters that cannot be used make the data opaque: it is then kept
    // as stored, never handed out as if it were decoded.
    if (!m_dict->getFilterInfo(pdf, name, pred, cols, log)) return true;
    if (filterName) filterName->append(name);
    if (predictor) *predictor = pred;
    if (columns) *columns = cols;
    if (name.getSize() == 0 || name.equals("/DCTDecode")) return false;
    if (name.equals("/FlateDecode")) return pred != 1 && pred != 12;
    return true;
}

bool _lvPdfIndirectObj::predictorDecode(uint32_t predictor, uint32_t columns, DataBuffer& data, LogBase& log) {
    if (data.getSize() == 0) return true;
    if (columns == 0) return false;
    if (predictor == 1) return true;
    if (predictor != 12) {
        log.LogError("Unimplemented PNG predictor function.");
        log.LogDataUint32("predictor", predictor);
        return false;
    }
    const uint64_t rowLen = uint64_t(columns) + 1;
    const uint32_t rows = uint32_t(data.getSize() / rowLen);
    unsigned char* p = data.getData2();
    if (p[0] != 2) {
        log.LogError("Unexpected data in PNG predictor decoding (1)");
        return false;
    }
    // Rows are decoded in place: row r lands at r * columns, behind its own
    // encoded bytes, so nothing is read after it was overwritten.
    for (uint32_t r = 0; r < rows; ++r) {
        const unsigned char* src = p + uint64_t(r) * rowLen;
        if (src[0] != 2) {
            log.LogError("Unexpected data in PNG predictor decoding.");
            return false;
        }
        unsigned char* dst = p + uint64_t(r) * columns;
        const unsigned char* above = r ? dst - columns : nullptr;
        for (uint32_t c = 0; c < columns; ++c) dst[c] = uint8_t(src[1 + c] + (above ? above[c] : 0));
    }
    data.shorten(data.getSize() - rows * columns);
    return true;
}

bool _lvPdfIndirectObj::predictorEncode(const DataBuffer& data, uint32_t predictor, uint32_t columns, DataBuffer& out,
                                        LogBase& log) {
    out.clear();
    if (data.getSize() == 0) return true;
    if (predictor == 1) return out.append(data);
    if (columns == 0 || data.getSize() < columns) return false;
    if (predictor != 12) {
        log.LogError("Unimplemented PNG predictor function.");
        return false;
    }
    const uint32_t rows = data.getSize() / columns;
    if (!out.ensureBuffer(rows + rows * columns)) return false;
    const unsigned char* p = data.getData2();
    for (uint32_t r = 0; r < rows; ++r) {
        const unsigned char* row = p + uint64_t(r) * columns;
        const unsigned char* above = r ? row - columns : nullptr;
        out.appendChar(2);
        for (uint32_t c = 0; c < columns; ++c) out.appendChar(uint8_t(row[c] - (above ? above[c] : 0)));
    }
    return true;
}

bool _lvPdfIndirectObj::easyGetStreamData(_lvPdf& pdf, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "easyGetStreamData");
    out.clear();
    const unsigned char* data = nullptr;
    uint32_t len = 0;
    if (!getDecodedStreamData(pdf, m_objNum, m_genNum, false, true, out, &data, &len, log)) return false;
    if (out.getSize() == 0 && data && len) return out.append(data, len);
    return true;
}

// ---- File objects ----

bool _lvPdfObject2::checkCacheStream(_lvPdf& pdf, LogBase& log) {
    if (m_kind != kPdfStream || !valueStart(pdf)) return false;
    if (!m_dict) {
        m_dict = parseOwnDict(pdf, log);
        if (!m_dict) return _lvPdf::pdfParseError(11001, log);
    }
    if (m_streamOffset == 0) {
        logPdfObject_new(pdf, "pdfObj", log);
        return _lvPdf::pdfParseError(11157, log);
    }
    return true;
}

bool _lvPdfObject2::getDecodedStreamData(_lvPdf& pdf, uint32_t objNum, uint32_t genNum, bool noDecrypt,
                                         bool failIfOpaque, DataBuffer& scratch, const unsigned char** outData,
                                         uint32_t* outLen, LogBase& log) {
    LogContextExitor ctx(log, "decodeStreamData2");
    scratch.clear();
    if (outLen) *outLen = 0;
    if (!outData) {
        log.LogError("ppDecoded is null.");
        return false;
    }
    *outData = nullptr;
    if (!assertValid()) return _lvPdf::pdfParseError(12002, log);
    if (!checkCacheStream(pdf, log)) return _lvPdf::pdfParseError(41904, log);
    StringBuffer filter;
    uint32_t predictor = 1, columns = 1;
    const bool opaque = isOpaqueStreamData(pdf, &filter, &predictor, &columns, log);
    if (opaque && failIfOpaque) return _lvPdf::pdfParseError(41964, log);

    // The parser checked that the data lies inside the image.
    const unsigned char* stored = pdf.fileStart() + m_streamOffset;
    const uint32_t storedLen = m_streamLength;
    // Cross-reference streams are never encrypted (ISO 32000-1 section 7.5.8.2).
    const bool decrypt = pdf.decryptionActive() && !noDecrypt && !m_dict->dictKeyValueEquals("/Type", "/XRef");

    if (opaque || filter.getSize() == 0 || filter.equals("/DCTDecode")) {
        if (!decrypt) {
            *outData = stored;
            if (outLen) *outLen = storedLen;
            return true;
        }
        LogContextExitor ctx2(log, "decryptStreamData1");
        if (!pdf.m_readCrypt.pdfDecrypt(objNum, genNum, stored, storedLen, scratch, log))
            return _lvPdf::pdfParseError(41905, log);
        scratch.minimizeMemoryUsage();
        *outData = scratch.getData2();
        if (outLen) *outLen = scratch.getSize();
        return true;
    }

    // /FlateDecode without a predictor or with PNG Up.
    DataBuffer decrypted;
    const unsigned char* input = stored;
    uint32_t inputLen = storedLen;
    if (decrypt) {
        LogContextExitor ctx2(log, "decryptStreamData2");
        if (!pdf.m_readCrypt.pdfDecrypt(objNum, genNum, stored, storedLen, decrypted, log))
            return _lvPdf::pdfParseError(41906, log);
        input = decrypted.getData2();
        inputLen = decrypted.getSize();
    }
    unsigned windowSize = 0;
    if (inputLen > 2) {
        if (input[0] == 0x68) windowSize = 16384;
        input += 2;
        inputLen -= 2;
    } else {
        inputLen = 0;
    }
    if (!inflateCapped(input, inputLen, windowSize, pdf.m_maxDecodedStreamSize, scratch, log)) {
        log.LogError("Failed to inflate.");
        log.LogDataBool("enhancedDeflate", false);
        log.LogDataUint32("compressedSize", inputLen);
        log.LogDataUint32("decodedSize", scratch.getSize());
        return _lvPdf::pdfParseError(41908, log);
    }
    if (predictor >= 2 && !predictorDecode(predictor, columns, scratch, log)) return _lvPdf::pdfParseError(41909, log);
    scratch.minimizeMemoryUsage();
    *outData = scratch.getData2();
    if (outLen) *outLen = scratch.getSize();
    return true;
}

// ---- Detached objects ----

bool _lvPdfIndirectObj3::getDecodedStreamData(_lvPdf&, uint32_t, uint32_t, bool, bool, DataBuffer& scratch,
                                              const unsigned char**, uint32_t*, LogBase& log) {
    if (m_kind != kPdfStream) return _lvPdf::pdfParseError(12380, log);
    if (m_value.getSize() == 0) return _lvPdf::pdfParseError(12381, log);
    if (!scratch.append(m_value)) return _lvPdf::pdfParseError(12382, log);
    return true;
}

bool _lvPdfIndirectObj3::getDecodedStreamDataDb(DataBuffer& out, LogBase& log) {
    if (m_kind != kPdfStream) return _lvPdf::pdfParseError(12333, log);
    if (m_value.getSize() == 0) return _lvPdf::pdfParseError(12331, log);
    return out.append(m_value) ? true : _lvPdf::pdfParseError(12334, log);
}

bool _lvPdfIndirectObj3::getDecodedStreamDataSb(StringBuffer& out, LogBase& log) {
    if (m_kind != kPdfStream) return _lvPdf::pdfParseError(12330, log);
    if (m_value.getSize() == 0) return _lvPdf::pdfParseError(12331, log);
    return out.append(m_value) ? true : _lvPdf::pdfParseError(12332, log);
}

bool _lvPdfIndirectObj3::writeStreamDataToDb(_lvPdf& pdf, DataBuffer& out, bool encrypt, LogBase& log) {
    LogContextExitor ctx(log, "writeStreamDataToDb3");
    if (!assertValid()) return _lvPdf::pdfParseError(71010, log);
    if (m_value.getSize() == 0) return _lvPdf::pdfParseError(71011, log);
    const bool crypt = encrypt && pdf.encryptionActive();
    StringBuffer filter;
    uint32_t predictor = 1, columns = 1;
    const bool opaque = isOpaqueStreamData(pdf, &filter, &predictor, &columns, log);
    if (opaque || filter.getSize() == 0 || filter.equals("/DCTDecode")) {
        if (crypt) {
            return pdf.m_writeCrypt.pdfEncrypt(m_objNum, m_genNum, m_value.getData2(), m_value.getSize(), out, log)
                       ? true
                       : _lvPdf::pdfParseError(71016, log);
        }
        return out.append(m_value) ? true : _lvPdf::pdfParseError(opaque ? 71012 : 71013, log);
    }
    if (!filter.equals("/FlateDecode")) return _lvPdf::pdfParseError(13640, log);
    DataBuffer predicted;
    const DataBuffer* source = &m_value;
    if (predictor >= 2) {
        if (!predictorEncode(m_value, predictor, columns, predicted, log))
            return _lvPdf::pdfParseError(crypt ? 71038 : 71028, log);
        source = &predicted;
    }
    const int deflateCode = predictor >= 2 ? (crypt ? 71039 : 71029) : 71014;
    if (!crypt)
        return LumvekDeflate::deflateDb(true, *source, out, 6, nullptr, log) ? true
                                                                             : _lvPdf::pdfParseError(deflateCode, log);
    DataBuffer compressed;
    if (!LumvekDeflate::deflateDb(true, *source, compressed, 6, nullptr, log))
        return _lvPdf::pdfParseError(deflateCode, log);
    return pdf.m_writeCrypt.pdfEncrypt(m_objNum, m_genNum, compressed.getData2(), compressed.getSize(), out, log)
               ? true
               : _lvPdf::pdfParseError(71016, log);
}

// ---- Object streams ----

bool _lvPdfIndirectObj::checkCacheObjectStream(_lvPdf& pdf, LogBase& log) {
    if (m_stmMembers) return true;
    LogContextExitor ctx(log, "cacheObjectStream");
    if (!assertValid()) log.LogError("Invalid object.");
    if (!checkCacheStream(pdf, log)) return _lvPdf::pdfParseError(6834, log);
    if (!m_dict->dictKeyValueEquals("/Type", "/ObjStm")) {
        StringBuffer type;
        if (m_dict->getDictRawText("/Type", type, log))
            log.LogDataSb("sbType", type);
        else
            log.LogError("Has no /Type dictionary entry.");
        return _lvPdf::pdfParseError(6830, log);
    }
    DataBuffer scratch;
    const unsigned char* data = nullptr;
    uint32_t len = 0;
    if (!getDecodedStreamData(pdf, m_objNum, 0, false, true, scratch, &data, &len, log))
        return _lvPdf::pdfParseError(6831, log);
    if (!data) {  // a detached stream appends to scratch
        data = scratch.getData2();
        len = scratch.getSize();
    }
    uint32_t first = 0, n = 0;
    if (!m_dict->getDictUint32(pdf, "/First", first, log)) return _lvPdf::pdfParseError(5813, log);
    if (!m_dict->getDictUint32(pdf, "/N", n, log)) return _lvPdf::pdfParseError(5819, log);
    if (n < 1 || n > 65535) return _lvPdf::pdfParseError(5820, log);
    if (len == 0 || first >= len) return _lvPdf::pdfParseError(3739, log);

    m_stmMembers = new (std::nothrow) _lvPdfIndirectObj*[n]();
    if (!m_stmMembers) return _lvPdf::pdfParseError(5818, log);
    m_refGenNum = uint16_t(n);

    const unsigned char* end = data + len - 1;
    const unsigned char* firstPos = data + first;
    const unsigned char* p = _lvPdf::skipWs(data, end);
    if (p > end || p >= firstPos) return _lvPdf::pdfParseError(3739, log);
    for (uint32_t i = 0; i < n; ++i) {
        if (p >= firstPos) return _lvPdf::pdfParseError(3739, log);
        if (!_lvPdf::verifyTwoDecimalNumbers(p, end)) return true;
        uint32_t objNum, offset;
        if (!_lvPdf::scanTwoDecimalNumbers(p, end, objNum, offset)) return _lvPdf::pdfParseError(3740, log);
        p = _lvPdf::skipDecimalDigits(p, end);
        if (p > end) return _lvPdf::pdfParseError(3741, log);
        p = _lvPdf::skipWs(p, end);
        if (p > end) return _lvPdf::pdfParseError(3742, log);
        p = _lvPdf::skipDecimalDigits(p, end);
        if (p > end) return _lvPdf::pdfParseError(3743, log);
        p = _lvPdf::skipWs(p, end);
        if (p > end && i + 1 < n) return _lvPdf::pdfParseError(3744, log);
        if (offset > uint32_t(end - firstPos)) return _lvPdf::pdfParseError(3746, log);
        // The stream as a whole was decrypted: the members are not.
        const unsigned char* at = firstPos + offset;
        _lvPdfIndirectObj3* member = pdf.parseNextObject3(at, data, end, 0, 0, log);
        if (!member) return _lvPdf::pdfParseError(3746, log);
        if (member->m_kind == kPdfRef) _lvPdf::pdfParseError(3747, log);
        member->m_objNum = objNum;
        member->m_refObjNum = m_objNum;
        member->m_genNum = uint16_t(i);
        member->m_flags |= kPdfFlagInObjStm;
        m_stmMembers[i] = member;
    }
    return true;
}

_lvPdfIndirectObj* _lvPdfIndirectObj::getCompressedObject_noRcInc(_lvPdf& pdf, unsigned index, LogBase& log) {
    LogContextExitor ctx(log, "getCompressedObject");
    if (!m_stmMembers) {
        if (!checkCacheObjectStream(pdf, log)) {
            _lvPdf::pdfParseError(3772, log);
            return nullptr;
        }
        if (!m_stmMembers) {
            _lvPdf::pdfParseError(3782, log);
            return nullptr;
        }
    }
    if (index >= m_refGenNum) {
        _lvPdf::pdfParseError(3783, log);
        return nullptr;
    }
    if (!m_stmMembers[index]) {
        log.LogDataUint32("objIdx", index);
        log.LogDataUint32("szObjectStream", m_refGenNum);
        _lvPdf::pdfParseError(3773, log);
        return nullptr;
    }
    return m_stmMembers[index];
}
