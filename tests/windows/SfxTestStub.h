// What the self-extractor tests share: a stub program for the writers (a
// mingw-built console program whose version resource holds the six
// placeholders) and the zip component in test form.
#pragma once

#include <memory>
#include <string>

#include "../support/ToolRunner.h"
#include "core/XString.h"
#include "windows/sfx/SfxVersionStrings.h"
#include "zip/ClsZip.h"

// UTF-8 text as the component takes it.
struct Text : XString {
    Text() = default;
    explicit Text(const std::string& s) { setFromUtf8(s.c_str()); }
};

inline std::string lastError(ClsZip& zip) {
    XString t;
    zip.get_LastErrorText(t);
    return t.getUtf8();
}

struct ZipDeleter {
    void operator()(ClsZip* z) const { z->deleteSelf(); }
};
using ZipPtr = std::unique_ptr<ClsZip, ZipDeleter>;

// Builds dir/v.exe.
inline bool buildSfxStub(const TempDir& dir) {
    std::string rc =
        "1 VERSIONINFO\nFILEVERSION 1,0,0,0\nBEGIN\n BLOCK \"StringFileInfo\"\n BEGIN\n"
        "  BLOCK \"040904b0\"\n  BEGIN\n";
    for (const auto& item : SfxVersionStrings::kItems) {
        const std::string name = std::string(item.key) == "FileDecription" ? "FileDescription" : item.key;
        rc += "   VALUE \"" + name + "\", \"" + item.placeholder + "\"\n";
    }
    rc += "  END\n END\n BLOCK \"VarFileInfo\"\n BEGIN\n  VALUE \"Translation\", 0x409, 1200\n END\nEND\n";
    return dir.write("v.rc", rc) && dir.write("m.c", "int main(void){return 0;}\n") &&
           runTool("cd " + dir.path() +
                   " && i686-w64-mingw32-windres v.rc -O coff -o v.o && i686-w64-mingw32-gcc -s m.c v.o -o v.exe")
                   .status == 0;
}
