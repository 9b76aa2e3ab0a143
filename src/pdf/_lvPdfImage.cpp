// JPEG images placed into a document without decoding: the file becomes
// the data of a /DCTDecode image XObject, its size, depth and colour space
// read from the frame header, and the image is named in a page's
// resources.
#include <cstdio>
#include <cstring>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "pdf/_lvPdf.h"
#include "pdf/_lvPdfDict.h"
#include "pdf/_lvPdfObject.h"
#include "xml/Jpeg.h"

namespace {

// Whether an APP14 "Adobe" segment comes before the scan: such CMYK files
// hold inverted samples (the convention of Adobe's encoders).
bool hasAdobeMarker(const unsigned char* p, uint32_t n) {
    // Starts after the two bytes of the SOI marker and hops from segment to segment.
    uint32_t at = 2;
    while (at + 4 <= n && p[at] == 0xFF) {
        const unsigned char code = p[at + 1];
        // The scan or the end of the image has been reached; segments beyond that point do not
        // count.
        if (code == 0xDA || code == 0xD9) return false;
        const uint32_t length = uint32_t(p[at + 2]) << 8 | p[at + 3];
        // The length includes its own two bytes, so less than 2 is malformed. The loop condition
        // keeps n - at - 2 from wrapping below zero.
        if (length < 2 || length > n - at - 2) return false;
        // 7 is the two length bytes plus the five letters, which keeps memcmp inside the segment.
        if (code == 0xEE && length >= 7 && memcmp(p + at + 4, "Adobe", 5) == 0) return true;
        at += 2 + length;
    }
    return false;
}

}  // namespace

// Returns the new image object, or null with width and height at zero; they receive the real size
// only on success. The JPEG bytes go in still compressed.
_lvPdfIndirectObj3* _lvPdf::createJpgImageResource(DataBuffer& jpeg, bool stripMetadata, unsigned& width,
                                                   unsigned& height, LogBase& log) {
    LogContextExitor ctx(log, "createJpgImageResource");
    width = height = 0;
    if (!jpeg.getSize()) {
        log.LogError("JPEG is empty.");
        return nullptr;
    }
    DataBuffer stripped;
    const DataBuffer* used = &jpeg;
    // Stripping is optional: if it fails, its messages are dropped and the original bytes are
    // used.
    if (stripMetadata) {
        LogNull quiet(log);
        if (_lvJpeg::writeJpegWithoutMetaData(jpeg.getData2(), jpeg.getSize(), stripped, quiet)) used = &stripped;
    }
    uint32_t w = 0, h = 0, bits = 0, components = 0;
    // Reads the header of the bytes that will be embedded, so the dictionary matches the stream
    // even after stripping. A zero width, height or depth is refused.
    if (!_lvJpeg::getJpegInfo(used->getData2(), used->getSize(), w, h, bits, components, log) || !w || !h || !bits) {
        log.LogError("Unable to parse JPEG.");
        return nullptr;
    }
    _lvPdfIndirectObj3* image = newStreamObject(used->getData2(), used->getSize(), false, log);
    if (!image) {
        pdfParseError(47600, log);
        return nullptr;
    }
    _lvPdfDict& d = *image->m_dict;
    d.addOrUpdateKeyValueStr("/Filter", "/DCTDecode");
    d.addOrUpdateKeyValueStr("/Type", "/XObject");
    d.addOrUpdateKeyValueStr("/Subtype", "/Image");
    d.addOrUpdateKeyValueUint32("/Height", h, log, false);
    d.addOrUpdateKeyValueUint32("/Width", w, log, false);
    d.addOrUpdateKeyValueUint32("/BitsPerComponent", bits, log, false);
    // One component means grey and four mean CMYK; other counts are written as RGB.
    d.addOrUpdateKeyValueStr("/ColorSpace", components == 1   ? "/DeviceGray"
                                            : components == 4 ? "/DeviceCMYK"
                                                              : "/DeviceRGB");
    // The four 1 0 pairs reverse each channel, so a stored 0 is read as full ink and the highest
    // sample as none.
    if (components == 4 && hasAdobeMarker(used->getData2(), used->getSize()))
        d.addOrUpdateKeyValueStr("/Decode", "[1 0 1 0 1 0 1 0]");
    width = w;
    height = h;
    return image;
}

// Gives the image a free name in the page's resources and returns it in name. The result must be
// checked before name is used, because a late failure leaves it filled.
bool _lvPdf::addJpgToPageResources(_lvPdfIndirectObj3& page, _lvPdfIndirectObj3* image, StringBuffer& name,
                                   LogBase& log) {
    LogContextExitor ctx(log, "addJpgToPageResources");
    name.clear();
    if (!image) return pdfParseError(84490, log);
    if (!page.checkCacheDict(*this, log) || !page.m_dict) return pdfParseError(47600, log);
    _lvPdfDict resources, xobjects;
    // Missing dictionaries are created empty first, so that getSubDictionary finds something to
    // read.
    if (!page.m_dict->hasDictKey("/Resources") && !page.m_dict->addOrUpdateKeyValueStr("/Resources", "<<>>"))
        return pdfParseError(47600, log);
    if (!page.m_dict->getSubDictionary(*this, "/Resources", resources, log)) return pdfParseError(47601, log);
    if (!resources.hasDictKey("/XObject")) resources.addOrUpdateKeyValueStr("/XObject", "<<>>");
    if (!resources.getSubDictionary(*this, "/XObject", xobjects, log)) return pdfParseError(47602, log);
    name.append("/Im0");
    // Tries numbers upwards until one is free: with /Im0 and /Im1 taken, the image becomes /Im2.
    // Existing entries are thus not replaced.
    for (unsigned i = 1; xobjects.hasDictKey(name.getString()); ++i) {
        name.clear();
        name.append("/Im");
        name.append(i);
    }
    char ref[40];
    snprintf(ref, sizeof ref, "%u %u R", image->m_objNum, unsigned(image->m_genNum));
    if (!xobjects.addOrUpdateKeyValueStr(name.getString(), ref)) return pdfParseError(47603, log);
    // The change was made in the local xobjects, so it is written back from the inside out:
    // xobjects into resources, then resources into the page. In the other order the page would
    // receive resources without the new name.
    if (!resources.addOrUpdateSubDict(*this, "/XObject", xobjects, log)) return pdfParseError(47604, log);
    if (!page.m_dict->addOrUpdateSubDict(*this, "/Resources", resources, log)) return pdfParseError(47605, log);
    return true;
}
