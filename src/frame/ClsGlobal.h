// The global-settings component: the process-wide settings as properties
// (every instance sees and changes the same values), and three operations on
// shared services: clearing the DNS cache, finalizing the thread pool and
// writing a line to the thread-pool log. The property accessors take no lock
// and log nothing.
#pragma once

#include "frame/ClsBase.h"

class XString;

class ClsGlobal : public ClsBase {
public:
    // Null when memory runs out.
    static ClsGlobal* createNewCls();

    int get_AnsiCodePage();
    void put_AnsiCodePage(int codePage);
    int get_DefaultNtlmVersion();
    void put_DefaultNtlmVersion(int version);
    bool get_DefaultUtf8();
    void put_DefaultUtf8(bool utf8);
    int get_DnsTimeToLive();
    void put_DnsTimeToLive(int ms);
    bool get_EnableDnsCaching();
    void put_EnableDnsCaching(bool enable);
    // Values up to 0 become 1, values above 500 become 500.
    int get_MaxThreads();
    void put_MaxThreads(int n);
    bool get_PreferIpv6();
    void put_PreferIpv6(bool prefer);
    // Trimmed; an empty path turns the pool's log off.
    void get_ThreadPoolLogPath(XString& out);
    void put_ThreadPoolLogPath(XString& path);
    bool get_UsePkcsConstructedEncoding();
    void put_UsePkcsConstructedEncoding(bool use);
    bool get_VerboseTls();
    void put_VerboseTls(bool verbose);

    // Always true.
    bool DnsClearCache();
    // Stops and destroys the thread pool and forgets its log path; with
    // "FastFinalize" in UncommonOptions, with shorter waits. True.
    bool FinalizeThreadPool();
    // False when no pool log is set.
    bool ThreadPoolLogLine(XString& line);

private:
    ClsGlobal() {}
};
