// A parsed Content-Type value: the media type, the parameters the MIME
// engine acts on, and every other parameter in order. The charset parameter
// goes into a separate charset object.
#pragma once

#include <atomic>

#include "core/StringBuffer.h"
#include "core/lvParamSet.h"

class LogBase;
class _lvCharset;

// value as one quoted string with '"' and '\' escaped, so that no value can
// close the quotes and add parameters or addresses of its own.
void mimeAppendQuoted(StringBuffer& out, const StringBuffer& value);

class _lvContentType {
public:
    // While set, no format=flowed parameter is written anywhere in the
    // process (the email component's NO_FORMAT_FLOWED option).
    static std::atomic<bool> m_noFormatFlowed;

    _lvContentType();
    virtual ~_lvContentType() {}
    _lvContentType(const _lvContentType&) = delete;
    _lvContentType& operator=(const _lvContentType&) = delete;

    void clear();
    void copyFrom(const _lvContentType& other);

    // Clears charset and this object, then reads a header value.
    void loadFromMimeHeaderValue(const char* value, _lvCharset& charset, LogBase& log);
    // Appends the value in a fixed parameter order.
    void buildMimeHeaderValue(StringBuffer& out, const _lvCharset& charset, bool usAsciiForText,
                              bool charsetOnlyWhereUsed, LogBase& log);

    StringBuffer m_mediaType;   // lower case, no blanks
    StringBuffer m_name;        // trimmed, case kept
    StringBuffer m_protocol;    // lower case
    StringBuffer m_micalg;      // lower case
    StringBuffer m_boundary;    // exactly as given
    StringBuffer m_smimeType;   // lower case
    StringBuffer m_typeParam;   // lower case
    StringBuffer m_reportType;  // lower case
    // format=flowed is written for text/plain only when it was read or set:
    // a rebuilt type keeps the format the message had.
    bool m_flowed;
    _lvParamSet m_params;
};

// A media type beginning with "text/", or application/xml, application/json
// or application/x-javascript (any case).
bool lvIsTextContentType(const char* contentType);
// The media type for a file extension (no dot, any case);
// "application/octet-stream" when unknown.
const char* lvExtensionToContentType(const char* extension);
// The extension table as a flat sequence (extension, type, ...), null after
// the last pair.
const char* lvMimeMapping(int index);
// The type-and-extension table as a flat sequence (type, extension, ...),
// the empty string after the last pair.
const char* lvMimeContentType(int index);
