// The built-in card and driver table, stored as the base64 text of its raw
// deflate form in consecutive pieces, joined in order before decoding.
#pragma once

extern const char* const kCardTablePieces[];
extern const unsigned kCardTablePieceCount;
