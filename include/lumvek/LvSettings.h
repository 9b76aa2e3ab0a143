// Process-wide settings of the library, the process code pages, a one-time
// warm-up for multithreaded use, and the teardown before the process exits.
//
// The settings are plain values without a lock: set them before the
// components that read them are created or used from several threads
// (several are copied into objects when those are made).
#pragma once

#include <stdint.h>

#include <atomic>

#include "lumvek/LvExport.h"

class LV_EXPORT LvSettings {
public:
    LvSettings() {}
    virtual ~LvSettings() {}

    // The initial Utf8 flag of new text and byte holders and char* classes
    // (binding codes 13 and 15 always start it set).
    static bool m_utf8;
    // Detail switches copied into every new log (TLS, MIME, MIME header
    // fields).
    static bool m_verboseSsl;
    static bool m_verboseMime;
    static bool m_verboseMimeFields;
    // Logs each namespace exclusive canonicalisation decides to render.
    static bool m_verboseXmlDsigVerify;
    // Progress monitors log each callback they make; never turned off again.
    static bool m_verboseProgress;
    // PKCS#7 content octets in constructed form, in chunks of this size.
    static bool m_usePkcsConstructedEncoding;
    static int32_t m_pkcsConstructedChunkSize;
    static bool m_preferIpv6;
    static int32_t m_defaultNtlmVersion;
    // Socket buffer sizes in bytes.
    static int32_t m_socketRecvBufSize;
    static int32_t m_socketSendBufSize;
    static bool m_defaultBulkSendBehavior;
    // Trust in the system CA bundle, read only while both of the first two
    // are set, and the refusal of a TLS server that presents one self-issued
    // certificate. Atomic: the trusted-roots component changes them at any
    // time.
    static std::atomic<bool> m_trustSystemCaRoots;
    static std::atomic<bool> m_autoSearchWinCertStores;
    static std::atomic<bool> m_rejectSelfSignedCerts;
    // Set by cleanupMemory; every full method frame then logs an error.
    static bool m_calledCleanupMemory;

    // The process ANSI code page (from the environment unless set) and OEM
    // code page (65001 unless set); any value is stored as given.
    static int getAnsiCodePage();
    static void setAnsiCodePage(int codePage);
    static int getOemCodePage();
    static void setOemCodePage(int codePage);

    static bool validateHeap();

    // Builds the shared tables of the text conversions and the random
    // generator on the calling thread, before several threads start.
    static void initializeMultithreaded();

    // Tears down every lazily built global in a fixed order: the thread pool
    // first (its workers stopped, running tasks told to abort and waited
    // for), then the caches and tables. Call it after every library object
    // is gone, just before the process exits; a second call does nothing
    // more.
    static void cleanupMemory();
};
