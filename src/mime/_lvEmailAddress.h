// One email address (display name and address) and the forgiving
// address-list parser and writer that header fields, the email object and
// the MIME entity share.
#pragma once

#include "core/ExtPtrArray.h"
#include "core/LumvekObject.h"
#include "core/StringBuffer.h"

class ClsXml;
class LogBase;

class _lvEmailAddress : public NonRefCountedObj {
public:
    enum TokenKind {
        kWord = 1,
        kQuoted = 2,
        kEncodedWord = 3,
        kOpenAngle = 4,
        kCloseAngle = 5,
        kSeparator = 6,
        kEnd = 7,
        kBrokenEncodedWord = 8
    };
    // Re-parsing a single address nests; past this depth parsing fails.
    static constexpr int kMaxDepth = 32;

    _lvEmailAddress() {}
    static _lvEmailAddress* createNewObject();

    void clearEmailAddress();
    void copyEmailAddress(const _lvEmailAddress& other);
    // Replaces pattern in both members; true when anything changed.
    bool replaceString(const char* pattern, const char* replacement);

    bool loadSingleEmailAddr(const char* text, int depth, LogBase& log);
    // Appends one new address per entry of text to list (which owns them).
    static bool parseAndLoadList(const char* text, ExtPtrArray& list, int depth, LogBase& log);
    // Reads one token at cursor (which moves past it) into out.
    static int parseNextToken(const char*& cursor, StringBuffer& out, LogBase& log);

    // Appends the list as a header value: quoted or encoded display names,
    // ", " between entries, folded before an entry that would pass 68 columns.
    static void emitAsMimeField(const ExtPtrArray& list, int codePage, bool quoteNames, bool encodeNames, bool useQ,
                                StringBuffer& out, LogBase& log);
    void emitSelfAsMimeField(int codePage, bool quoteNames, bool encodeNames, bool useQ, StringBuffer& out,
                             LogBase& log);
    // Appends each entry's address as a new string.
    static void toExtPtrArraySb(const ExtPtrArray& list, ExtPtrArraySb& out);
    // A child "address" with children "addr" and "name" (MimeXml.cpp).
    bool toAddrXml(ClsXml& xml) const;

    StringBuffer m_friendlyName;  // UTF-8; may still hold encoded words
    StringBuffer m_address;       // UTF-8
};

// The domain of an address, or the trimmed text when it has no '@'.
bool _lvEmailToDomain(const char* text, StringBuffer& out, LogBase& log);
