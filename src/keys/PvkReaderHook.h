// The PVK file reader of the private-key component. It lives with the
// Windows keys, which register it when the Windows build loads; elsewhere
// there is none and the PVK members say so.
#pragma once

class DataBuffer;
class LogBase;
class XString;

class PvkReaderHook {
public:
    // PVK bytes and password to the PKCS#1 RSAPrivateKey DER.
    using ReadFn = bool (*)(const DataBuffer& pvk, XString& password, DataBuffer& der, LogBase& log);

    static void registerReader(ReadFn fn);
    // Null when no reader is linked in.
    static ReadFn reader();
};
