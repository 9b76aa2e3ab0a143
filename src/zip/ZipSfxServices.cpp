#include "zip/ZipSfxServices.h"

#include <atomic>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "platform/FileSys.h"
#include "platform/LumvekHandle.h"
#include "platform/OutputFile.h"
#include "platform/lvFilePath.h"

namespace {

std::atomic<const lvZipSfxServices*> g_services{nullptr};

}  // namespace

namespace lvzipsfx {

bool writeBesideAndMove(XString& path, const std::function<bool(_lvOutput&)>& write, LogBase& log) {
    XString directory;
    directory.copyFromX(path);
    _lvFilePath::RemoveFilenamePart(directory);
    if (directory.isEmpty()) directory.setFromUtf8(".");
    StringBuffer tempPath;
    LumvekHandle* handle = FileSys::createTempFileExclusive(directory.getUtf8(), "lvExe.dat", tempPath, log);
    if (!handle) {
        log.LogError("Failed to create output EXE");
        log.LogDataX("exePath", path);
        return false;
    }
    bool ok;
    {
        OutputFile out(tempPath.getString(), *handle);
        delete handle;
        ok = write(out);
        out.closeHandle();
    }
    if (ok) ok = FileSys::moveFileUtf8(tempPath.getString(), path.getUtf8(), log);
    if (!ok) {
        LogNull quiet;
        FileSys::deleteFileUtf8(tempPath.getString(), quiet);
    }
    return ok;
}

void registerServices(const lvZipSfxServices* services) { g_services.store(services); }

const lvZipSfxServices* services() { return g_services.load(std::memory_order_acquire); }

}  // namespace lvzipsfx
