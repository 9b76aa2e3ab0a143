// Finding certificates in PEM text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class LogBase;

class CertLoad {
public:
    // The DER of every "-----BEGIN CERTIFICATE-----" block of the text, in
    // order; blocks that do not decode from base64 are skipped.
    static void pemCertificateDers(const char* text, uint32_t n, std::vector<std::string>& ders, LogBase& log);
    // The base64 body after a BEGIN marker found at text[at], up to the
    // next "-----END" or the end of the text, decoded; false when it does
    // not decode.
    static bool decodePemBody(const std::string& text, size_t at, const char* marker, std::string& der);
};
