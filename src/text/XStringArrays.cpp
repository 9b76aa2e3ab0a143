/*
 * Carries strings from the arrays into XString values and searches them, taking the array text as
 * UTF-8. The functions that fill out empty it first, so a failure does not leave its earlier text
 * behind.
 */
#include "text/XStringArrays.h"

#include "core/ExtPtrArray.h"
#include "core/ExtPtrArrayXs.h"
#include "core/StringBuffer.h"
#include "core/XString.h"

bool sbArrayGetX(const ExtPtrArraySb& arr, int i, XString& out) {
    out.clear();
    const StringBuffer* sb = arr.sbAt(i);
    return sb && out.setFromSbUtf8(*sb);
}

bool sbArrayJoinX(const ExtPtrArraySb& arr, const char* separator, XString& out) {
    out.clear();
    bool ok = true;
    bool first = true;
    for (int i = 0; i < arr.getSize(); ++i) {
        const StringBuffer* sb = arr.sbAt(i);
        if (!sb) continue;
        // Tied to the first string joined, not to index 0, so a leading null slot adds no
        // separator. The append stands before ok so that joining goes on after a failure.
        if (!first) ok = out.appendAnsi(separator) && ok;
        ok = out.appendSbUtf8(*sb) && ok;
        first = false;
    }
    return ok;
}

bool sbArrayPopX(ExtPtrArraySb& arr, XString& out) {
    out.clear();
    if (arr.getSize() == 0) return false;
    StringBuffer* sb = static_cast<StringBuffer*>(arr.pop());
    if (!sb) return false;
    bool ok = sb->isValidObject() && out.setFromSbUtf8(*sb);
    // Runs whether or not the conversion worked: a failed pop still removes the string.
    StringBuffer::deleteSb(sb);
    return ok;
}

bool xsArrayContains(const ExtPtrArrayXs& arr, const char* text, bool noCase) {
    if (!text) return false;
    for (int i = 0; i < arr.getSize(); ++i) {
        XString* xs = static_cast<XString*>(arr.elementAt(i));
        if (!xs || !xs->isValidObject()) continue;
        if (noCase ? xs->equalsIgnoreCaseUtf8(text) : xs->equalsUtf8(text)) return true;
    }
    return false;
}
