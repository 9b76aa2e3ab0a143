/*
 * Wraps a CSV grid, m_grid, which holds the cells, column names and format switches, and gives it
 * locking, logging and charset handling. Loading turns bytes into UTF-8 text, taking a detected
 * code page over the caller's charset, and hands that text to the grid. Saving runs the other way:
 * writeSelectedForm picks the quoting style, and the text is then returned or written to a file,
 * converted first where the charset asks for it. Calls that take a column name turn it into an
 * index first and then work on the grid by index.
 */
#include "util/ClsCsv.h"

#include <new>

#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "platform/FileSys.h"
#include "text/EncodingConvert.h"
#include "util/ByteOrderMark.h"
#include "util/ClsStringBuilder.h"

namespace {

constexpr int kUtf8CodePage = 65001;
// The character U+FEFF in UTF-8, which SaveFile2 puts in front when the EMIT_BOM option is
// present.
const unsigned char kUtf8Mark[] = {0xEF, 0xBB, 0xBF};

}  // namespace

// Returns null instead of throwing when memory runs out, so callers must test the result.
ClsCsv* ClsCsv::createNewCls() { return new (std::nothrow) ClsCsv(); }

ClsCsv::~ClsCsv() {}

// Ignores the quoting options that SaveToString obeys, and sets out even when the grid reports
// failure.
bool ClsCsv::_toString(XString& out) {
    CritSecExitor cs(this);
    StringBuffer text;
    const bool ok = m_grid.saveToSb("utf-8", text);
    out.setFromSbUtf8(text);
    return ok;
}

// ---- properties ----

bool ClsCsv::get_AutoTrim() { return m_grid.m_autoTrim; }
void ClsCsv::put_AutoTrim(bool on) { m_grid.m_autoTrim = on; }
bool ClsCsv::get_Crlf() { return m_grid.m_crlf; }
void ClsCsv::put_Crlf(bool on) { m_grid.m_crlf = on; }
bool ClsCsv::get_EscapeBackslash() { return m_grid.m_escapeBackslash; }
void ClsCsv::put_EscapeBackslash(bool on) { m_grid.m_escapeBackslash = on; }
bool ClsCsv::get_HasColumnNames() { return m_grid.m_hasColumnNames; }
void ClsCsv::put_HasColumnNames(bool on) { m_grid.m_hasColumnNames = on; }
bool ClsCsv::get_EnableQuotes() { return m_grid.m_enableQuotes; }

// Remembers that the caller has chosen, whichever value was given, so that put_Delimiter no longer
// changes the setting.
void ClsCsv::put_EnableQuotes(bool on) {
    m_grid.m_enableQuotes = on;
    m_grid.m_quotesSet = true;
}

void ClsCsv::get_Delimiter(XString& out) {
    CritSecExitor cs(this);
    const char delimiter = m_grid.getDelimiter();
    out.clear();
    // The delimiter is a single char with no terminating zero, hence the explicit length of 1.
    out.appendAnsiN(&delimiter, 1);
}

void ClsCsv::put_Delimiter(XString& delimiter) {
    CritSecExitor cs(this);
    // Only the first byte of the ANSI form counts: ";," sets ';', and an empty string leaves the
    // delimiter as it was.
    const char first = delimiter.getAnsi()[0];
    if (first == '\0') return;
    m_grid.setDelimiter(first);
    // Bar-separated files rarely quote, and a stray quote would swallow
    // the rest of the file.
    if (first == '|' && !m_grid.m_quotesSet) m_grid.m_enableQuotes = false;
}

int ClsCsv::get_NumColumns() {
    CritSecExitor cs(this);
    // Column names take precedence over the data. With 3 names and 5 cells in row 0 the answer is
    // 3; without names, or with the switch off, it is 5.
    if (m_grid.m_hasColumnNames) {
        const int names = m_grid.getNumColumnNames();
        if (names > 0) return names;
    }
    return m_grid.numColumns(0);
}

int ClsCsv::get_NumRows() {
    CritSecExitor cs(this);
    return m_grid.numRows();
}

// ---- loading ----

void ClsCsv::loadText(const StringBuffer& utf8, LogBase& log) {
    // Clearing first makes a load replace the old content. The method takes no lock and relies on
    // its callers to hold it.
    m_grid.clear();
    m_grid.loadCsvSb(utf8, ',', log);
}

bool ClsCsv::LoadFromString(XString& text) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadFromString");
    // Keeps the whole CSV text out of the log unless verbose logging is on.
    if (m_log.m_verboseLogging) m_log.LogBracketed("csvIn", text.getUtf8());
    loadText(text.getUtf8Sb(), m_log);
    logSuccessFailure(true);
    return true;
}

bool ClsCsv::loadBytes(const DataBuffer& bytes, const char* charset, LogBase& log) {
    XString text;
    // A code page detected from the bytes overrides the charset argument, which is used only when
    // nothing is detected.
    const int detected = bytes.detectObviousCodePage();
    if (detected > 0) {
        // Decode after the mark so that it never becomes a character.
        const unsigned skip = ByteOrderMark::leadingLength(detected, bytes);
        DataBuffer body;
        // If a UTF-8 file of 100 bytes starts with the 3-byte mark, the remaining 97 are decoded.
        if (!body.append(bytes.getData2() + skip, bytes.getSize() - skip) || !text.setFromDb_cp(detected, body, &log)) {
            log.LogError("Failed to convert from detected code page.");
            return false;
        }
    } else if (!text.setFromDb(charset, bytes, &log)) {
        log.LogError("Failed to convert from charset.");
        log.LogData("charset", charset);
        return false;
    }
    loadText(text.getUtf8Sb(), log);
    return true;
}

bool ClsCsv::LoadFile2(XString& path, XString& charset) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadFile2");
    // Cleared before the file is read, so a failed load leaves an empty grid and not the previous
    // content.
    m_grid.clear();
    DataBuffer bytes;
    const bool ok = DataBufferFile::loadFileX(bytes, path, m_log) && loadBytes(bytes, charset.getUtf8(), m_log);
    if (!ok) m_grid.clear();
    logSuccessFailure(ok);
    return ok;
}

bool ClsCsv::LoadFile(XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadFile");
    m_grid.clear();
    DataBuffer bytes;
    // "ANSI" is only the fallback here; loadBytes still prefers a code page it detects.
    const bool ok = DataBufferFile::loadFileX(bytes, path, m_log) && loadBytes(bytes, "ANSI", m_log);
    if (!ok) m_grid.clear();
    logSuccessFailure(ok);
    return ok;
}

// ---- saving ----

bool ClsCsv::writeSelectedForm(const char* charset, StringBuffer& out) {
    // The quoting style comes from keywords in the log's option string, found anywhere in it and
    // in any letter case. With neither keyword the grid's normal form is used.
    const StringBuffer& options = m_log.m_uncommonOptions;
    // "UnquotedCells" contains the other keyword, so it is tested first.
    if (options.containsSubstringNoCase("UnquotedCells")) return m_grid.saveToSb_unquotedCells(charset, out);
    if (options.containsSubstringNoCase("QuotedCells")) return m_grid.saveToSb_quotedCells(charset, out);
    return m_grid.saveToSb(charset, out);
}

bool ClsCsv::SaveToString(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SaveToString");
    StringBuffer text;
    // When the grid fails to produce the text, out is not touched.
    const bool ok = writeSelectedForm("utf-8", text) && out.setFromSbUtf8(text);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCsv::SaveToSb(ClsStringBuilder& sb) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SaveToSb");
    StringBuffer text;
    const bool ok = writeSelectedForm("utf-8", text) && sb.m_str.setFromSbUtf8(text);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCsv::SaveFile(XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SaveFile");
    StringBuffer text;
    // The grid is asked for ANSI text directly, so no separate conversion step follows as it does
    // in SaveFile2.
    const bool ok =
        writeSelectedForm("ansi", text) && FileSys::writeFileX(path, text.getString(), text.getSize(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCsv::SaveFile2(XString& path, XString& charset) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SaveFile2");
    StringBuffer text;
    bool ok = true;
    // This search is case-sensitive, unlike the one for the quoting keywords. The mark has to
    // enter the buffer before the grid's text.
    if (m_log.m_uncommonOptions.containsSubstring("EMIT_BOM"))
        ok = text.appendN(reinterpret_cast<const char*>(kUtf8Mark), sizeof kUtf8Mark);
    ok = ok && writeSelectedForm("utf-8", text);
    if (ok) {
        if (charset.getUtf8Sb().equalsIgnoreCase("utf-8")) {
            ok = FileSys::writeFileX(path, text.getString(), text.getSize(), m_log);
        } else {
            // An unknown charset name writes UTF-8.
            DataBuffer converted;
            EncodingConvert ec;
            // The grid's text is UTF-8 at this point. The conversion's own result is not tested,
            // so the outcome of the call depends on the write.
            ec.ChConvert3p(kUtf8CodePage, charset.getUtf8(), reinterpret_cast<const unsigned char*>(text.getString()),
                           text.getSize(), converted, m_log);
            ok = FileSys::writeFileX(path, converted.getData2(), converted.getSize(), m_log);
        }
    }
    logSuccessFailure(ok);
    return ok;
}

// ---- cells, rows and columns ----

int ClsCsv::columnIndex(XString& columnName, LogBase& log) {
    // A negative index means that the name is unknown. It is logged here, and callers must test
    // for it before they use the index on the grid.
    const int index = m_grid.indexOfColumnName(columnName.getUtf8());
    if (index < 0) log.LogError("Column not found.");
    return index;
}

bool ClsCsv::GetCell(int row, int col, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetCell");
    StringBuffer cell;
    const bool ok = m_grid.getCell(row, col, cell);
    // Set on failure too, so out does not keep its old text when the cell cannot be read.
    out.setFromSbUtf8(cell);
    return ok;
}

bool ClsCsv::GetCellByName(int row, XString& columnName, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetCellByName");
    // Cleared up front so that an unknown column name also leaves out empty.
    out.clear();
    const int col = columnIndex(columnName, m_log);
    StringBuffer cell;
    const bool ok = col >= 0 && m_grid.getCell(row, col, cell) && out.setFromSbUtf8(cell);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCsv::SetCell(int row, int col, XString& text) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SetCell");
    return m_grid.setCell(row, col, text.getUtf8());
}

bool ClsCsv::SetCellByName(int row, XString& columnName, XString& text) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SetCellByName");
    const int col = columnIndex(columnName, m_log);
    return col >= 0 && m_grid.setCell(row, col, text.getUtf8());
}

bool ClsCsv::GetColumnName(int index, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetColumnName");
    StringBuffer name;
    m_grid.getColumnName(index, name);
    out.setFromSbUtf8(name);
    // True even for an index that has no name, so the result does not tell whether the column
    // exists.
    return true;
}

bool ClsCsv::SetColumnName(int index, XString& name) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SetColumnName");
    return m_grid.setColumnName(index, name.getUtf8());
}

int ClsCsv::GetIndex(XString& columnName) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetIndex");
    // Asks the grid directly instead of through columnIndex, so a name that is not found logs no
    // error; the caller sees a negative index.
    return m_grid.indexOfColumnName(columnName.getUtf8());
}

int ClsCsv::GetNumCols(int row) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetNumCols");
    // Counts one row's own cells, whereas get_NumColumns prefers the number of column names.
    return m_grid.numColumns(row);
}

bool ClsCsv::DeleteRow(int row) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "DeleteRow");
    return m_grid.deleteRow(row);
}

bool ClsCsv::DeleteColumn(int index) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "DeleteColumn");
    return m_grid.deleteColumn(index);
}

bool ClsCsv::DeleteColumnByName(XString& columnName) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "DeleteColumnByName");
    m_log.LogDataX("columnName", columnName);
    const int index = columnIndex(columnName, m_log);
    // Stays false when the name is unknown, and the grid is then left unchanged.
    bool ok = false;
    if (index >= 0) {
        m_log.LogDataLong("columnIndex", index);
        ok = m_grid.deleteColumn(index);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsCsv::InsertColumn(int index) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "InsertColumn");
    return m_grid.insertColumn(index);
}

bool ClsCsv::RowMatches(int row, XString& pattern, bool caseSensitive) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "RowMatches");
    return m_grid.rowMatches(row, pattern.getUtf8(), caseSensitive);
}

bool ClsCsv::SortByColumn(XString& columnName, bool ascending, bool caseSensitive) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SortByColumn");
    m_log.LogDataX("columnName", columnName);
    m_log.LogDataBool("bAscending", ascending);
    m_log.LogDataBool("bCaseSensitive", caseSensitive);
    const int index = columnIndex(columnName, m_log);
    bool ok = false;
    if (index >= 0) {
        m_log.LogDataLong("columnIndex", index);
        ok = m_grid.sortByColumn(index, ascending, caseSensitive);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsCsv::SortByColumnIndex(int index, bool ascending, bool caseSensitive) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SortByColumnIndex");
    m_log.LogDataLong("index", index);
    m_log.LogDataBool("bAscending", ascending);
    m_log.LogDataBool("bCaseSensitive", caseSensitive);
    // A negative index is refused before it reaches the grid, while one that is too large is left
    // for the grid to judge. A false result from either is logged with the same message.
    const bool ok = index >= 0 && m_grid.sortByColumn(index, ascending, caseSensitive);
    if (!ok) m_log.LogError("Invalid column index.");
    logSuccessFailure(ok);
    return ok;
}
