#include "util/Grid.h"

#include "core/lvNum.h"
#include "core/lvStr.h"
#include "core/LogBase.h"
#include "text/lvCharset.h"

namespace {

constexpr int kUtf8CodePage = 65001;
constexpr int kNotCounted = -1;

bool needsQuotes(const StringBuffer& value, char delimiter) {
    return value.containsChar(delimiter) || value.containsChar('\r') || value.containsChar('\n') ||
           value.containsChar('"');
}

int compareKeys(const StringBuffer& a, const StringBuffer& b, bool caseSensitive) {
    return caseSensitive ? lvStrCmp(a.getString(), b.getString()) : lvStrICmp(a.getString(), b.getString());
}

}  // namespace

_lvGrid::_lvGrid()
    : m_autoTrim(false), m_crlf(true), m_hasColumnNames(false), m_escapeBackslash(false), m_enableQuotes(true),
      m_quotesSet(false), m_delimiter(','), m_delimiterSet(false) {
    m_rows.setOwnsObjects(true);
}

_lvGrid::~_lvGrid() {}

void _lvGrid::clear() {
    m_rows.removeAllObjects();
    m_counts.clear();
    m_columnNames.clear();
    m_nameMap.hashClear();
}

// ---- cells ----

int _lvGrid::numColumns(int row) {
    const StringBuffer* line = rowAt(row);
    if (!line) return 0;
    int count = m_counts.elementAt(row);
    if (count == kNotCounted) {
        count = (int)line->countColumns(m_delimiter, m_enableQuotes, m_escapeBackslash);
        m_counts.setAt(row, count);
    }
    return count;
}

int _lvGrid::getNumColumnNames() const {
    return (int)m_columnNames.countColumns(m_delimiter, m_enableQuotes, m_escapeBackslash);
}

bool _lvGrid::getCell(int row, int col, StringBuffer& out) {
    out.clear();
    const StringBuffer* line = rowAt(row);
    if (!line || col < 0) return false;
    line->getNthDelimited((unsigned)col, m_delimiter, m_enableQuotes, m_escapeBackslash, out);
    if (m_autoTrim) out.trim2();
    return true;
}

bool _lvGrid::getCellInt(int row, int col, int& out) {
    out = 0;
    StringBuffer cell;
    if (!getCell(row, col, cell) || cell.getSize() == 0) return false;
    out = cell.intValue();
    return true;
}

void _lvGrid::prepareValue(const char* text, StringBuffer& out) const {
    out.clear();
    out.append(text);
    if (!needsQuotes(out, m_delimiter)) return;
    out.replaceAllOccurances("\"", "\"\"");
    out.prepend("\"");
    out.appendChar('"');
}

bool _lvGrid::setCell(int row, int col, const char* text) {
    if (row < 0 || col < 0 || col > kMaxIndex) return false;
    while (m_rows.getSize() <= row) {
        if (!m_rows.appendString("") || !m_counts.append(kNotCounted)) return false;
    }
    StringBuffer value;
    prepareValue(text, value);
    m_counts.setAt(row, kNotCounted);
    return m_rows.sbAt(row)->setNthDelimited((unsigned)col, m_delimiter, m_enableQuotes, m_escapeBackslash, value);
}

bool _lvGrid::setCellInt(int row, int col, int value) {
    StringBuffer text;
    return text.append(value) && setCell(row, col, text.getString());
}

bool _lvGrid::deleteRow(int row) {
    if (!rowAt(row)) return false;
    delete m_rows.removeAt(row);
    m_counts.deleteAt(row);
    return true;
}

bool _lvGrid::deleteCell(int row, int col) {
    StringBuffer* line = rowAt(row);
    if (!line || col < 0 || col >= numColumns(row)) return false;
    m_counts.setAt(row, kNotCounted);
    return line->removeNthDelimited((unsigned)col, m_delimiter, m_enableQuotes, m_escapeBackslash);
}

bool _lvGrid::insertColumn(int index) {
    if (index < 0) return false;
    if (m_hasColumnNames) {
        m_columnNames.insertNthDelimited((unsigned)index, m_delimiter, m_enableQuotes, m_escapeBackslash);
        rebuildNameMap();
    }
    const int n = m_rows.getSize();
    for (int row = 0; row < n; ++row) {
        // An empty row stays empty: it has no cells to shift.
        m_rows.sbAt(row)->insertNthDelimited((unsigned)index, m_delimiter, m_enableQuotes, m_escapeBackslash);
        m_counts.setAt(row, kNotCounted);
    }
    return true;
}

bool _lvGrid::deleteColumn(int index) {
    if (index < 0) return false;
    if (m_hasColumnNames) {
        m_columnNames.removeNthDelimited((unsigned)index, m_delimiter, m_enableQuotes, m_escapeBackslash);
        rebuildNameMap();
    }
    const int n = m_rows.getSize();
    for (int row = 0; row < n; ++row) deleteCell(row, index);
    return true;
}

bool _lvGrid::appendToLastRow(const char* text) {
    if (m_rows.getSize() == 0 && (!m_rows.appendString("") || !m_counts.append(kNotCounted))) return false;
    const int last = m_rows.getSize() - 1;
    StringBuffer* line = m_rows.sbAt(last);
    m_counts.setAt(last, kNotCounted);
    if (line->getSize() != 0 && !line->appendChar(',')) return false;
    const bool quote = lvStrChr(text, '"') != nullptr;
    return (!quote || line->appendChar('"')) && line->append(text) && (!quote || line->appendChar('"'));
}

// ---- column names ----

bool _lvGrid::getColumnName(int index, StringBuffer& out) {
    out.clear();
    if (index < 0 || index > kMaxIndex) return false;
    m_columnNames.getNthDelimited((unsigned)index, m_delimiter, m_enableQuotes, m_escapeBackslash, out);
    return true;
}

bool _lvGrid::setColumnName(int index, const char* name) {
    if (index < 0 || index > kMaxIndex) return false;
    // The name leaving this column keeps a mapping that another column of
    // the same name holds.
    StringBuffer current;
    getColumnName(index, current);
    if (indexOfColumnName(current.getString()) == index) m_nameMap.hashDelete(current.getString());
    current.trim2();
    if (indexOfColumnName(current.getString()) == index) m_nameMap.hashDelete(current.getString());
    m_nameMap.hashDelete(name);
    StringBuffer indexText;
    indexText.append(index);
    m_nameMap.hashInsertString(name, indexText.getString());
    StringBuffer value;
    prepareValue(name, value);
    m_columnNames.setNthDelimited((unsigned)index, m_delimiter, m_enableQuotes, m_escapeBackslash, value);
    m_hasColumnNames = true;
    return true;
}

int _lvGrid::indexOfColumnName(const char* name) const {
    StringBuffer indexText;
    if (!name || !m_nameMap.hashLookupString(name, indexText)) return -1;
    return indexText.intValue();
}

void _lvGrid::rebuildNameMap() {
    m_nameMap.hashClear();
    const int n = getNumColumnNames();
    StringBuffer name, indexText;
    for (int i = 0; i < n; ++i) {
        m_columnNames.getNthDelimited((unsigned)i, m_delimiter, m_enableQuotes, m_escapeBackslash, name);
        name.trim2();
        indexText.clear();
        indexText.append(i);
        m_nameMap.hashInsertString(name.getString(), indexText.getString());
    }
}

// ---- matching and sorting ----

bool _lvGrid::rowMatches(int row, const char* pattern, bool caseSensitive) const {
    const StringBuffer* line = rowAt(row);
    return line && pattern && line->matches(pattern, caseSensitive);
}

bool _lvGrid::sortByColumn(int col, bool ascending, bool caseSensitive) {
    if (col < 0 || col > kMaxIndex) return false;
    const int n = m_rows.getSize();
    if (n < 2) return true;
    // The keys are cut once and move with their rows.
    ExtPtrArraySb keys;
    keys.setOwnsObjects(true);
    StringBuffer cell;
    for (int row = 0; row < n; ++row) {
        getCell(row, col, cell);
        if (!keys.appendString(cell.getString())) return false;
    }
    sortRange(0, n - 1, keys, ascending, caseSensitive);
    return true;
}

// Hoare-style partition around the middle key. Which side is sorted first
// does not change the result, so the smaller side recurses and the larger
// one loops, which bounds the depth.
void _lvGrid::sortRange(int lo, int hi, ExtPtrArraySb& keys, bool ascending, bool caseSensitive) {
    while (lo < hi) {
        const StringBuffer pivot(*keys.sbAt((lo + hi) / 2));
        auto below = [&](int k) {
            const int c = compareKeys(*keys.sbAt(k), pivot, caseSensitive);
            return ascending ? c < 0 : c > 0;
        };
        auto above = [&](int k) {
            const int c = compareKeys(*keys.sbAt(k), pivot, caseSensitive);
            return ascending ? c > 0 : c < 0;
        };
        int i = lo, j = hi;
        while (i <= j) {
            while (below(i)) ++i;
            while (above(j)) --j;
            if (i <= j) {
                if (i != j) {
                    keys.swap(i, j);
                    m_rows.swap(i, j);
                    const int ci = m_counts.elementAt(i);
                    m_counts.setAt(i, m_counts.elementAt(j));
                    m_counts.setAt(j, ci);
                }
                ++i;
                --j;
            }
        }
        if (j - lo < hi - i) {
            if (lo < j) sortRange(lo, j, keys, ascending, caseSensitive);
            lo = i;
        } else {
            if (i < hi) sortRange(i, hi, keys, ascending, caseSensitive);
            hi = j;
        }
    }
}

// ---- delimiter ----

void _lvGrid::setDelimiter(char delimiter) {
    if (delimiter != m_delimiter) {
        // Quotes and escapes are honoured here whatever the settings say, so
        // a field that holds the new delimiter is quoted, never split.
        const int n = m_rows.getSize();
        for (int row = 0; row < n; ++row) m_rows.sbAt(row)->changeDelimiter(m_delimiter, delimiter, true, true);
        m_columnNames.changeDelimiter(m_delimiter, delimiter, true, true);
        m_delimiter = delimiter;
    }
    m_delimiterSet = true;
}

void _lvGrid::chooseDelimiter(const StringBuffer& line, bool fromHeader, LogBase& log) {
    const bool comma = line.countCharOccurances(',') > line.countCharOccurances(';');
    m_delimiter = comma ? ',' : ';';
    if (fromHeader)
        log.LogInfo(comma ? "Auto-choosing comma for delimiter." : "Auto-choosing semicolon for delimiter.");
    else
        log.LogInfo(comma ? "Auto-choosing comma for delimiter" : "Auto-choosing semi-colon for delimiter");
}

// ---- loading ----

void _lvGrid::removeTrailingEmptyRows(LogBase& log) {
    int removed = 0;
    for (int last = m_rows.getSize() - 1; last >= 0 && m_rows.sbAt(last)->allWhitespace(); --last) {
        delete m_rows.pop();
        ++removed;
    }
    if (removed) log.LogDataLong("numTrailingEmptyRows", removed);
}

int _lvGrid::loadCsvSb(const StringBuffer& text, char delimiter, LogBase& log) {
    LogContextExitor ctx(log, "loadCsvSb");
    if (!m_delimiterSet) m_delimiter = delimiter;
    const char shown[2] = {m_delimiter, '\0'};
    log.LogData("delimiter", shown);
    log.LogDataLong("explicitDelimiter", m_delimiterSet ? 1 : 0);

    m_rows.removeAllObjects();
    m_counts.clear();
    m_nameMap.hashClear();
    text.splitByLineEndings(m_rows, m_enableQuotes, m_escapeBackslash);
    log.LogDataLong("lineCount", m_rows.getSize());

    bool chosen = false;
    if (m_hasColumnNames && m_rows.getSize() > 0) {
        StringBuffer* first = m_rows.sbAt(0);
        m_columnNames.takeSb(*first);
        delete m_rows.removeAt(0);
        if (!m_delimiterSet) {
            chooseDelimiter(m_columnNames, true, log);
            chosen = true;
        }
        rebuildNameMap();
    }

    removeTrailingEmptyRows(log);
    log.LogDataLong("numRows", m_rows.getSize());
    if (m_rows.getSize() > 0 && !m_delimiterSet && !chosen) chooseDelimiter(*m_rows.sbAt(0), false, log);

    const int n = m_rows.getSize();
    for (int row = 0; row < n; ++row) {
        if (!m_counts.append(kNotCounted)) break;
    }
    return n;
}

int _lvGrid::loadCsv(const char* path, char delimiter, LogBase& log) {
    StringBuffer text;
    if (!text.loadFromFileAnsi(path, log)) return -1;
    text.cvAnsiToUtf8(log);
    return loadCsvSb(text, delimiter, log);
}

// ---- writing ----

bool _lvGrid::appendRowCells(int row, CellQuoting quoting, StringBuffer& out) {
    const int n = numColumns(row);
    StringBuffer cell;
    bool ok = true;
    for (int col = 0; ok && col < n; ++col) {
        getCell(row, col, cell);
        const bool quote = quoting == CellQuoting::kAlways || needsQuotes(cell, m_delimiter);
        cell.replaceAllOccurances("\"", "\\\"");
        if (col > 0) ok = out.appendChar(m_delimiter);
        if (ok && quote) ok = out.appendChar('"');
        if (ok) ok = out.append(cell);
        if (ok && quote) ok = out.appendChar('"');
    }
    return ok;
}

bool _lvGrid::writeTable(const char* charset, const CellQuoting* quoting, StringBuffer& out) {
    const char* lineEnd = m_crlf ? "\r\n" : "\n";
    StringBuffer text;
    bool ok = true;
    if (m_hasColumnNames) ok = text.append(m_columnNames) && text.append(lineEnd);
    const int n = m_rows.getSize();
    for (int row = 0; ok && row < n; ++row) {
        ok = quoting ? appendRowCells(row, *quoting, text) : text.append(*m_rows.sbAt(row));
        if (ok) ok = text.append(lineEnd);
    }
    if (!ok) return false;

    _lvCharset cs;
    cs.setByName(charset);
    if (cs.getCodePage() != kUtf8CodePage) {
        // What cannot be converted is dropped, not reported.
        LogNull quiet;
        text.convertEncoding(kUtf8CodePage, cs.getCodePage(), quiet);
    }
    return out.append(text);
}

bool _lvGrid::saveToSb(const char* charset, StringBuffer& out) { return writeTable(charset, nullptr, out); }

bool _lvGrid::saveToSb_quotedCells(const char* charset, StringBuffer& out) {
    const CellQuoting quoting = CellQuoting::kAlways;
    return writeTable(charset, &quoting, out);
}

bool _lvGrid::saveToSb_unquotedCells(const char* charset, StringBuffer& out) {
    const CellQuoting quoting = CellQuoting::kWhenNeeded;
    return writeTable(charset, &quoting, out);
}
