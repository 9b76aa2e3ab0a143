// One-shot SHA-1 and SHA-2 digests through BCrypt, over one buffer or an
// ordered set of them. Hash ids are the library's: 1 SHA-1, 7 SHA-256,
// 2 SHA-384, 3 SHA-512; any other id answers false without a logged
// error, so that the caller's own hash runs. The library's one-shot SHA
// digests ask these first (registered at load), each with a quiet log of
// its own.
#pragma once
#ifdef _WIN32

#include <windows.h>
#include <bcrypt.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "core/LumvekObject.h"

class DataBuffer;
class LogBase;

// A hash id BCrypt digests: its algorithm name and digest length.
struct CngHashKind {
    int id;
    const wchar_t* name;
    ULONG length;
};
// Null for an id BCrypt is not asked for.
const CngHashKind* cngHashKind(int hashId);

// The algorithm providers one log opened, each at most once (fields in the
// order SHA-256, SHA-1, SHA-384, SHA-512), closed when the log goes.
class _lvCngHandles : public LumvekObject {
public:
    _lvCngHandles() = default;
    virtual ~_lvCngHandles();
    _lvCngHandles(const _lvCngHandles&) = delete;
    _lvCngHandles& operator=(const _lvCngHandles&) = delete;

    BCRYPT_ALG_HANDLE m_sha256 = nullptr;
    BCRYPT_ALG_HANDLE m_sha1 = nullptr;
    BCRYPT_ALG_HANDLE m_sha384 = nullptr;
    BCRYPT_ALG_HANDLE m_sha512 = nullptr;
};

// The log's providers, made on first use; null when memory runs out.
_lvCngHandles* cngHandlesOf(LogBase& log);

// The provider of the hash id, opened into the log's handles on first use;
// null with "Unsupported hash algorithm in Lumvek/CNG" for another id.
BCRYPT_ALG_HANDLE cngOpenHashAlgorithm(int hashId, LogBase& log);

using CngBufferSet = std::vector<std::pair<const unsigned char*, uint32_t>>;

// The digest of the buffers in order, written to digest (room for 64
// bytes).
bool cngHashBufferSet(const CngBufferSet& buffers, int hashId, unsigned char* digest, LogBase& log);

// Appends the digest of one buffer.
bool cngHashBytes(int hashId, const unsigned char* data, uint32_t n, DataBuffer& out, LogBase& log);

#endif
