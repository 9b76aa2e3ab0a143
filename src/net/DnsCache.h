// The process-wide cache of host-name answers: two generations, the current
// one rotated into the old one every 800 insertions, so at most about 1,600
// answers are kept. Off unless EnableDnsCaching is set; entries expire after
// DnsTimeToLive milliseconds when that is not 0.
#pragma once

#include "core/StringBuffer.h"

class DnsCache {
public:
    static constexpr int kRotateAfter = 800;

    static bool dnsCacheLookup(const StringBuffer& host, StringBuffer& out);
    static void dnsCacheInsert(const StringBuffer& host, const char* address);
    static void dnsCacheClear();
    static bool isDnsCachingReady();
    // Once, at library teardown: every later operation does nothing.
    static void cleanupMemory();
};
