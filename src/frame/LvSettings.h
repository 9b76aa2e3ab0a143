// Process-wide settings read by many subsystems.
#pragma once

class LvSettings {
public:
    // Detail switches copied into every new log (TLS, MIME, MIME header
    // fields), and the progress-monitor detail switch. All false at load.
    static bool m_verboseSsl;
    static bool m_verboseMime;
    static bool m_verboseMimeFields;
    static bool m_verboseProgress;
    // The initial Utf8 flag of new text and byte holders (DefaultUtf8).
    static bool m_utf8;
    // Set by cleanupMemory; every full method frame then logs an error.
    static bool m_calledCleanupMemory;
};
