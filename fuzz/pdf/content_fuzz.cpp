// Outside bytes as the content stream of a page whose resources hold a
// font with a ToUnicode CMap, a font with a code page, and a Form XObject
// that draws the same bytes again; the page's text is extracted.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "pdf/ClsPdf.h"
#include "util/ClsBinData.h"
#include "util/ClsStringArray.h"

namespace {

// The length counts only the data, not the newline put before endstream, so three bytes of data
// give /Length 3. No filter is added here, so the input reaches the content parser just as it
// came.
std::string stream(const std::string& dict, const std::string& data) {
    return "<<" + dict + "/Length " + std::to_string(data.size()) + ">>\nstream\n" + data + "\nendstream";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    const std::string content(reinterpret_cast<const char*>(data), size);
    const std::string cmap =
        "begincodespacerange <00> <FF> endcodespacerange 1 beginbfrange <20> <7E> <0020> endbfrange";
    // An object's number is its position here plus one: the page content at index 3 is object 4
    // and the form at index 7 is object 8. Inserting or reordering entries breaks the references
    // written inside the strings. The form holds the same bytes as the page, so input that draws
    // Fm0 also makes the form name itself.
    const std::vector<std::string> objects = {
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Kids[3 0 R]/Count 1>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R/Resources<</Font<</F1 5 0 R/F2 6 0 R>>"
        "/XObject<</Fm0 8 0 R>>>>>>",
        stream("", content),
        "<</Type/Font/Subtype/Type1/Encoding/WinAnsiEncoding/ToUnicode 7 0 R>>",
        "<</Type/Font/Subtype/Type0/Encoding/Identity-H>>",
        stream("", cmap),
        stream("/Type/XObject/Subtype/Form/BBox[0 0 1 1]", content),
    };
    std::string doc = "%PDF-1.7\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it points at the object's number; the first is
        // 9, the length of the header line.
        offsets.push_back(doc.size());
        doc += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = doc.size();
    // One more than the object count, because the table begins with the free entry for object 0.
    doc += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t o : offsets) {
        char line[32];
        // A cross-reference entry is exactly 20 bytes, line ending included, hence the zero
        // padding and the space before the newline.
        snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        doc += line;
    }
    // Size is written out as 9, eight objects plus entry 0, and must change together with the
    // object list.
    doc += "trailer\n<</Size 9/Root 1 0 R>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";

    ClsPdf* pdf = ClsPdf::createNewCls();
    ClsBinData* bd = ClsBinData::createNewCls();
    ClsStringArray* sa = ClsStringArray::createNewCls();
    bd->m_data.append(doc.data(), uint32_t(doc.size()));
    if (pdf->LoadBd(*bd)) pdf->ExtractPageTextSa(1, *sa);
    sa->decRefCount();
    bd->decRefCount();
    pdf->decRefCount();
    return 0;
}
