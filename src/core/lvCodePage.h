// The process's ANSI and OEM code pages, which the text classes use for
// "ansi" text and the path calls for retried spellings.
#pragma once

namespace lvcodepage {

// The value set, else worked out once from LANG, else 1252.
int ansi();
void setAnsi(int codePage);
// 65001 unless set.
int oem();
void setOem(int codePage);
// The code page a LANG value names (1252 when none fits); the rule behind
// ansi(). A null value gives 1252.
int fromLang(const char* lang);

}  // namespace lvcodepage
