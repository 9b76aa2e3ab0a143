// Signing options from outside JSON laid out as a signature appearance on
// a fixed page: placement, sizes, text, icons and the signature JPEG. The
// input's last byte picks the page's rotation and whether the seed JPEG
// below is set.
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "json/ClsJsonObject.h"
#include "pdf/_lvPdf.h"
#include "pdf/_lvPdfObject.h"
#include "pdf/_lvPdfPage.h"
#include "x509/CertPool.h"

namespace {

// A 1 by 1 pixel baseline JPEG header (the scan data need not decode).
const unsigned char kJpeg[] = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x01, 0x00, 0x01,
                               0x01, 0x01, 0x11, 0x00, 0xFF, 0xDA, 0x00, 0x02, 0x00, 0xFF, 0xD9};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 16) return 0;
    const uint8_t pick = data[size - 1];
    static const char* const kRotations[] = {"", "/Rotate 90", "/Rotate 180", "/Rotate 270"};
    const std::string page =
        std::string("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]") + kRotations[pick & 3] + ">>";
    const std::string objects[] = {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>", page};
    std::string doc = "%PDF-1.7\n", xref = "xref\n0 4\n0000000000 65535 f \n";
    for (int i = 0; i < 3; ++i) {
        char line[32];
        snprintf(line, sizeof line, "%010u 00000 n \n", unsigned(doc.size()));
        xref += line;
        doc += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xrefAt = doc.size();
    doc += xref + "trailer\n<</Size 4/Root 1 0 R>>\nstartxref\n" + std::to_string(xrefAt) + "\n%%EOF\n";
    _lvPdf pdf;
    DataBuffer bytes;
    bytes.append(doc.data(), uint32_t(doc.size()));
    LogNull log;
    if (!pdf.initFromBuffer(bytes, log)) return 0;
    if (pick & 4) pdf.m_signatureJpeg.append(kJpeg, sizeof kJpeg);
    pdf.m_signingTime.getCurrentLocal();
    ClsJsonObject* options = ClsJsonObject::createNewCls();
    Certificate* cert = Certificate::createNewCert();
    if (options && cert) {
        cert->incRefCount();
        XString json;
        json.appendUtf8N(reinterpret_cast<const char*>(data), unsigned(size - 1));
        _lvPdfPage page;
        _lvPdfObjHolder root(pdf.getTrailerIndirectObject("/Root", log));
        bool pending = false;
        _lvPdfObjHolder catalog(root ? pdf.pendingOrNewCopy(*root.get(), pending, log) : nullptr);
        if (options->Load(json) && catalog && catalog->checkCacheDict(pdf, log) && pdf.getPage(3, 0, page, log)) {
            const StringBuffer sigRef("9 0 R");
            pdf.addVisualSignature(*options, page, *static_cast<_lvPdfIndirectObj3*>(catalog.get()), sigRef, *cert,
                                   log);
        }
    }
    if (cert) cert->decRefCount();
    if (options) options->decRefCount();
    pdf.m_pendingUpdates.removeAllObjects();
    return 0;
}
