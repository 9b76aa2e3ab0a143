// The SslProtocol text of a component and its code. Kept below the TLS
// engine so that a component of this folder can store the code and know
// what a setting demands without the engine.
#pragma once

class StringBuffer;

// Case, blanks and dots do not count: "TLS 1.2 or higher" and "tls12orhigher"
// are the same text. An unknown text is 0, the default range.
int protocolStrToInt(const char* text);
// "SSL 3.0" ... "TLS 1.3 or higher"; "DEFAULT" for 0 and unknown codes.
void protocolIntToStr(int code, StringBuffer& out);
// Codes that allow nothing but TLS 1.3.
inline bool protocolDemandsTls13(int code) { return code == 34 || code == 334; }
