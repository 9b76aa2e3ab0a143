// An image embedded in HTML as a data URL in a src attribute
// (src="data:image/png;base64,...").
#pragma once

#include "core/StringBuffer.h"

class LogBase;

class DataUrl {
public:
    // The first such URL's "data:" in html, or null.
    static const char* findImage(const StringBuffer& html);
    // Reads the URL that starts at start (inside a NUL-terminated text);
    // false, with the reason logged, when it is not whole.
    bool parse(const char* start, LogBase& log);

    StringBuffer whole;        // from "data:" up to the closing quote
    StringBuffer contentType;  // "image/..." ("jpg" read as "jpeg")
    StringBuffer encoding;     // normally "base64"
    StringBuffer data;
};
