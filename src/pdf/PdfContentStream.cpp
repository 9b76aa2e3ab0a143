// The content-stream text interpreter. Text flows from the string just read
// (on deck) to the raw codes of the paragraph, to its UTF-16 text, to a
// finished paragraph; raw codes are converted with the font that was
// current when they were shown.
#include "pdf/PdfContentStream.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "pdf/_lvPdf.h"
#include "pdf/_lvPdfCmap.h"
#include "pdf/_lvPdfDict.h"
#include "pdf/_lvPdfObject.h"
#include "pdf/_lvPdfPage.h"

namespace {

bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == 0; }

bool isDelimiter(unsigned char c) {
    return isSpace(c) || c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%';
}

// The byte at p, or a space past the end: one- and two-byte look-ahead
// never leaves the content.
unsigned char at(const unsigned char* p, const unsigned char* end) { return p < end ? *p : ' '; }

// Whether the keyword stands at p as a whole token.
bool keywordAt(const unsigned char* p, const unsigned char* end, const char* word) {
    // The length test comes first so that memcmp stays inside the content, and p + n == end is
    // tested before p[n] is read. "null]" matches, "nullx" does not.
    const size_t n = strlen(word);
    if (size_t(end - p) < n || memcmp(p, word, n) != 0) return false;
    return p + n == end || isDelimiter(p[n]);
}

// UTF-16 big-endian to UTF-8; a lone surrogate becomes U+FFFD.
bool utf16ToUtf8(const DataBuffer& utf16, StringBuffer& out) {
    const unsigned char* p = utf16.getData2();
    const uint32_t n = utf16.getSize() & ~1u;
    std::string text;
    text.reserve(n);
    for (uint32_t i = 0; i < n; i += 2) {
        uint32_t c = uint32_t(p[i]) << 8 | p[i + 1];
        // A high surrogate is joined with the next unit only if that is a low one: D83D DE00 gives
        // 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80. Otherwise i stays put and
        // the next unit is read on its own.
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < n) {
            const uint32_t low = uint32_t(p[i + 2]) << 8 | p[i + 3];
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;
        if (c < 0x80) {
            text += char(c);
        } else if (c < 0x800) {
            text += char(0xC0 | c >> 6);
            text += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            text += char(0xE0 | c >> 12);
            text += char(0x80 | (c >> 6 & 0x3F));
            text += char(0x80 | (c & 0x3F));
        } else {
            text += char(0xF0 | c >> 18);
            text += char(0x80 | (c >> 12 & 0x3F));
            text += char(0x80 | (c >> 6 & 0x3F));
            text += char(0x80 | (c & 0x3F));
        }
    }
    return out.appendN(text.data(), uint32_t(text.size()));
}

}  // namespace

// ---- Operands ----

float PdfArgStack::floatArgAt(unsigned i) const { return i < m_count ? strtof(m_slots[i], nullptr) : 0.0f; }

// Copies the token at p onto the stack as text and moves p past it. On failure p stays, so the
// context that interpret logs is at the token. A slot must hold kMaxArgLen bytes and the
// terminating zero.
bool PdfArgStack::consumeArg(const unsigned char*& p, const unsigned char* end, LogBase& log) {
    // The search starts one byte in because a name begins with '/', itself a delimiter; started at
    // p, the token would be empty.
    const unsigned char* q = p + 1;
    while (q < end && !isDelimiter(*q)) ++q;
    const size_t n = size_t(q - p);
    if (n > kMaxArgLen) {
        log.LogError("Arg too long");
        log.LogDataQP2("arg", p, uint32_t(n > 200 ? 200 : n));
        return false;
    }
    if (m_count >= kMaxArgs) {
        log.LogError("Arg stack overflow.");
        return false;
    }
    memcpy(m_slots[m_count], p, n);
    m_slots[m_count][n] = 0;
    ++m_count;
    p = q;
    return true;
}

// ---- Text state ----

void PdfTextState::copyTextState(PdfTextState& other, bool reset) {
    // Neither m_logOps nor the two counters are copied. With reset, the counters cleared are those
    // of the source: placeOnDeck passes m_cur, which then counts afresh for the next string.
    m_charSpacing = other.m_charSpacing;
    m_wordSpacing = other.m_wordSpacing;
    m_horizScaling = other.m_horizScaling;
    m_fontSize = other.m_fontSize;
    m_leading = other.m_leading;
    memcpy(m_tm, other.m_tm, sizeof m_tm);
    memcpy(m_tlm, other.m_tlm, sizeof m_tlm);
    if (reset) other.m_newMatrixCount = other.m_lineBreakCount = 0;
}

// field is one of this object's own members, picked by textOperator. With a wrong operand count it
// keeps its old value; textOperator ignores the false result and the scan goes on.
bool PdfTextState::setTextStateItem(const char* op, float& field, const PdfArgStack& args, LogBase& log) {
    if (args.stackSize() != 1) {
        log.LogError("Invalid num args for text state update");
        log.LogData("textStateOp", op);
        return false;
    }
    field = args.floatArgAt(0);
    if (m_logOps) {
        StringBuffer text(args.argAt(0));
        text.appendChar(' ');
        text.append(op);
        log.LogData(op, text.getString());
    }
    return true;
}

// diffs receives new minus old for the six entries, and is filled only when the result is true.
bool PdfTextState::setMatrix(const PdfArgStack& args, float diffs[6], LogBase& log) {
    if (args.stackSize() != 6) {
        log.LogError("Invalid num args for text matrix");
        return false;
    }
    bool changed = false;
    for (unsigned i = 0; i < 6; ++i) {
        const float v = args.floatArgAt(i);
        diffs[i] = v - m_tm[i];
        if (v != m_tm[i]) changed = true;
        m_tm[i] = m_tlm[i] = v;
    }
    // Line breaks counted from earlier moves are dropped once the position is set outright;
    // checkNewParagraph then judges the distance from m_prev. Setting the same matrix again leaves
    // both counters alone.
    if (changed) {
        ++m_newMatrixCount;
        m_lineBreakCount = 0;
    }
    if (m_logOps) log.LogInfo("Tm");
    return true;
}

// Moves start from the line's own start in m_tlm, not from m_tm. A purely horizontal move is no
// line break: "40 0 Td" counts none, "0 -14 Td" counts one.
void PdfTextState::moveToStartOfNextLine(float tx, float ty, LogBase& log) {
    m_tlm[4] += tx;
    m_tlm[5] += ty;
    memcpy(m_tm, m_tlm, sizeof m_tm);
    if (m_logOps) {
        char text[160];
        snprintf(text, sizeof text, "%.2f %.2f %.2f %.2f %.2f %.2f updated Tm", m_tm[0], m_tm[1], m_tm[2], m_tm[3],
                 m_tm[4], m_tm[5]);
        log.LogData("updatedTm", text);
    }
    if (ty != 0) ++m_lineBreakCount;
}

// ---- Paragraph assembly ----

void PdfContentStream::trimTrailingWsUtf16(DataBuffer& buf) {
    while (buf.getSize() >= 2) {
        const unsigned char* e = buf.getData2() + buf.getSize() - 2;
        if (e[0] != 0 || (e[1] != 0x20 && e[1] != 0x09)) break;
        buf.shorten(2);
    }
}

void PdfContentStream::logProximity(const unsigned char* start, const unsigned char* p, const unsigned char* end,
                                    LogBase& log) {
    // At the end of the content there is no byte to mark. Otherwise up to 40 bytes go on each
    // side: for offset 100, offsets 60 to 99 and 101 to 140.
    if (p >= end) return;
    const unsigned char* from = p - start > 40 ? p - 40 : start;
    const unsigned char* to = end - p > 41 ? p + 41 : end;
    StringBuffer text;
    text.appendN(reinterpret_cast<const char*>(from), uint32_t(p - from));
    text.append("-->");
    text.appendChar(char(*p));
    text.append("<--");
    text.appendN(reinterpret_cast<const char*>(p + 1), uint32_t(to - p - 1));
    log.LogDataQP2("error", reinterpret_cast<const unsigned char*>(text.getString()), text.getSize());
}

bool PdfContentStream::pushRawToUtf16(LogBase& log) {
    if (!m_accumRaw.getSize()) return true;
    const bool ok = m_cmap && m_cmap->convertRawToUtf16(m_accumRaw, m_accumUtf16, log);
    if (!ok) log.LogError("Failed to convert raw to utf16");
    // Cleared on failure too, or codes that one font could not convert would be tried again with
    // the next.
    m_accumRaw.clear();
    return ok;
}

// Makes one paragraph of the converted text and empties that buffer whatever happens. Raw codes
// still waiting are not included, so callers run pushRawToUtf16 first. caller serves the log only.
void PdfContentStream::pushUtf16ToNewParagraph(int caller, LogBase& log) {
    if (m_cur.m_logOps) {
        log.LogDataLong("calledFrom", caller);
        log.LogDataUint32("sz", m_accumUtf16.getSize());
    }
    StringBuffer* para = StringBuffer::createNewSB();
    if (para && utf16ToUtf8(m_accumUtf16, *para)) {
        para->trim2();
        // A paragraph that is blank after trimming is dropped. Once appendSb succeeds the list
        // keeps the buffer, and the null pointer turns the delete below into a no-op; otherwise
        // the delete frees it.
        if (para->getSize() && m_paragraphs.appendSb(para)) para = nullptr;
    }
    delete para;
    m_accumUtf16.clear();
}

void PdfContentStream::injectString(const char* text, LogBase& log) {
    if (!m_cmap || !text) return;
    // Raw codes were shown before the injected text, so they are converted first; otherwise a
    // space meant to follow "Hello" would land ahead of it.
    if (!pushRawToUtf16(log)) {
        log.LogError("Failed to convert raw bytes to utf-16");
        return;
    }
    for (const char* c = text; *c; ++c) {
        m_accumUtf16.appendChar(0);
        m_accumUtf16.appendChar(*c);
    }
}

void PdfContentStream::lineBreak(LogBase& log) {
    pushRawToUtf16(log);
    trimTrailingWsUtf16(m_accumUtf16);
    m_accumUtf16.appendChar(0);
    m_accumUtf16.appendChar('\n');
}

// Last step for a string that has been judged: its codes join the raw ones, and its state becomes
// what the next string is compared with. Text of an ended paragraph must be flushed before this
// call.
void PdfContentStream::placeOnDeck() {
    m_accumRaw.append(m_accumOnDeck);
    m_accumOnDeck.clear();
    m_prev.copyTextState(m_cur, true);
}

// Decides how the string on deck joins the text before it: as a new paragraph, after a line break,
// or directly. Showing text does not advance m_tm, so the distances run between the starting
// points of two strings. The result is true in every case; a missing font is only logged.
bool PdfContentStream::checkNewParagraph(LogBase& log) {
    if (!m_cmap) log.LogError("No CMap!");
    const float dy = std::fabs(m_cur.m_tm[5] - m_prev.m_tm[5]);
    bool newParagraph = false;
    // With a leading of 12, a distance of 18 is a ratio of 1.5 and starts a paragraph; a distance
    // of 12 does not.
    if (m_prev.m_leading != 0 && dy / std::fabs(m_prev.m_leading) >= 1.5f) newParagraph = true;
    // Both font sizes are tried, and a size of 0 is passed over. At size 10 a distance of 20 gives
    // 2, a new paragraph; 12 gives 1.2, a line break. Both sizes may raise the count, which is
    // only tested for being nonzero.
    for (const float size : {m_prev.m_fontSize, m_cur.m_fontSize}) {
        if (newParagraph || size == 0) continue;
        const float r = dy / std::fabs(size);
        if (r >= 1.85f)
            newParagraph = true;
        else if (r >= 1)
            ++m_cur.m_lineBreakCount;
    }
    // After a new matrix, both scales must have changed by more than a tenth to start a paragraph,
    // as from a heading at 24 to text at 12, ratio 0.5. A previous scale of 0 counts as unchanged,
    // which avoids the division.
    if (!newParagraph && m_cur.m_newMatrixCount) {
        const float sx = m_prev.m_tm[0] != 0 ? m_cur.m_tm[0] / m_prev.m_tm[0] : 1;
        const float sy = m_prev.m_tm[3] != 0 ? m_cur.m_tm[3] / m_prev.m_tm[3] : 1;
        const bool outX = sx < 0.9f || sx > 1.1f, outY = sy < 0.9f || sy > 1.1f;
        if (outX && outY) newParagraph = true;
    }
    if (!newParagraph && m_prev.m_fontSize != 0) {
        // A sideways jump of 40 font sizes, 400 units at size 10, counts as a new line even at the
        // same height.
        const float rx = std::fabs(m_cur.m_tm[4] - m_prev.m_tm[4]) / std::fabs(m_prev.m_fontSize);
        if (rx >= 40) ++m_cur.m_lineBreakCount;
    }
    // The text converted here is that of the earlier strings. The one on deck joins m_accumRaw
    // only at placeOnDeck below, so it opens the new paragraph or line.
    if (newParagraph) {
        if (m_cmap) {
            pushRawToUtf16(log);
            pushUtf16ToNewParagraph(38533, log);
        }
    } else if (m_cur.m_lineBreakCount && m_cmap) {
        lineBreak(log);
    }
    placeOnDeck();
    return true;
}

void PdfContentStream::forcePushNewParagraph(int caller, LogBase& log) {
    if (m_cmap) {
        pushRawToUtf16(log);
        pushUtf16ToNewParagraph(caller, log);
    }
    placeOnDeck();
}

// ---- Strings ----

bool PdfContentStream::consumeRawString(const unsigned char*& p, const unsigned char* end, LogBase& log) {
    // p enters on the opening parenthesis and leaves just past the matching close. The bytes go on
    // deck as font codes; those read before a failure stay there.
    int nesting = 1;
    ++p;
    while (p < end) {
        const unsigned char c = *p++;
        if (c == '\\') {
            if (p >= end) break;
            const unsigned char e = *p++;
            switch (e) {
                case 'n': m_accumOnDeck.appendChar('\n'); break;
                case 'r': m_accumOnDeck.appendChar('\r'); break;
                case 't': m_accumOnDeck.appendChar('\t'); break;
                case 'b': m_accumOnDeck.appendChar('\b'); break;
                case 'f': m_accumOnDeck.appendChar('\f'); break;
                case '\r':
                    if (p < end && *p == '\n') ++p;
                    break;
                case '\n': break;
                default:
                    if (e >= '0' && e <= '7') {
                        // One to three octal digits: \101 is 65, and \0053 is byte 5 followed by
                        // the character 3. The mask keeps eight bits, so \777 gives 255.
                        unsigned v = unsigned(e - '0');
                        for (int k = 0; k < 2 && p < end && *p >= '0' && *p <= '7'; ++k)
                            v = v * 8 + unsigned(*p++ - '0');
                        m_accumOnDeck.appendChar(char(v & 0xFF));
                    } else {
                        // \\, \( and \) give the byte itself, as in any
                        // PDF string.
                        m_accumOnDeck.appendChar(char(e));
                    }
            }
            continue;
        }
        if (c == '(') {
            ++nesting;
            continue;
        }
        if (c == ')') {
            if (--nesting == 0) return true;
            continue;
        }
        if (c == '\r') {
            if (p < end && *p == '\n') ++p;
            m_accumOnDeck.appendChar('\n');
            continue;
        }
        m_accumOnDeck.appendChar(char(c));
    }
    log.LogError("Failed to consume string in content stream.");
    return false;
}

bool PdfContentStream::consumeHexString(const unsigned char*& p, const unsigned char* end) {
    int high = -1;
    for (++p; p < end && *p != '>'; ++p) {
        const unsigned char c = *p;
        int v = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (v < 0) continue;
        if (high < 0) {
            high = v;
        } else {
            m_accumOnDeck.appendChar(char(high << 4 | v));
            high = -1;
        }
    }
    // A last digit without a partner is taken as if 0 followed: 901FA gives 90 1F A0.
    if (high >= 0) m_accumOnDeck.appendChar(char(high << 4));
    if (p >= end) return false;
    ++p;
    return true;
}

// Strings are handled as soon as they are read, before the Tj or TJ that shows them is reached.
// Inside an array they stay on deck, so the pieces of (W) 80 (orld) are judged once, at the
// closing bracket.
bool PdfContentStream::stringShown(const unsigned char*& p, const unsigned char* end, LogBase& log) {
    m_args.clear();
    // ' and " move to the next line before they show their string.
    const unsigned char* q = p;
    while (q < end && isSpace(*q)) ++q;
    if (q < end && (*q == '\'' || *q == '"')) {
        // The move must come before checkNewParagraph, which compares the position in m_cur with
        // that of the previous string.
        m_cur.moveToStartOfNextLine(0, -m_cur.m_leading, log);
        p = q + 1;
    }
    if (m_arrayDepth == 0) return checkNewParagraph(log);
    return true;
}

// ---- Form XObjects ----

bool PdfContentStream::followForm(_lvPdf& pdf, _lvPdfPage& page, const char* name, int depth, LogBase& log) {
    // Interprets a drawn form in place, so its text falls where the Do stands. False stops the
    // whole page; a name that leads to no form gives true, as no text is lost.
    if (!name || !page.m_resources) return true;
    _lvPdfDict xobjects;
    LogNull quiet(log);
    if (!page.m_resources->getSubDictionary(pdf, "/XObject", xobjects, quiet)) return true;
    _lvPdfObjHolder form(xobjects.getKeyObj(pdf, name, quiet));
    if (!form || form->m_kind != kPdfStream || !form->checkCacheDict(pdf, quiet) || !form->m_dict ||
        !form->m_dict->dictKeyValueEquals("/Subtype", "/Form"))
        return true;  // an image, or nothing: no text
    // Counts every draw, repeats included. The depth limit alone would not bound the work: if each
    // form draws the next one ten times, three levels already make 1000 draws of the innermost.
    if (++m_formsDrawn > kMaxFormsDrawn) {
        log.LogError("Too many Form XObjects drawn.");
        return false;
    }
    if (depth >= kMaxFormDepth) {
        log.LogError("Form XObjects nest too deeply.");
        return false;
    }
    // m_activeForms holds the forms now being interpreted. Finding this one there means its own
    // content led back to it, directly or through another form. Drawing a form twice in a row
    // passes, as it is popped in between.
    for (int i = 0; i < m_activeForms.getSize(); ++i) {
        if (uint32_t(m_activeForms.elementAt(i)) == form->m_objNum) {
            log.LogError("A Form XObject draws itself.");
            log.LogDataUint32("objNum", form->m_objNum);
            return false;
        }
    }
    DataBuffer data;
    if (!form->easyGetStreamData(pdf, data, log)) {
        log.LogError("Failed to get Form XObject data.");
        return false;
    }
    // The form's own resources when it has them, else those of the page.
    _lvPdfPage formPage;
    // formPage is declared outside the if below because scope may point to it throughout
    // interpret.
    _lvPdfPage* scope = &page;
    if (form->m_dict->hasDictKey("/Resources")) {
        if (!formPage.takePage(pdf, form.get(), log)) return false;
        scope = &formPage;
    }
    m_activeForms.append(int(form->m_objNum));
    const bool ok = interpret(pdf, *scope, data.getData2(), data.getSize(), depth + 1, log);
    m_activeForms.pop();
    return ok;
}

// ---- The interpreter ----

bool PdfContentStream::loadContentStream(_lvPdf& pdf, _lvPdfPage& page, uint32_t, uint32_t, DataBuffer& content,
                                         LogBase& log) {
    LogContextExitor ctx(log, "loadContentStream");
    if (!content.getSize()) {
        log.LogInfo("The content stream is empty.");
        return true;
    }
    // Only the text states and the font start afresh; buffers, counters and m_paragraphs carry
    // over. Use a new object for each page, as ExtractPageTextSa does.
    m_prev = PdfTextState();
    m_cur = PdfTextState();
    // Operator logging only when asked: it costs more than the scan.
    m_prev.m_logOps = m_cur.m_logOps = log.m_verboseLogging;
    m_cmap = nullptr;
    const bool ok = interpret(pdf, page, content.getData2(), content.getSize(), 0, log);
    // Runs even when interpret failed, so m_paragraphs can hold part of a page while the result is
    // false.
    if (m_cmap) pushRawToUtf16(log);
    pushUtf16ToNewParagraph(38102, log);
    return ok;
}

// Takes one token per turn, trying it as an operand first and then as an operator. The handlers
// move p, and one that returns kNext must have moved it, or the loop would not end. kStop has the
// surroundings logged here; kStopped means that was already done.
bool PdfContentStream::interpret(_lvPdf& pdf, _lvPdfPage& page, const unsigned char* start, uint32_t n, int depth,
                                 LogBase& log) {
    const unsigned char* p = start;
    const unsigned char* end = start + n;
    while (p < end) {
        if (isSpace(*p)) {
            ++p;
            continue;
        }
        Step step = readOperand(p, end, log);
        if (step == kNotMine) step = runOperator(pdf, page, start, p, end, depth, log);
        if (step == kNext) continue;
        if (step == kNotMine) {
            log.LogError("Unrecognized token in PDF content stream");
            log.LogError("got to end of loop!");
        }
        if (step != kStopped) logProximity(start, p, end, log);
        return false;
    }
    return true;
}

void PdfContentStream::skipOperator(const unsigned char*& p, int length) {
    p += length;
    m_args.clear();
}

PdfContentStream::Step PdfContentStream::fail(const char* error, LogBase& log) {
    log.LogError(error);
    return kStop;
}

PdfContentStream::Step PdfContentStream::readOperand(const unsigned char*& p, const unsigned char* end, LogBase& log) {
    switch (*p) {
        case '%':
            while (p < end && *p != '\n' && *p != '\r') ++p;
            return kNext;
        case '(':
            m_args.clear();
            if (!consumeRawString(p, end, log) || !stringShown(p, end, log)) return kStop;
            return kNext;
        case '<':
            if (at(p + 1, end) == '<') return skipPropertyList(p, end, log);
            m_args.clear();
            if (!consumeHexString(p, end)) return fail("Failed to consume string in content stream.", log);
            return stringShown(p, end, log) ? kNext : kStop;
        case '[':
            ++m_arrayDepth;
            skipOperator(p, 1);
            return kNext;
        case ']':
            skipOperator(p, 1);
            // Strings still on deck are judged here as one; text before a wide gap was placed when
            // the gap was read.
            if (m_arrayDepth <= 1 && m_accumOnDeck.getSize()) checkNewParagraph(log);
            m_arrayDepth = 0;
            return kNext;
        case '/': return m_args.consumeArg(p, end, log) ? kNext : fail("Failed to consume name value.", log);
        case '-':
        case '+':
        case '.':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9': {
            if (!m_args.consumeArg(p, end, log)) return fail("Failed to consume numeric value.", log);
            // A large adjustment inside a shown array is a word gap.
            if (m_arrayDepth && m_btCount) {
                // The number just read is on top of the stack. In (Hello) -250 (world), Hello is
                // placed first, then the space is added behind it, and world goes on deck. An
                // adjustment of -80 stays below 200 and adds nothing.
                const float adjust = std::fabs(m_args.floatArgAt(m_args.stackSize() - 1));
                if (adjust >= 200) {
                    if (m_accumOnDeck.getSize()) checkNewParagraph(log);
                    injectString(" ", log);
                }
            }
            return kNext;
        }
        default: break;
    }
    // Tested before operators, because n and f are operators themselves: "null" and "false" would
    // otherwise be taken apart letter by letter. The values are not put on the stack.
    if (keywordAt(p, end, "true") || keywordAt(p, end, "null")) {
        p += 4;
        return kNext;
    }
    if (keywordAt(p, end, "false")) {
        p += 5;
        return kNext;
    }
    return kNotMine;
}

PdfContentStream::Step PdfContentStream::skipPropertyList(const unsigned char*& p, const unsigned char* end,
                                                          LogBase& log) {
    // A property list of marked content: stepped over whole.
    int nesting = 0;
    while (p < end) {
        if (*p == '<' && at(p + 1, end) == '<') {
            ++nesting;
            p += 2;
        } else if (*p == '>' && at(p + 1, end) == '>') {
            p += 2;
            if (--nesting == 0) break;
        } else if (*p == '(') {
            // A string may itself hold closing brackets, so it is read as a string.
            // consumeRawString writes to m_accumOnDeck, where text of an open array may be
            // waiting, hence the copy that is put back.
            DataBuffer keep;
            keep.append(m_accumOnDeck);
            if (!consumeRawString(p, end, log)) return kStop;
            m_accumOnDeck.clear();
            m_accumOnDeck.append(keep);
        } else {
            ++p;
        }
    }
    return nesting ? fail("Failed to parse tag property list.", log) : kNext;
}

PdfContentStream::Step PdfContentStream::runOperator(_lvPdf& pdf, _lvPdfPage& page, const unsigned char* start,
                                                     const unsigned char*& p, const unsigned char* end, int depth,
                                                     LogBase& log) {
    const unsigned char c = *p, c1 = at(p + 1, end);
    switch (c) {
        case 'B': return beginOperator(start, p, end, log);
        case 'E': return endOperator(p, end, log);
        case 'D':
            if (c1 == 'o') {
                const char* name = m_args.topArg();
                // Copied because skipOperator clears the operands before followForm uses the name.
                StringBuffer formName(name ? name : "");
                skipOperator(p, 2);
                if (name && !followForm(pdf, page, formName.getString(), depth, log)) return kStop;
            } else if (c1 == 'P') {
                skipOperator(p, 2);
            } else {
                return fail("Unrecognized token beginning with 'D' in PDF content stream", log);
            }
            return kNext;
        case 'T': return textOperator(pdf, page, start, p, end, log);
        case '\'':
        case '"':
            // Without a string before it: nothing to show.
            skipOperator(p, 1);
            return kNext;
        default: return skipGraphicsOperator(p, end) ? kNext : kNotMine;
    }
}

PdfContentStream::Step PdfContentStream::beginOperator(const unsigned char* start, const unsigned char*& p,
                                                       const unsigned char* end, LogBase& log) {
    const unsigned char c1 = at(p + 1, end), c2 = at(p + 2, end);
    if (c1 == 'T') {
        // A new text object does not by itself end a paragraph. It does when text is pending and a
        // rectangle was drawn since the last BT: re raises m_rectCount, and it returns to 0 here.
        if (m_rectCount && (m_accumRaw.getSize() || m_accumOnDeck.getSize() || m_accumUtf16.getSize())) {
            if (m_accumRaw.getSize() && !m_cmap)
                return fail("End-of-text object (ET) found without an active CMap installed", log);
            if (!pushRawToUtf16(log)) return fail("Failed to convert raw bytes to utf-16", log);
            if (m_accumOnDeck.getSize() || m_accumUtf16.getSize()) forcePushNewParagraph(38690, log);
        }
        ++m_btCount;
        m_rectCount = 0;
        skipOperator(p, 2);
    } else if (c1 == 'I') {
        // An inline image: its data runs from ID to EI.
        const unsigned char* q = p + 2;
        // Finds ID as a token of its own; the 3 added below passes it and the one white-space byte
        // after it. EI then counts only with white space before it and a delimiter after. The
        // image bytes must not reach the interpreter, where they could pass for strings or
        // operators.
        while (q < end &&
               !(q[0] == 'I' && at(q + 1, end) == 'D' && isSpace(at(q + 2, end)) && (q == start || isDelimiter(q[-1]))))
            ++q;
        q += 3;
        while (q < end && !(q[0] == 'E' && at(q + 1, end) == 'I' && isSpace(q[-1]) && isDelimiter(at(q + 2, end)))) ++q;
        if (q >= end) return fail("Inline image without EI.", log);
        p = q;
        skipOperator(p, 2);
    } else if (c1 == 'M' && c2 == 'C') {
        ++m_bmcCount;
        skipOperator(p, 3);
    } else if (c1 == 'D' && c2 == 'C') {
        ++m_bdcCount;
        skipOperator(p, 3);
    } else if (c1 == 'X' || c1 == '*') {
        skipOperator(p, 2);
    } else {
        skipOperator(p, 1);
    }
    return kNext;
}

PdfContentStream::Step PdfContentStream::endOperator(const unsigned char*& p, const unsigned char* end, LogBase& log) {
    const unsigned char c1 = at(p + 1, end), c2 = at(p + 2, end);
    if (c1 == 'T') {
        // Text objects cannot nest: BT raises the count and ET sets it to 0, so two BT in a row
        // make it 2 and the next ET stops the page.
        if (m_btCount != 1) return fail("End-text (ET) marker encountered without being within a BT.", log);
        m_btCount = 0;
        skipOperator(p, 2);
    } else if (c1 == 'M' && c2 == 'C') {
        // Which count goes down does not matter; the test is that EMC never outnumbers the
        // openings. Marked content still open at the end is accepted.
        if (m_bdcCount > 0)
            --m_bdcCount;
        else if (m_bmcCount > 0)
            --m_bmcCount;
        else
            return fail("EMC without matching BDC or BMC.", log);
        skipOperator(p, 3);
    } else if (c1 == 'X') {
        skipOperator(p, 2);
    } else {
        return fail("Unrecognized token beginning with 'E' in PDF content stream", log);
    }
    return kNext;
}

PdfContentStream::Step PdfContentStream::textOperator(_lvPdf& pdf, _lvPdfPage& page, const unsigned char* start,
                                                      const unsigned char*& p, const unsigned char* end, LogBase& log) {
    const unsigned char c1 = at(p + 1, end);
    switch (c1) {
        // These operators and Tm log a wrong operand count and carry on, while Tf, Td and TD stop
        // the page.
        case 'c': m_cur.setTextStateItem("Tc", m_cur.m_charSpacing, m_args, log); break;
        case 'w': m_cur.setTextStateItem("Tw", m_cur.m_wordSpacing, m_args, log); break;
        case 'z': m_cur.setTextStateItem("Tz", m_cur.m_horizScaling, m_args, log); break;
        case 'L': m_cur.setTextStateItem("TL", m_cur.m_leading, m_args, log); break;
        case 'f': {
            if (m_args.stackSize() != 2) return fail("Invalid number of operands for Tf.", log);
            m_cur.m_fontSize = m_args.floatArgAt(1);
            if (m_cmap && m_accumRaw.getSize() && !pushRawToUtf16(log))
                return fail("Failed to convert raw bytes to utf-16", log);
            if (m_cur.m_logOps) log.LogData("installingFont", m_args.argAt(0));
            // page is the scope that followForm chose, so inside a form with its own resources a
            // name such as /F1 is looked up there.
            m_cmap = page.loadCMap(pdf, m_args.argAt(0), log);
            if (!m_cmap) {
                log.LogError("Failed to load the Cmap.");
                logProximity(start, p, end, log);
                // The fonts the page does have, to show why.
                page.logPageFonts(pdf, log);
                return kStopped;
            }
            break;
        }
        case 'd':
        case 'D': {
            if (m_args.stackSize() != 2) return fail("TD/Td does not have 2 args.", log);
            const float tx = m_args.floatArgAt(0), ty = m_args.floatArgAt(1);
            // "0 -14 TD" sets a leading of 14, so a later T* moves by -14 again.
            if (c1 == 'D') m_cur.m_leading = -ty;
            m_cur.moveToStartOfNextLine(tx, ty, log);
            break;
        }
        case '*': m_cur.moveToStartOfNextLine(0, -m_cur.m_leading, log); break;
        case 'm': {
            float diffs[6];
            // A jump to the right on the same line is a word gap.
            if (m_cur.setMatrix(m_args, diffs, log) && diffs[4] > 8 && std::fabs(diffs[5]) < 0.1f) {
                // Going from x 72 to x 140 at one height gives a difference of 68 and adds a
                // space. Text on deck is placed first so that the space follows it.
                if (m_accumOnDeck.getSize()) checkNewParagraph(log);
                injectString(" ", log);
            }
            break;
        }
        case 'j':
        case 'J':
        case 'r':
        // Tj and TJ have nothing left to do, as their strings were taken when read; Tr and Ts are
        // ignored.
        case 's': break;
        default: return fail("Unrecognized operator in content stream.", log);
    }
    skipOperator(p, 2);
    return kNext;
}

// Steps over operators that show no text, dropping their operands. Longer spellings are tested
// first, because whatever is left is read as the next token: passing only the s of scn would leave
// cn, taken as c and then n. On false p has not moved.
bool PdfContentStream::skipGraphicsOperator(const unsigned char*& p, const unsigned char* end) {
    const unsigned char c = *p, c1 = at(p + 1, end), c2 = at(p + 2, end);
    switch (c) {
        case 'r':
            if (c1 == 'e') ++m_rectCount;
            if (c1 == 'e' || c1 == 'g' || c1 == 'i') {
                skipOperator(p, 2);
                return true;
            }
            return false;
        case 'd':
        case 'c':
        case 'C':
        case 'R':
            if ((c == 'd' && (c1 == '0' || c1 == '1')) || (c == 'c' && (c1 == 'm' || c1 == 's')) ||
                (c == 'C' && c1 == 'S') || (c == 'R' && c1 == 'G')) {
                skipOperator(p, 2);
                return true;
            }
            if (c == 'd' || c == 'c') {
                skipOperator(p, 1);
                return true;
            }
            return false;
        case 's':
        case 'S':
            if ((c1 == 'c' || c1 == 'C') && (c2 == 'n' || c2 == 'N'))
                skipOperator(p, 3);
            else if (c1 == 'c' || c1 == 'C' || c1 == 'h')
                skipOperator(p, 2);
            else
                skipOperator(p, 1);
            return true;
        case 'M': skipOperator(p, c1 == 'P' ? 2 : 1); return true;
        case 'W':
        case 'b':
        // The star must go along with the letter: left behind, it matches no operand or operator
        // and would stop the page.
        case 'f': skipOperator(p, c1 == '*' ? 2 : 1); return true;
        case 'm':
        case 'l':
        case 'v':
        case 'y':
        case 'h':
        case 'n':
        case 'q':
        case 'Q':
        case 'J':
        case 'K':
        case 'g':
        case 'i':
        case 'j':
        case 'k':
        case 'F':
        case 'G':
        case 'w': skipOperator(p, 1); return true;
        default: return false;
    }
}
