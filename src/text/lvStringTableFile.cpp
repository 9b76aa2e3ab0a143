#include "text/lvStringTableFile.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/lvStringTable.h"
#include "platform/FileSys.h"
#include "core/LogBase.h"
#include "platform/LumvekHandle.h"
#include "platform/Psdk.h"
#include "text/lvCharset.h"

namespace {

constexpr int kUtf8 = 65001;

bool selectCharset(_lvCharset& cs, const char* charset, LogBase& log) {
    if (cs.setByName(charset)) return true;
    log.LogData("invalidCharsetName", charset ? charset : "");
    return false;
}

}  // namespace

bool appendStFromFile(_lvStringTable& table, unsigned maxLineLen, const char* charset, XString& path, LogBase& log) {
    _lvCharset cs;
    if (!selectCharset(cs, charset, log)) return false;
    const int codePage = cs.getCodePage();

    FILE* fp = Psdk::lv_fopen(path.getUtf8(), "rb");
    if (!fp) {
        log.LogLastErrorOS();
        return false;
    }
    // fgets needs room for at least one character, and takes an int size.
    if (maxLineLen == 0) maxLineLen = 1;
    if (maxLineLen > INT_MAX - 2) maxLineLen = INT_MAX - 2;
    char* line = new (std::nothrow) char[maxLineLen + 2];
    if (!line) {
        log.LogError("Memory allocate failed.");
        log.LogDataUint32("maxLineLen", maxLineLen);
        fclose(fp);
        return false;
    }

    CritSecExitor lock(&table);
    bool ok = true;
    bool first = true;
    StringBuffer piece;
    while (ok && fgets(line, static_cast<int>(maxLineLen + 1), fp)) {
        const char* p = line;
        if (first && codePage == kUtf8 && strncmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
        first = false;
        piece.clear();
        piece.append(p);
        piece.trimTrailingCRLFs();
        if (codePage != kUtf8) piece.convertEncoding(codePage, kUtf8, log);
        ok = table.appendToTable(true, piece);
    }
    delete[] line;
    fclose(fp);
    return ok;
}

bool saveStToFile(_lvStringTable& table, const char* charset, bool, XString& path, LogBase& log) {
    LogContextExitor ctx(log, "saveStToFile");
    _lvCharset cs;
    if (!selectCharset(cs, charset, log)) return false;
    const int codePage = cs.getCodePage();

    LumvekHandle file;
    int errorCode = 0;
    if (!FileSys::OpenForWrite3(file, path, 0, errorCode, &log)) {
        log.LogError("Failed to open output file.");
        return false;
    }
    CritSecExitor lock(&table);
    StringBuffer line;
    for (unsigned i = 0; i < table.numStrings(); ++i) {
        line.clear();
        table.getStringUtf8(i, line);
        if (codePage != kUtf8) line.convertEncoding(kUtf8, codePage, log);
        line.appendChar2('\r', '\n');
        if (!file.writeFile64(line.getString(), line.getSize(), nullptr, &log)) {
            log.LogError("File write error.");
            return false;
        }
    }
    return true;
}
