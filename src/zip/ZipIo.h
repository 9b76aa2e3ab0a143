// Small I/O steps the zip code shares.
#pragma once

class LogBase;
class ProgressMonitor;
class _lvDataSource;

// Exactly n bytes from the source (through its decoder), or false.
bool zipReadExactly(_lvDataSource& src, unsigned char* into, unsigned n, ProgressMonitor* pm, LogBase& log);
