// The numbers a connect leaves in ConnectFailReason: the socket's own, and
// those of the TLS client handshake above it, which the retry rules of the
// socket and the protocol clients read.
#pragma once

enum ConnectFailReason : unsigned {
    kConnectEmptyHost = 1,
    kConnectDnsFailed = 2,
    kConnectDnsTimeout = 3,
    kConnectAborted = 4,
    kConnectInternal = 5,
    kConnectTimeout = 6,
    kConnectRejected = 7,
    // The host argument was a URL that does not parse.
    kConnectBadUrl = 8,
    // A proxy wanted credentials that were not given or not taken: an HTTP
    // proxy's 407 (or its 401 to credentials), a SOCKS 5 proxy refusing
    // every offered method or the user name and password.
    kConnectProxyRefused = 50,

    // The TLS client handshake.
    kFailBuild = 100,
    kFailSendHello = 101,
    kFailMissingMessage = 102,
    kFailNoServerHello = 103,
    kFailNoServerCert = 104,
    kFailMajorVersion = 105,
    kFailCertNotVerified = 106,
    kFailVersionRange = 107,
    // The server certificate lacks the caller's required field value.
    kFailCertRequirement = 108,
    kFailReadMessages = 109,
    kFailSendCert = 110,
    kFailSendKeyExchange = 111,
    kFailClientKey = 112,
    kFailSendCertVerify = 113,
    kFailSendCcs = 114,
    kFailSendFinished = 115,
    kFailServerFinished = 116,
    kFailIllegalServerHello = 117,
    kFailPinSet = 126,
    kFailTls13Keys = 127,
    // Not set by this handshake; a connection holder that meets it retries
    // at TLS 1.1.
    kFailRetryAtTls11 = 128,
};
