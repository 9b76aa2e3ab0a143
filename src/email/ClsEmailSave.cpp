// Writing one part's bytes into a directory under a name taken from the
// message. The name comes from outside, so only one plain final component
// is ever used: a name that would leave the directory or cannot be a file
// name there gets a generated one.
#include "crypto/Hash.h"
#include "email/ClsEmail.h"
#include "email/Email2.h"
#include "platform/DirAutoCreate.h"
#include "platform/FileSys.h"
#include "platform/LumvekFileTime.h"
#include "platform/lvFilePath.h"

namespace {

// The name made safe in place; false when nothing usable is left.
bool safeFinalName(StringBuffer& name) {
    StringBuffer out;
    const char* s = name.getString();
    for (unsigned i = 0; i < name.getSize(); ++i) {
        const char c = s[i];
        // Filtering comes before the checks below, so a name such as .*. is already .. when it is
        // tested and gets refused. As an example, what*is|this?.txt becomes whatis_this.txt.
        if (c == '<' || c == '>' || c == '*' || c == '?') continue;
        out.appendChar(c == '|' ? '_' : c);
    }
    const char* slash = out.findLastChar('/');
    const char* back = out.findLastChar('\\');
    // Takes whichever separator comes last, so a/b\c.txt gives c.txt on any platform. A name
    // ending in a separator leaves nothing and is refused below.
    const char* cut = slash > back ? slash : back;
    StringBuffer final(cut ? cut + 1 : out.getString());
    // Read as unsigned because UTF-8 bytes from 0x80 up could be negative as plain char and would
    // then pass for control characters.
    const unsigned char* f = reinterpret_cast<const unsigned char*>(final.getString());
    // A drive prefix ("C:x.txt") names another place on Windows.
    if (final.getSize() >= 2 && f[1] == ':' && ((f[0] >= 'A' && f[0] <= 'Z') || (f[0] >= 'a' && f[0] <= 'z'))) {
        name.clear();
        return false;
    }
    // Must follow the drive test, which needs the colon. Other colons are replaced, so 12:30.txt
    // becomes 12_30.txt.
    final.replaceCharAnsi(':', '_');
    bool control = false;
    for (unsigned i = 0; i < final.getSize(); ++i) control = control || f[i] < 0x20 || f[i] == 0x7F;
    name.setString(final);
    if (control || final.getSize() == 0 || final.equals(".") || final.equals("..")) {
        name.clear();
        return false;
    }
    return true;
}

}  // namespace

// Writes the bytes and keeps the part's filename in step with the name on disk. The name is
// changed in place, generatedBase serves when it is unusable, and sameContentCheck lets an
// identical existing file stand for the save.
bool ClsEmail::savePartInto(Email2& part, const DataBuffer& bytes, XString& directory, StringBuffer& name,
                            const char* generatedBase, bool sameContentCheck, LogBase& log) {
    StringBuffer dir(directory.getUtf8());
    dir.trim2();
    log.LogDataSb("dir", dir);
    if (dir.getSize() && !DirAutoCreate::ensureDirUtf8(dir.getString(), log)) {
        log.LogError("Directory does not exist and cannot be created.");
        log.LogDataSb("directory", dir);
        return false;
    }
    // An empty directory means the current one, and the creation step above is skipped for it.
    if (dir.getSize() == 0 || dir.equals("./")) dir.setString(".");

    // Kept so that any change made by the cleaning or the generated name can be noticed below.
    StringBuffer original(name);
    if (!safeFinalName(name)) {
        StringBuffer unique;
        if (!FileSys::GetTempFilename3Utf8(generatedBase, dir.getString(), unique, log)) {
            log.LogError("Failed to get temporary filename for saving attached file.");
            return false;
        }
        XString full, finalPart;
        full.setFromSbUtf8(unique);
        // The temporary name comes with its directory, which is joined on again later, so only the
        // last component is kept.
        _lvFilePath::GetFinalFilenamePart(full, finalPart);
        name.setString(finalPart.getUtf8());
    }
    if (!name.equals(original)) {
        log.LogDataSb("modifiedFilenameUtf8", name);
        // Callers can read the part's filename afterwards to learn what the file is called.
        part.setFilenameUtf8(name.getString(), log);
    }
    const bool overwrite = part.getOverwriteExisting();
    log.LogDataBool("OverwriteExisting", overwrite);
    StringBuffer path;
    _lvFilePath::CombineDirAndFilenameUtf8(dir.getString(), name.getString(), path);
    log.LogDataSb("combinedFilenameUtf8", path);

    if (FileSys::fileExistsUtf8(path.getString(), nullptr, nullptr)) {
        if (overwrite) {
            FileSys::deleteFileUtf8(path.getString(), log);
        } else {
            bool ok = false;
            // The cheap size test comes first: a 500-byte file is not hashed against 501 bytes.
            // The flag is read after the call that sets it.
            if (sameContentCheck && FileSys::fileSizeUtf8_64(path.getString(), nullptr, ok) == bytes.getSize() && ok) {
                DataBuffer onDisk, ours;
                _lvHash::doHash(bytes.getData2(), bytes.getSize(), _lvHash::kSha1, ours);
                if (FileSys::hashFile(_lvHash::kSha1, path.getString(), onDisk, nullptr, log) && onDisk.equals(ours)) {
                    log.LogInfo("File contents are same as file on disk.");
                    LumvekFileTime now;
                    now.getCurrentGmt();
                    XString p;
                    p.setFromSbUtf8(path);
                    // Nothing is written when the hashes match; the existing file only gets the
                    // current time, as if it had just been saved.
                    FileSys::setFileTimeGmt(p, now, log);
                    return true;
                }
            }
            StringBuffer unique;
            // The existing file is kept and the new one gets a unique name based on the wanted
            // one. That path is used whole, and its last component becomes the part's filename.
            if (!FileSys::GetTempFilename3Utf8(name.getString(), dir.getString(), unique, log)) {
                log.LogError("Failed to get temporary filename for saving attached file.");
                return false;
            }
            path.setString(unique);
            XString full, finalPart;
            full.setFromSbUtf8(unique);
            _lvFilePath::GetFinalFilenamePart(full, finalPart);
            part.setFilenameUtf8(finalPart.getUtf8(), log);
            log.LogDataSb("uniqueFilenameUtf8", path);
        }
    }
    if (!FileSys::writeFileUtf8(path.getString(), bytes, log)) {
        log.LogError("Failed to write file");
        return false;
    }
    log.LogDataSb("savedUtf8", path);
    return true;
}
