// A whole document from outside bytes, then the structure reports that
// walk it: every section entry with its object, the objects unreachable
// from the trailer, the document as JSON and the optimised rewrite.
#include <cstdint>

#include "core/XString.h"
#include "json/ClsJsonObject.h"
#include "pdf/ClsPdf.h"
#include "util/ClsBinData.h"
#include "util/ClsStringBuilder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    ClsPdf* pdf = ClsPdf::createNewCls();
    ClsBinData* bd = ClsBinData::createNewCls();
    bd->m_data.append(data, uint32_t(size));
    if (pdf->LoadBd(*bd)) {
        XString out;
        for (const char* name : {"AllObjectsInfo", "FindUnusedObjects", "/Page"}) {
            XString n;
            n.appendUtf8(name);
            pdf->GetPdfInfo(n, out);
        }
        ClsStringBuilder* sb = ClsStringBuilder::createNewCls();
        pdf->ToJsonSb(*sb);
        sb->decRefCount();
        ClsJsonObject* json = ClsJsonObject::createNewCls();
        pdf->WriteOptimizedBd(*json, *bd);
        json->decRefCount();
    }
    bd->decRefCount();
    pdf->decRefCount();
    return 0;
}
