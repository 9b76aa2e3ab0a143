// The REST component's multipart parts: the selector, the body setters, and
// the whole multipart body rendered in memory.
#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "files/ClsStream.h"
#include "rest/ClsRest.h"
#include "util/ClsBinData.h"
#include "util/ClsStringBuilder.h"

namespace {

constexpr const char* kNoPartSelected =
    "Must first set the PartSelector property to a value such as \"1\", \"1.2\", etc.";

// Renders into memory; a stream part cannot be held there.
class MemoryPartOutput : public RestPartOutput {
public:
    explicit MemoryPartOutput(DataBuffer& out) : m_out(out) {}
    bool framing(const StringBuffer& text, LogBase& /*log*/) override {
        return m_out.append(text.getString(), text.getSize());
    }
    bool encodedBody(const DataBuffer& body, LogBase& /*log*/) override { return m_out.append(body); }
    bool streamBody(ClsStream& /*stream*/, const StringBuffer& /*compression*/, LogBase& log) override {
        log.LogError("A stream body is sent from its stream, not rendered in memory.");
        return false;
    }

private:
    DataBuffer& m_out;
};

}  // namespace

void ClsRest::get_PartSelector(XString& out) {
    CritSecExitor cs(this);
    out.setFromUtf8(m_partSelector.getString());
}

void ClsRest::put_PartSelector(XString& selector) {
    CritSecExitor cs(this);
    m_partSelector.setString(selector.getUtf8());
    // A selector of blanks becomes empty here and so means that no part is selected. Whether the
    // part exists is not checked until a method uses the selector.
    m_partSelector.trim2();
}

// Looks the part up afresh on each call, so changes to the parts or the selector take effect at
// once. It takes no lock itself: the caller must hold it for as long as it uses the pointer.
RestRequestPart* ClsRest::getSelectedPart() {
    if (m_partSelector.getSize() == 0) return nullptr;
    return RestRequestPart::resolve(m_requestParts, m_partSelector.getString());
}

MimeHeader& ClsRest::getSelectedMimeHeader() {
    RestRequestPart* part = getSelectedPart();
    // A null part, from an empty selector or one that resolve turns down, means the request's own
    // header. The body setters differ: they fail in that case.
    return part ? part->m_header : m_requestHeader;
}

// The selector goes with the parts. A leftover "2" would otherwise direct later header edits and
// body setters at a part from the old request.
void ClsRest::clearMultipartReq() {
    m_requestParts.clear();
    m_partSelector.clear();
}

bool ClsRest::isRequestMultipart() {
    StringBuffer type;
    // Both conditions are needed. Parts under a Content-Type of "application/json" do not make the
    // request multipart, and neither does "multipart/form-data" without parts.
    return !m_requestParts.empty() && m_requestHeader.getMimeFieldUtf8("Content-Type", type) &&
           type.beginsWithIgnoreCase("multipart");
}

// FullRequestMultipart uses the negated answer as its repeatable flag, so one streaming part is
// enough to rule out a resend. Empty entries in the list are skipped.
bool ClsRest::hasStreamingBody() const {
    for (const auto& part : m_requestParts)
        if (part && part->hasStreamingBody()) return true;
    return false;
}

bool ClsRest::hasIndeterminateStreamSizes() const {
    for (const auto& part : m_requestParts)
        if (part && part->hasIndeterminateStreamSizes()) return true;
    return false;
}

// Takes the folding and encoding choices from the same settings as the request header, so that
// part headers are written in the same way.
RestRequestPart::Style ClsRest::partStyle() {
    RestRequestPart::Style style;
    style.folding = m_allowHeaderFolding;
    style.httpStyle = partHeadersHttpStyle();
    return style;
}

// Clears out first, then writes all parts into it. If writing fails midway, out may hold the parts
// finished so far, so use it only when the result is true.
bool ClsRest::renderMultipartBody(DataBuffer& out, _lvIoParams& p, LogBase& log) {
    LogContextExitor ctx(log, "renderMultipartBody");
    out.clear();
    if (m_requestParts.empty()) {
        log.LogError("No request sub-parts exist.");
        return false;
    }
    StringBuffer boundary;
    // The boundary must be the one the request header names, because the receiver splits the body
    // by it. A different one would make the parts unreadable.
    if (!m_requestHeader.getAddBoundary(boundary, log)) return false;
    if (log.m_verboseLogging) log.LogDataSb("boundary", boundary);
    MemoryPartOutput sink(out);
    return RestRequestPart::writeParts(m_requestParts, boundary, partStyle(), sink, p, log);
}

// ---- The body setters ----

// Each setter edits the selected part; with none selected it changes
// nothing and fails, so that a forgotten selector is not taken for success.
#define LV_REST_PART_SETTER(name)              \
    CritSecExitor cs(this);                    \
    LogContextExitor ctx(*this, name);         \
    RestRequestPart* part = getSelectedPart(); \
    if (!part) {                               \
        m_log.LogError(kNoPartSelected);       \
        logSuccessFailure(false);              \
        return false;                          \
    }

bool ClsRest::SetMultipartBodyBinary(DataBuffer& bytes) {
    LV_REST_PART_SETTER("SetMultipartBodyBinary");
    // append adds to what is there, so without the clear a second call would join the new body to
    // the old one.
    part->m_binaryBody.clear();
    const bool ok = part->m_binaryBody.append(bytes);
    // m_bodySource tells which of the part's bodies counts. A text set earlier is not erased by
    // this method, only passed over.
    part->m_bodySource = RestRequestPart::kBinary;
    logSuccessFailure(ok);
    return ok;
}

bool ClsRest::SetMultipartBodyBd(ClsBinData& binData) {
    LV_REST_PART_SETTER("SetMultipartBodyBd");
    // Taken after the part is found and while this object is locked, so the bytes cannot change
    // during the copy.
    CritSecExitor bd(&binData);
    part->m_binaryBody.clear();
    const bool ok = part->m_binaryBody.append(binData.m_data);
    part->m_bodySource = RestRequestPart::kBinary;
    logSuccessFailure(ok);
    return ok;
}

bool ClsRest::SetMultipartBodyString(XString& text) {
    LV_REST_PART_SETTER("SetMultipartBodyString");
    part->m_textBody.copyFromX(text);
    part->m_bodySource = RestRequestPart::kText;
    logSuccessFailure(true);
    return true;
}

bool ClsRest::SetMultipartBodySb(ClsStringBuilder& sb) {
    LV_REST_PART_SETTER("SetMultipartBodySb");
    CritSecExitor b(&sb);
    // The text is copied under the lock of sb, so later edits to sb do not reach the request.
    part->m_textBody.copyFromX(sb.m_str);
    part->m_bodySource = RestRequestPart::kText;
    logSuccessFailure(true);
    return true;
}

bool ClsRest::SetMultipartBodyStream(ClsStream& stream) {
    LV_REST_PART_SETTER("SetMultipartBodyStream");
    // Only the stream is attached here and its content is not rendered. Such a part cannot go
    // through renderMultipartBody, because MemoryPartOutput refuses streams.
    part->setStream(&stream);
    part->m_bodySource = RestRequestPart::kStream;
    logSuccessFailure(true);
    return true;
}

#undef LV_REST_PART_SETTER

bool ClsRest::ClearAllParts() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ClearAllParts");
    // The request header is left alone. Its Content-Type may still say multipart, but
    // isRequestMultipart gives false until parts are added again.
    clearMultipartReq();
    logSuccessFailure(true);
    return true;
}
