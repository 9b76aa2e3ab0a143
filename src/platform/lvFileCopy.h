// Byte-for-byte copy of a local file.
#pragma once

// Copies from to to (UTF-8 paths, opened through the operating-system layer's
// retrying fopen); 0 on success, -1 when either cannot be opened, a read or
// write fails or comes up short, or both name the same file.
int linuxCopyFile(const char* from, const char* to);
