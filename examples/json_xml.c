/* Builds a JSON document by paths, reads values back, and reads an XML
 * document by tag paths. */
#include <lumvek/C_LvJsonObjectU.h>
#include <lumvek/C_LvString.h>
#include <lumvek/C_LvXmlU.h>
#include <stdio.h>

/* Runs a JSON half and then an XML half, with ok carrying success from step to step, so the first
   failure skips the later work and makes the exit code 1. One LvString, out, receives each result
   and each error text, so it is printed before the next call reuses it. */
int main(void) {
    LvJsonObjectU* json = LvJsonObjectU_CreateW();
    LvXmlU* xml = LvXmlU_CreateW();
    LvString* out = LvString_CreateA();
    if (!json || !xml || !out) return 1;

    /* The && chain stops at the first failed update, so the document is emitted only once all
       three values are in. */
    int ok = LvJsonObjectU_UpdateStringW(json, u"order.customer", u"Zoë Brandt") &&
             LvJsonObjectU_UpdateIntW(json, u"order.items[0].count", 3) &&
             LvJsonObjectU_UpdateStringW(json, u"order.items[0].sku", u"A-17") && LvJsonObjectU_EmitW(json, out);
    if (ok) printf("json %s\n", LvString_getStringUtf8(out));
    ok = ok && LvJsonObjectU_StringOfW(json, u"order.items[0].sku", out);
    if (ok) printf("sku %s\n", LvString_getStringUtf8(out));
    if (!ok) {
        LvJsonObjectU_getLastErrorTextW(json, out);
        fprintf(stderr, "%s\n", LvString_getStringUtf8(out));
    }

    /* Skipped after a JSON failure, which has already been reported above. */
    if (ok) {
        ok = LvXmlU_LoadXmlFileW(xml, u"input.xml") && LvXmlU_GetChildContentW(xml, u"book|title", out);
        if (ok) printf("title %s\n", LvString_getStringUtf8(out));
        if (!ok) {
            LvXmlU_getLastErrorTextW(xml, out);
            fprintf(stderr, "%s\n", LvString_getStringUtf8(out));
        }
    }
    LvString_DisposeA(out);
    LvXmlU_DisposeW(xml);
    LvJsonObjectU_DisposeW(json);
    return ok ? 0 : 1;
}
