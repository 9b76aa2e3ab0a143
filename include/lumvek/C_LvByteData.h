/* The C functions of the public byte holder LvByteData.
 *
 * Each forwards to the LvByteData member of the same name. With a null
 * handle, or a null LvByteData or LvString argument, nothing is called and
 * the result is -1 for getInt, getShort, findBytes and findBytes2, and 0
 * (false) or null for the other functions with a result; the others do
 * nothing. Booleans
 * are int: results 0 or 1, arguments true when not 0. Characters passed as
 * int give their low byte. Indexes and sizes are int: a negative index lies
 * past the end, a negative count is no bytes. */
#ifndef LUMVEK_C_LVBYTEDATA_H
#define LUMVEK_C_LVBYTEDATA_H

#include <stddef.h>
#include <stdint.h>

#include "lumvek/C_LvBase.h"

#ifdef __cplusplus
extern "C" {
#endif

LV_EXPORT LvByteData* LvByteData_CreateA(void);
LV_EXPORT void LvByteData_DisposeA(LvByteData* h);
LV_EXPORT int LvByteData_getSecureClear(LvByteData* h);
LV_EXPORT void LvByteData_putSecureClear(LvByteData* h, int secure);

/* Memory. */
LV_EXPORT int LvByteData_getSize(LvByteData* h);
LV_EXPORT void LvByteData_clear(LvByteData* h);
LV_EXPORT void LvByteData_dropData(LvByteData* h);
LV_EXPORT unsigned char* LvByteData_removeData(LvByteData* h);
LV_EXPORT int LvByteData_ensureBuffer(LvByteData* h, int n);
LV_EXPORT int LvByteData_preAllocate(LvByteData* h, int n);
LV_EXPORT int LvByteData_borrowData(LvByteData* h, const void* p, int n);

/* Appending. */
LV_EXPORT int LvByteData_append(LvByteData* h, LvByteData* other);
LV_EXPORT int LvByteData_append2(LvByteData* h, const void* p, int n);
LV_EXPORT int LvByteData_appendRange(LvByteData* h, LvByteData* src, int index, int n);
LV_EXPORT int LvByteData_appendChar(LvByteData* h, int c);
LV_EXPORT int LvByteData_appendCharN(LvByteData* h, int c, int n);
LV_EXPORT int LvByteData_appendInt(LvByteData* h, int value, int littleEndian);
LV_EXPORT int LvByteData_appendShort(LvByteData* h, short value, int littleEndian);
LV_EXPORT int LvByteData_appendStr(LvByteData* h, const char* s);
LV_EXPORT int LvByteData_appendStrW(LvByteData* h, const wchar_t* text, const wchar_t* charset);
LV_EXPORT int LvByteData_appendRandom(LvByteData* h, int n);
LV_EXPORT int LvByteData_appendEncoded(LvByteData* h, const char* encoded, const char* encoding);
LV_EXPORT int LvByteData_appendEncodedW(LvByteData* h, const wchar_t* encoded, const wchar_t* encoding);

/* Reading. */
LV_EXPORT const unsigned char* LvByteData_getData(LvByteData* h);
LV_EXPORT const unsigned char* LvByteData_getBytes(LvByteData* h);
LV_EXPORT const unsigned char* LvByteData_getDataAt(LvByteData* h, int i);
LV_EXPORT unsigned char LvByteData_getByte(LvByteData* h, int i);
LV_EXPORT char LvByteData_getChar(LvByteData* h, int i);
LV_EXPORT int LvByteData_getInt(LvByteData* h, int i);
LV_EXPORT unsigned int LvByteData_getUInt(LvByteData* h, int i);
LV_EXPORT short LvByteData_getShort(LvByteData* h, int i);
LV_EXPORT unsigned short LvByteData_getUShort(LvByteData* h, int i);
LV_EXPORT const char* LvByteData_getRange(LvByteData* h, int index, int n);
/* NUL-terminated UTF-16LE. */
LV_EXPORT const uint16_t* LvByteData_to_ws(LvByteData* h, const char* charset);
LV_EXPORT int LvByteData_is7bit(LvByteData* h);

/* Encoding: the encoded bytes appended to out, or as NUL-terminated wide text. */
LV_EXPORT int LvByteData_encode(LvByteData* h, const char* encoding, LvString* out);
LV_EXPORT int LvByteData_encodeW(LvByteData* h, const wchar_t* encoding, LvString* out);
LV_EXPORT const wchar_t* LvByteData_getEncodedW(LvByteData* h, const wchar_t* encoding);

/* Comparing and searching. */
LV_EXPORT int LvByteData_equals(LvByteData* h, LvByteData* other);
LV_EXPORT int LvByteData_equals2(LvByteData* h, const void* p, int n);
LV_EXPORT int LvByteData_beginsWith(LvByteData* h, LvByteData* other);
LV_EXPORT int LvByteData_beginsWith2(LvByteData* h, const void* p, int n);
LV_EXPORT int LvByteData_findBytes(LvByteData* h, LvByteData* other);
LV_EXPORT int LvByteData_findBytes2(LvByteData* h, const void* p, int n);

/* Changing in place. */
LV_EXPORT void LvByteData_removeChunk(LvByteData* h, int index, int n);
LV_EXPORT void LvByteData_shorten(LvByteData* h, int n);
LV_EXPORT void LvByteData_replaceChar(LvByteData* h, int from, int to);
LV_EXPORT void LvByteData_byteSwap4321(LvByteData* h);
LV_EXPORT void LvByteData_pad(LvByteData* h, int blockSize, int paddingScheme);
LV_EXPORT void LvByteData_unpad(LvByteData* h, int blockSize, int paddingScheme);

/* Files. */
LV_EXPORT int LvByteData_loadFile(LvByteData* h, const char* path);
LV_EXPORT int LvByteData_loadFileW(LvByteData* h, const wchar_t* path);
LV_EXPORT int LvByteData_saveFile(LvByteData* h, const char* path);
LV_EXPORT int LvByteData_saveFileW(LvByteData* h, const wchar_t* path);
LV_EXPORT int LvByteData_appendFile(LvByteData* h, const char* path);
LV_EXPORT int LvByteData_appendFileW(LvByteData* h, const wchar_t* path);

#ifdef __cplusplus
}
#endif

#endif
