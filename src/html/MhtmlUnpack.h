// Turns an MHT document (a multipart/related message holding a page and its
// resources) back into an HTML file and one file per resource part, with the
// page's links to those parts rewritten to the written files. A caller
// makes one on the stack, sets the members, calls one entry point once and
// discards it. Part file names are always one final path component, so
// nothing is written outside the unpack directory.
#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/StringBuffer.h"
#include "core/XString.h"

class DataBuffer;
class LogBase;
class MimeMessage2;

class MhtmlUnpack {
public:
    MhtmlUnpack();
    virtual ~MhtmlUnpack() {}

    // Loads the file (NUL bytes become spaces) and unpacks it.
    bool unpackMhtUtf8(XString& path, LogBase& log);
    // mht is emptied once parsed; htmlOut, when given, receives the final
    // HTML.
    bool unpackMhtStrUtf8(StringBuffer& mht, DataBuffer* htmlOut, LogBase& log);

    // Registers the unpacker for the folders below this one (the email
    // component); called when the library loads.
    static bool registerService();

    XString m_prefix;
    bool m_writeHtmlFile;
    bool m_keepHtmlHeader;
    bool m_relPartPaths;
    bool m_relPartUrlPaths;
    bool m_rewriteHtml;
    XString m_partsDir;
    XString m_partsUrlDir;
    XString m_htmlFilename;
    XString m_unpackDir;
    // When set, the files go here (path, bytes) instead of to disk, and no
    // directory is made.
    std::vector<std::pair<std::string, std::string>>* m_memoryFiles = nullptr;

    // The number in generated part names; never reset.
    static std::atomic<int32_t> s_nextContentFilenameIdx;
    // The number in suffixes that make repeated names unique; reset per
    // unpack.
    static std::atomic<int32_t> s_uniqueFnameIdx;

private:
    bool hasPartsDir();
    void buildUnpackPartsDir(XString& out);
    MimeMessage2* findMpRelatedPart(MimeMessage2& root, MimeMessage2** html, LogBase& log);
    void getHtmlContentLocation(MimeMessage2& html, StringBuffer& dir, LogBase& log);
    void checkFixHtmlContentLocations(StringBuffer& html, StringBuffer& dir, LogBase& log);
    void convertHtmlToUtf8(MimeMessage2& part, StringBuffer& html, LogBase& log);
    // Both paths stay empty when the part cannot be placed.
    void buildPartPath(MimeMessage2& part, std::set<std::string>& names, StringBuffer& filePath, StringBuffer& linkPath,
                       LogBase& log);
    void getContentFilename(MimeMessage2& part, StringBuffer& name, LogBase& log);
    int doHtmlReplacements(MimeMessage2& part, const StringBuffer& path, const StringBuffer& dir, StringBuffer& html,
                           LogBase& log);
    static int replaceCidInHtml(StringBuffer& html, const StringBuffer& cid, const StringBuffer& path);
    static int replaceContentLocationInHtml(StringBuffer& html, const StringBuffer& search, const StringBuffer& path);
    static int replaceContentLocation2(StringBuffer& html, const StringBuffer& search, const StringBuffer& repl);
    static int replaceWithName(MimeMessage2& part, const StringBuffer& path, StringBuffer& html);
    static void generateContentLocation2(const StringBuffer& location, StringBuffer& out);
    static void removeHtmlHeader(StringBuffer& html);
    void absolutePath(StringBuffer& path, LogBase& log);
    bool ensureDir(const char* path, LogBase& log);
    bool ensureFileDir(const char* path, LogBase& log);
    bool writeFile(const char* path, const char* bytes, unsigned n, LogBase& log);
};
