// python3's csv module as the reference reader and writer of CSV text.
#pragma once

#include <string>
#include <vector>

#include "UtilTestSupport.h"

namespace utiltest {

using CsvRows = std::vector<std::vector<std::string>>;

// Reads a python literal of rows into the test: each row printed as its
// cells in hex separated by spaces ("-" for a row without cells).
inline CsvRows parseHexRows(const std::string& printed) {
    CsvRows rows;
    size_t pos = 0;
    while (pos < printed.size()) {
        size_t end = printed.find('\n', pos);
        if (end == std::string::npos) end = printed.size();
        const std::string line = printed.substr(pos, end - pos);
        pos = end + 1;
        std::vector<std::string> cells;
        if (line != "-") {
            size_t c = 0;
            for (;;) {
                const size_t sp = line.find(' ', c);
                cells.push_back(fromHex(line.substr(c, sp == std::string::npos ? sp : sp - c)));
                if (sp == std::string::npos) break;
                c = sp + 1;
            }
        }
        rows.push_back(cells);
    }
    return rows;
}

// The rows python's csv.reader finds in text; readerArgs are extra keyword
// arguments such as "delimiter=';'".
inline CsvRows pythonReadCsv(const std::string& text, const std::string& readerArgs = "") {
    TempDir dir;
    if (!dir.ok() || !dir.write("in.csv", text)) return {};
    const std::string code =
        "import csv\n"
        "with open('" +
        dir.file("in.csv") +
        "', newline='', encoding='utf-8') as f:\n"
        "    for row in csv.reader(f" +
        (readerArgs.empty() ? "" : ", " + readerArgs) +
        "):\n"
        "        print(' '.join(c.encode().hex() for c in row) if row else '-')\n";
    return parseHexRows(runPython(code));
}

// The text python's csv.writer makes of rows given as a python literal.
inline std::string pythonWriteCsv(const std::string& rowsLiteral, const std::string& writerArgs = "") {
    const std::string code =
        "import csv, io, sys\n"
        "buf = io.StringIO(newline='')\n"
        "w = csv.writer(buf" +
        (writerArgs.empty() ? "" : ", " + writerArgs) +
        ")\n"
        "w.writerows(" +
        rowsLiteral +
        ")\n"
        "sys.stdout.write(buf.getvalue().encode().hex())\n";
    return fromHex(runPython(code));
}

}  // namespace utiltest
