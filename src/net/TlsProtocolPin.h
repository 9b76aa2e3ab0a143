// TLS settings whose protocol a connect may pin for one more attempt. The
// TLS folder's settings implement it, so the socket layer can retry at one
// version without knowing them.
#pragma once

class TlsProtocolPin {
public:
    virtual ~TlsProtocolPin() {}
    // As protocolStrToInt gives it.
    virtual int tlsProtocolCode() const = 0;
    // Whether the current setting admits the version (minor 1 for TLS 1.0
    // up to 4 for TLS 1.3), and whether it admits a higher one too.
    virtual bool tlsProtocolAllows(int minor) const = 0;
    // fallbackScsv adds TLS_FALLBACK_SCSV, telling a server able to do
    // better to refuse the attempt.
    virtual void setTlsProtocolPin(int code, bool fallbackScsv) = 0;
};
