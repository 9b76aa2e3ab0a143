// A scanner loaded from a file.
#pragma once

class LogBase;
class ParseEngine;

// Loads the file's text into pe (byte-order marks normalised to UTF-8,
// cursor 0); false when it could not be read.
bool loadParseEngineFile(ParseEngine& pe, const char* utf8Path, LogBase& log);
