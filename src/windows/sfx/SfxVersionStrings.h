// The version strings of a produced self-extractor. The runtime stub's
// version resource holds six placeholders in UTF-16LE; each is overwritten
// in place by the configured value (or a built-in default), padded with
// spaces or cut to the placeholder's length, so that no size in the
// resource changes.
#pragma once

class DataBuffer;
class LogBase;
class SfxConfig;

class SfxVersionStrings {
public:
    struct Item {
        const char* key;
        const char* placeholder;
        const char* defaultValue;
    };
    static const Item kItems[6];

    // False, with "Failed to find version info item in EXE" and the key
    // logged, as soon as a placeholder is missing.
    static bool customize(DataBuffer& stub, const SfxConfig& config, LogBase& log);
};
