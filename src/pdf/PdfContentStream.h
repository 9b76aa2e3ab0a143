// A page's content stream read far enough to recover its text as
// paragraphs: the text state and matrices are tracked, shown strings go
// through the current font's CMap, and the movement between strings decides
// where lines and paragraphs end. Graphics operators are stepped over.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/ExtIntArray.h"
#include "core/ExtPtrArray.h"
#include "core/LumvekObject.h"

class LogBase;
class _lvPdf;
class _lvPdfCmap;
class _lvPdfPage;

// Operands of the operator being read: numbers and names, as text.
class PdfArgStack {
public:
    static constexpr unsigned kMaxArgs = 12;
    static constexpr unsigned kMaxArgLen = 119;

    void clear() { m_count = 0; }
    unsigned stackSize() const { return m_count; }
    const char* argAt(unsigned i) const { return i < m_count ? m_slots[i] : nullptr; }
    const char* topArg() const { return m_count ? m_slots[m_count - 1] : nullptr; }
    float floatArgAt(unsigned i) const;
    // The token at p up to its delimiter; false (logged) when it is too
    // long or the stack is full. p is left after the token.
    bool consumeArg(const unsigned char*& p, const unsigned char* end, LogBase& log);

private:
    unsigned m_count = 0;
    char m_slots[kMaxArgs][kMaxArgLen + 2] = {};
};

struct PdfTextState {
    bool m_logOps = false;
    float m_charSpacing = 0, m_wordSpacing = 0, m_horizScaling = 100, m_fontSize = 0, m_leading = 0;
    float m_tm[6] = {}, m_tlm[6] = {};
    int32_t m_newMatrixCount = 0, m_lineBreakCount = 0;

    void copyTextState(PdfTextState& other, bool reset);
    bool setTextStateItem(const char* op, float& field, const PdfArgStack& args, LogBase& log);
    // False when the operands are wrong; diffs receives new - old.
    bool setMatrix(const PdfArgStack& args, float diffs[6], LogBase& log);
    void moveToStartOfNextLine(float tx, float ty, LogBase& log);
};

class PdfContentStream : public LumvekObject {
public:
    // Form XObjects are followed this deep.
    static constexpr int kMaxFormDepth = 12;
    // Form XObjects one page may draw in all: forms that draw others many
    // times would otherwise multiply with every level.
    static constexpr int kMaxFormsDrawn = 10000;

    PdfContentStream() { m_paragraphs.setOwnsObjects(true); }
    ~PdfContentStream() override {}

    // False when the interpretation had to stop; the paragraphs gathered
    // up to there remain.
    bool loadContentStream(_lvPdf& pdf, _lvPdfPage& page, uint32_t objNum, uint32_t genNum, DataBuffer& content,
                           LogBase& log);

    // The result: owned UTF-8 paragraphs, in order.
    ExtPtrArraySb m_paragraphs;

private:
    bool interpret(_lvPdf& pdf, _lvPdfPage& page, const unsigned char* start, uint32_t n, int depth, LogBase& log);
    // What one token did: go on; stop (error logged, the place not yet);
    // stopped (all logged); or not a token of this reader.
    enum Step { kNext, kStop, kStopped, kNotMine };
    static Step fail(const char* error, LogBase& log);
    void skipOperator(const unsigned char*& p, int length);
    // Comments, strings, arrays, names, numbers and constants.
    Step readOperand(const unsigned char*& p, const unsigned char* end, LogBase& log);
    Step skipPropertyList(const unsigned char*& p, const unsigned char* end, LogBase& log);
    // The operator at p; start is the stream's first byte.
    Step runOperator(_lvPdf& pdf, _lvPdfPage& page, const unsigned char* start, const unsigned char*& p,
                     const unsigned char* end, int depth, LogBase& log);
    // BT, BI..ID..EI, BMC, BDC, BX and B, B*.
    Step beginOperator(const unsigned char* start, const unsigned char*& p, const unsigned char* end, LogBase& log);
    // ET, EMC and EX.
    Step endOperator(const unsigned char*& p, const unsigned char* end, LogBase& log);
    // The text state, font and positioning operators.
    Step textOperator(_lvPdf& pdf, _lvPdfPage& page, const unsigned char* start, const unsigned char*& p,
                      const unsigned char* end, LogBase& log);
    // Path, colour and state operators: stepped over; false when the token
    // is none of them.
    bool skipGraphicsOperator(const unsigned char*& p, const unsigned char* end);
    bool consumeRawString(const unsigned char*& p, const unsigned char* end, LogBase& log);
    bool consumeHexString(const unsigned char*& p, const unsigned char* end);
    // Places the string on deck into the paragraph by the text's movement.
    bool checkNewParagraph(LogBase& log);
    void forcePushNewParagraph(int caller, LogBase& log);
    bool pushRawToUtf16(LogBase& log);
    void pushUtf16ToNewParagraph(int caller, LogBase& log);
    void injectString(const char* text, LogBase& log);
    void lineBreak(LogBase& log);
    void placeOnDeck();
    // A string was shown: on deck, then placed unless inside an array.
    bool stringShown(const unsigned char*& p, const unsigned char* end, LogBase& log);
    bool followForm(_lvPdf& pdf, _lvPdfPage& page, const char* name, int depth, LogBase& log);
    static void trimTrailingWsUtf16(DataBuffer& buf);
    static void logProximity(const unsigned char* start, const unsigned char* p, const unsigned char* end,
                             LogBase& log);

    DataBuffer m_accumOnDeck;
    DataBuffer m_accumRaw;
    DataBuffer m_accumUtf16;
    _lvPdfCmap* m_cmap = nullptr;
    PdfArgStack m_args;
    PdfTextState m_prev, m_cur;
    int m_arrayDepth = 0;
    int m_btCount = 0;
    int m_rectCount = 0;
    int m_bmcCount = 0;
    int m_bdcCount = 0;
    int m_formsDrawn = 0;
    // The Form XObjects being drawn, so that one drawing itself stops.
    ExtIntArray m_activeForms;
};
