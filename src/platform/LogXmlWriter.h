// Writing the log's XML form so that it parses whatever was logged: element
// names made valid, text that cannot stand as it is put in CDATA sections
// that "]]>" cannot close early, characters XML 1.0 forbids (and bytes that
// are not UTF-8) replaced by U+FFFD, and XML fragments checked before they
// are written as markup.
#pragma once

class StringBuffer;

class LogXmlWriter {
public:
    virtual ~LogXmlWriter() {}

    // Appends name as an element name: characters a name cannot hold become
    // '_', and a name that cannot start as it is (or is empty) gets a leading
    // '_'.
    static void appendName(StringBuffer& out, const char* name);
    // Appends text as element content: unchanged when it holds no markup
    // character, TAB or LF, else as CDATA.
    static void appendText(StringBuffer& out, const char* text);
    // Whether text is well-formed element content of its own: balanced
    // elements, the five predefined entities and character references only,
    // and nothing but XML characters.
    static bool isWellFormedContent(const char* text);
};
