// The PDF component's page text: a page's content streams, decoded and
// joined, and the paragraphs the content-stream interpreter finds in them.
#include "core/DataBuffer.h"
#include "core/ExtIntArray.h"
#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "pdf/ClsPdf.h"
#include "pdf/_lvPdfDict.h"
#include "pdf/_lvPdfObject.h"
#include "pdf/_lvPdfPage.h"
#include "pdf/PdfContentStream.h"
#include "text/EncodingConvert.h"
#include "util/ClsStringArray.h"

namespace {

// Content streams one page may join.
constexpr int kMaxContentStreams = 10000;

// A null stream is refused like an object of another kind, so callers pass on what they fetched
// without a check. Decoding goes to a local buffer first, so a stream that fails to decode adds
// nothing to out.
bool appendStreamData(_lvPdf& pdf, _lvPdfIndirectObj* stream, DataBuffer& out, LogBase& log) {
    if (!stream || stream->m_kind != kPdfStream) {
        log.LogError("A page content is not a stream.");
        return false;
    }
    DataBuffer data;
    if (!stream->easyGetStreamData(pdf, data, log)) return false;
    // Streams are joined as if one: a line end keeps the last token of one
    // apart from the first of the next.
    return out.append(data) && out.appendChar('\n');
}

}  // namespace

// Takes a zero-based index. A negative one returns before out is touched. Later failures can leave
// the streams already joined in out, so its content counts only when the result is true.
bool ClsPdf::getPageContentsDb(int index, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "getPageContentsSb");
    if (index < 0) {
        log.LogError("page index is negative.");
        return false;
    }
    out.clear();
    _lvPdfObjHolder page(getPageObject(index, log));
    if (!page || !page->checkCacheDict(m_pdf, log) || !page->m_dict) {
        log.LogError("No such page.");
        return false;
    }
    if (!page->m_dict->hasDictKey("/Contents")) return true;  // a blank page
    _lvPdfObjHolder contents(page->m_dict->getKeyObj(m_pdf, "/Contents", log));
    if (!contents) return false;
    if (contents->m_kind == kPdfStream) return appendStreamData(m_pdf, contents.get(), out, log);
    if (contents->m_kind != kPdfArray) {
        log.LogError("Page /Contents is neither a stream nor an array.");
        return false;
    }
    // nums and gens run in parallel: entry i of both names one stream. Array order must be kept,
    // because an operator may stand in one stream and its operands in the one before.
    ExtIntArray nums, gens;
    if (!contents->getArrayOfReferences(m_pdf, nums, gens, log) || nums.getSize() > kMaxContentStreams) return false;
    for (int i = 0; i < nums.getSize(); ++i) {
        _lvPdfObjHolder stream(m_pdf.fetchPdfObject(uint32_t(nums.elementAt(i)), uint32_t(gens.elementAt(i)), log));
        if (!appendStreamData(m_pdf, stream.get(), out, log)) return false;
    }
    return true;
}

// Takes a one-based page number: page 1 is index 0, and page 0 becomes -1, which getPageContentsDb
// refuses. Paragraphs move to sa only when the whole page was interpreted, so a failed page adds
// none.
bool ClsPdf::ExtractPageTextSa(int pageNum, ClsStringArray& sa) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ExtractPageTextSa");
#if defined(_WIN32)
    // The Windows build carries no text extraction.
    (void)pageNum;
    (void)sa;
    m_log.LogError("Text extraction is not available in this build.");
    logSuccessFailure(false);
    return false;
#else
    const int index = pageNum - 1;
    DataBuffer content;
    bool ok = getPageContentsDb(index, content, m_log);
    _lvPdfPage page;
    if (ok) {
        _lvPdfObjHolder pageObj(getPageObject(index, m_log));
        ok = pageObj && page.takePage(m_pdf, pageObj.get(), m_log);
    }
    PdfContentStream stream;
    if (ok) ok = stream.loadContentStream(m_pdf, page, 0, 0, content, m_log);
    if (ok) {
        // Taking from the front keeps the paragraphs in the order they were finished. Nothing here
        // clears sa first.
        while (stream.m_paragraphs.getSize())
            sa.takeSbUtf8(static_cast<StringBuffer*>(stream.m_paragraphs.removeAt(0)));
    }
    logSuccessFailure(ok);
    return ok;
#endif
}

// The index is zero-based, unlike the page number of ExtractPageTextSa. A blank page gives true
// and an empty string.
bool ClsPdf::GetPageContents(int index, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetPageContents");
    out.clear();
    DataBuffer content;
    bool ok = getPageContentsDb(index, content, m_log);
    if (ok && content.getSize()) {
        EncodingConvert conv;
        DataBuffer utf8;
        // The stream bytes are read as Windows-1252 and written as UTF-8, so byte E9 becomes C3
        // A9. Fonts play no part here.
        ok = conv.EncConvert(1252, 65001, content.getData2(), content.getSize(), utf8, m_log) &&
             out.appendUtf8N(reinterpret_cast<const char*>(utf8.getData2()), utf8.getSize());
    }
    logSuccessFailure(ok);
    return ok;
}
