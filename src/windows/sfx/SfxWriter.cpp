#include "windows/sfx/SfxWriter.h"

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/XString.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvOutput.h"
#include "windows/sfx/SfxConfig.h"
#include "windows/sfx/SfxVersionStrings.h"
#include "windows/sfx/SimpleArchive.h"
#include "zip/ZipSfxServices.h"

bool SfxWriter::write(DataBuffer& stub, SfxConfig& config, const Encryption& encryption, const Entries& entries,
                      _lvOutput& out, ProgressMonitor* pm, LogBase& log) {
    LogContextExitor ctx(log, "writeExeToOutput2");
    config.putText("VersionCreatedBy", SfxConfig::kVersionCreatedBy);
    SimpleArchive archive;
    archive.setOutput(&out);
    if (encryption.enabled)
        archive.setEncryption(true, encryption.keyBits ? encryption.keyBits : 128, encryption.passwordUtf8);
    if (!SfxVersionStrings::customize(stub, config, log) || !out.writeDbPM(stub, pm, log)) return false;
    if (!archive.writeMarker(log)) return false;
    if (!archive.hasNeededPassword()) {
        log.LogError("Need password to write encrypted EXE");
        return false;
    }
    if (!archive.writeHeader(log)) {
        log.LogError("Failed to write header.");
        return false;
    }
    StringBuffer xml, compact;
    config.getXml(xml);
    config.getXmlCompact(compact);
    if (!archive.writeArg("xmlConfig", xml, log)) return false;
    log.LogDataSb("xmlConfig", compact);
    if (!archive.endArgs(log) || !archive.writePasswordCheck(log)) return false;
    if (entries && !entries(archive, pm, log)) return false;
    if (!archive.writeEnd(log)) return false;
    if (pm) pm->consumeRemaining(log);
    return true;
}

bool SfxWriter::writeFile(XString& path, DataBuffer& stub, SfxConfig& config, const Encryption& encryption,
                          const Entries& entries, ProgressMonitor* pm, LogBase& log) {
    return lvzipsfx::writeBesideAndMove(
        path, [&](_lvOutput& out) { return write(stub, config, encryption, entries, out, pm, log); }, log);
}
