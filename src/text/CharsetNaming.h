// Charset names to Windows code-page numbers and back.
//
// Names are matched after normalisation: surrounding whitespace trimmed,
// lower-cased, '_' read as '-', one "no-bom-" and one "bom-" dropped, quotes
// and apostrophes removed. The numbers 1 to 99 (37 excepted) are encoding
// modes, not code pages; several callers accept both in one argument.
#pragma once

class StringBuffer;

class CharsetNaming {
public:
    virtual ~CharsetNaming() {}

    // Normalises name in place, then looks it up: the ANSI code page for an
    // empty name or "ansi", 25 for "hexlower"/"hex-lower", 3 for any other
    // "hex..." name, 2 for "quoted...", else the table; 0 when unknown.
    static int GetCodePage(StringBuffer& name);
    // The same on a private copy; null reads as empty.
    static int GetCodePage_p(const char* name);
    // Whether GetCodePage finds the name; normalises it in place.
    static bool CharsetValid(StringBuffer& name);
    static bool CharsetValid_p(const char* name);
    // Replaces out with the canonical name of the code page (the mode name
    // for an encoding-mode id); false, with out empty, when it has none.
    static bool GetCharsetName(int codePage, StringBuffer& out);
    // The canonical name of the process's ANSI code page.
    static bool GetAnsiCharset(StringBuffer& out);

private:
    static void normalize(StringBuffer& name);
};
