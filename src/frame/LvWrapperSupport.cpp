#include "frame/LvWrapperSupport.h"

#include "lumvek/LvByteData.h"

namespace {

// Stands in for the text or bytes of a holder whose own allocation failed:
// what a component writes there is dropped.
XString& scratchText() {
    thread_local XString text;
    text.clear();
    return text;
}

DataBuffer& scratchBytes() {
    thread_local DataBuffer bytes;
    bytes.clear();
    return bytes;
}

}  // namespace

namespace lvw {

XString& textOf(LvString& s) {
    XString* text = s.getImpl();
    return text ? *text : scratchText();
}

XString& filledText(LvString& s) {
    XString& text = textOf(s);
    // The holder is filled again at once, most often with a text of the
    // same size: a small one keeps its blocks from one call to the next.
    text.clearKeepingSmallBlocks();
    return text;
}

DataBuffer& bytesOf(LvByteData& b) {
    DataBuffer* bytes = b.getImpl();
    return bytes ? *bytes : scratchBytes();
}

void logForm(ClsBase* base, LogForm form, XString& out) {
    if (!base) {
        out.appendUtf8("m_base is NULL.");
        return;
    }
    if (form == kLogXml)
        base->get_LastErrorXml(out);
    else if (form == kLogHtml)
        base->get_LastErrorHtml(out);
    else
        base->get_LastErrorText(out);
}

void reportEscape(ClsBase* base, const char* what) noexcept {
    if (!base) return;
    try {
        LogBase& log = base->getLogBase();
        log.LogError("The call ended on an internal error and failed.");
        if (what) log.LogData("error", what);
    } catch (...) {
        // The log itself could not grow; the failure is still reported.
    }
    base->put_LastMethodSuccess(false);
}

int advanceRing(int32_t& idx, LvString* (&slots)[10], bool secure) {
    int next = idx + 1;
    if (next > 9) next = 0;
    idx = next;
    if (!slots[next]) {
        slots[next] = LvString::createNew();
        if (slots[next] && secure) slots[next]->put_SecureClear(true);
    }
    return next;
}

}  // namespace lvw
