// Unpacking an MHT document (or an HTML mail's MIME text) into an HTML file
// and part files, for the code below the html folder (the email component).
// The html folder registers its unpacker when the library loads; without
// one, unpacking fails with a logged reason.
#pragma once

#include "core/XString.h"

class DataBuffer;
class LogBase;
class StringBuffer;

// What the caller chooses; the defaults are the unpacker's.
struct MhtUnpackSettings {
    XString prefix;               // in front of every part's file name
    bool writeHtmlFile = true;    // write unpackDir joined with htmlFilename
    bool keepHtmlHeader = true;   // false keeps only the body's content
    bool relPartPaths = true;     // false writes the parts at absolute paths
    bool relPartUrlPaths = true;  // false puts absolute paths into the links
    bool rewriteHtml = true;      // false writes parts at their own locations
    XString partsDir;             // below unpackDir; empty or "." for none
    XString partsUrlDir;          // what the links use in place of partsDir
    XString htmlFilename;
    XString unpackDir;
};

class MhtUnpackHook {
public:
    // mime is emptied once parsed; htmlOut, when given, receives the final
    // HTML.
    using UnpackFn = bool (*)(const MhtUnpackSettings& settings, StringBuffer& mime, DataBuffer* htmlOut, LogBase& log);

    static void registerUnpacker(UnpackFn fn);
    // False, with the reason logged, when no html folder is linked in.
    static bool unpack(const MhtUnpackSettings& settings, StringBuffer& mime, DataBuffer* htmlOut, LogBase& log);
};
