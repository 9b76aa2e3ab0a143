// Published JWE examples decrypted byte for byte: RFC 7516 appendices A.1
// (RSA-OAEP, A256GCM) and A.2 (RSA1_5, A128CBC-HS256), and RFC 7520
// sections 5.1, 5.3 to 5.5, 5.7, 5.10 and 5.13 (RSA, PBES2, ECDH-ES on P-256
// and P-384, AES-GCM key wrap, AAD, three recipients).
#include <functional>

#include "JoseFixtures.h"

using namespace josetest;

namespace {

// RFC 7516 A.1.
const char kRsaOaepKey[] =
    "{\"kty\":\"RSA\",\"n\":\"oahUIoWw0K0usKNuOR6H4wkf4oBUXHTxRvgb48E-BVvxkeDNjbC4he8rUWcJoZmds2h7M70imEVhRU5djINXt"
    "qllXI4DFqcI1DgjT9LewND8MW2Krf3Spsk_ZkoFnilakGygTwpZ3uesH-PFABNIUYpOiN15dsQRkgr0vEhxN92i2asbOenSZeyaxziK72Uwxrr"
    "KoExv6kc5twXTq4h-QChLOln0_mtUZwfsRaMStPs6mS6XrgxnxbWhojf663tuEQueGC-FCMfra36C9knDFGzKsNa7LZK2djYgyD3JR_MB_4NUJ"
    "W_TqOQtwHYbxevoJArm-L5StowjzGy-_bq6Gw\",\"e\":\"AQAB\",\"d\":\"kLdtIj6GbDks_ApCSTYQtelcNttlKiOyPzMrXHeI-yk1F7-"
    "kpDxY4-WY5NWV5KntaEeXS1j82E375xxhWMHXyvjYecPT9fpwR_M9gV8n9Hrh2anTpTD93Dt62ypW3yDsJzBnTnrYu1iwWRgBKrEYY46qAZIrA"
    "2xAwnm2X7uGR1hghkqDp0Vqj3kbSCz1XyfCs6_LehBwtxHIyh8Ripy40p24moOAbgxVw3rxT_vlt3UVe4WO3JkJOzlpUf-KTVI2Ptgm-dARxTE"
    "tE-id-4OJr0h-K-VFs3VSndVTIznSxfyrj8ILL6MG_Uv8YAu7VILSB3lOW085-4qE3DzgrTjgyQ\",\"p\":\"1r52Xk46c-LsfB5P442p7atd"
    "PUrxQSy4mti_tZI3Mgf2EuFVbUoDBvaRQ-SWxkbkmoEzL7JXroSBjSrK3YIQgYdMgyAEPTPjXv_hI2_1eTSPVZfzL0lffNn03IXqWF5MDFuoUY"
    "E0hzb2vhrlN_rKrbfDIwUbTrjjgieRbwC6Cl0\",\"q\":\"wLb35x7hmQWZsWJmB_vle87ihgZ19S8lBEROLIsZG4ayZVe9Hi9gDVCOBmUDda"
    "DYVTSNx_8Fyw1YYa9XGrGnDew00J28cRUoeBB_jKI1oma0Orv1T9aXIWxKwd4gvxFImOWr3QRL9KEBRzk2RatUBnmDZJTIAfwTs0g68UZHvtc"
    "\",\"dp\":\"ZK-YwE7diUh0qR1tR7w8WHtolDx3MZ_OTowiFvgfeQ3SiresXjm9gZ5KLhMXvo-uz-KUJWDxS5pFQ_M0evdo1dKiRTjVw_x4Ny"
    "qyXPM5nULPkcpU827rnpZzAJKpdhWAgqrXGKAECQH0Xt4taznjnd_zVpAmZZq60WPMBMfKcuE\",\"dq\":\"Dq0gfgJ1DdFGXiLvQEZnuKEN0"
    "UUmsJBxkjydc3j4ZYdBiMRAy86x0vHCjywcMlYYg4yoC4YZa9hNVcsjqA3FeiL19rk8g6Qn29Tt0cj8qqyFpz9vNDBUfCAiJVeESOjJDZPYHdH"
    "Y8v1b-o-Z2X5tvLx-TCekf7oxyeKDUqKWjis\",\"qi\":\"VIMpMYbPf47dT1w_zDUXfPimsSegnMOA1zTaX7aGk_8urY6R8-ZW1FxU7AlWAy"
    "LWybqq6t16VFd7hQd0y6flUK4SlOydB61gwanOsXGOAOv82cHq0E3eL4HrtZkUuKvnPrMnsUUFlfUdybVzxyjz9JF_XyaY14ardLSjf4L_FNY"
    "\"}";
// RFC 7516 A.2.
const char kRsa15Key[] =
    "{\"kty\":\"RSA\",\"n\":\"sXchDaQebHnPiGvyDOAT4saGEUetSyo9MKLOoWFsueri23bOdgWp4Dy1WlUzewbgBHod5pcM9H95GQRV3JDXb"
    "oIRROSBigeC5yjU1hGzHHyXss8UDprecbAYxknTcQkhslANGRUZmdTOQ5qTRsLAt6BTYuyvVRdhS8exSZEy_c4gs_7svlJJQ4H9_NxsiIoLwAE"
    "k7-Q3UXERGYw_75IDrGA84-lA_-Ct4eTlXHBIY2EaV7t7LjJaynVJCpkv4LKjTTAumiGUIuQhrNhZLuF_RJLqHpM2kgWFLU7-VTdL1VbC2tejv"
    "cI2BlMkEpk1BzBZI0KQB0GaDWFLN-aEAw3vRw\",\"e\":\"AQAB\",\"d\":\"VFCWOqXr8nvZNyaaJLXdnNPXZKRaWCjkU5Q2egQQpTBMwhp"
    "rMzWzpR8Sxq1OPThh_J6MUD8Z35wky9b8eEO0pwNS8xlh1lOFRRBoNqDIKVOku0aZb-rynq8cxjDTLZQ6Fz7jSjR1Klop-YKaUHc9GsEofQqYr"
    "uPhzSA-QgajZGPbE_0ZaVDJHfyd7UUBUKunFMScbflYAAOYJqVIVwaYR5zWEEceUjNnTNo_CVSj-VvXLO5VZfCUAVLgW4dpf1SrtZjSt34YLsR"
    "arSb127reG_DUwg9Ch-KyvjT1SkHgUWRVGcyly7uvVGRSDwsXypdrNinPA4jlhoNdizK2zF2CWQ\",\"p\":\"9gY2w6I6S6L0juEKsbeDAwpd"
    "9WMfgqFoeA9vEyEUuk4kLwBKcoe1x4HG68ik918hdDSE9vDQSccA3xXHOAFOPJ8R9EeIAbTi1VwBYnbTp87X-xcPWlEPkrdoUKW60tgs1aNd_N"
    "nc9LEVVPMS390zbFxt8TN_biaBgelNgbC95sM\",\"q\":\"uKlCKvKv_ZJMVcdIs5vVSU_6cPtYI1ljWytExV_skstvRSNi9r66jdd9-yBhVf"
    "uG4shsp2j7rGnIio901RBeHo6TPKWVVykPu1iYhQXw1jIABfw-MVsN-3bQ76WLdt2SDxsHs7q7zPyUyHXmps7ycZ5c72wGkUwNOjYelmkiNS0"
    "\",\"dp\":\"w0kZbV63cVRvVX6yk3C8cMxo2qCM4Y8nsq1lmMSYhG4EcL6FWbX5h9yuvngs4iLEFk6eALoUS4vIWEwcL4txw9LsWH_zKI-hwo"
    "ReoP77cOdSL4AVcraHawlkpyd2TWjE5evgbhWtOxnZee3cXJBkAi64Ik6jZxbvk-RR3pEhnCs\",\"dq\":\"o_8V14SezckO6CNLKs_btPdFi"
    "O9_kC1DsuUTd2LAfIIVeMZ7jn1Gus_Ff7B7IVx3p5KuBGOVF8L-qifLb6nQnLysgHDh132NDioZkhH7mI7hPG-PYE_odApKdnqECHWw0J-F0JW"
    "nUd6D2B_1TvF9mXA2Qx-iGYn8OVV1Bsmp6qU\",\"qi\":\"eNho5yRBEBxhGBtQRww9QirZsB66TrfFReG_CcteI1aCneT0ELGhYlRlCtUkTR"
    "clIfuEPmNsNDPbLoLqqCVznFbvdB7x-Tl-m0l_eFTj2KiqwGqE9PZB9nNTwMVvH3VRRSLWACvPnSiwP8N5Usy-WRXS-V7TbpxIhvepTfE0NNo"
    "\"}";
// RFC 7520 section 3.4 (Frodo's key).
const char kFrodoKey[] =
    "{\"kty\":\"RSA\",\"n\":\"maxhbsmBtdQ3CNrKvprUE6n9lYcregDMLYNeTAWcLj8NnPU9XIYegTHVHQjxKDSHP2l-F5jS7sppG1wgdAqZy"
    "hnWvXhYNvcM7RfgKxqNx_xAHx6f3yy7s-M9PSNCwPC2lh6UAkR4I00EhV9lrypM9Pi4lBUop9t5fS9W5UNwaAllhrd-osQGPjIeI1deHTwx-ZT"
    "Hu3C60Pu_LJIl6hKn9wbwaUmA4cR5Bd2pgbaY7ASgsjCUbtYJaNIHSoHXprUdJZKUMAzV0WOKPfA6OPI4oypBadjvMZ4ZAj3BnXaSYsEZhaueT"
    "XvZB4eZOAjIyh2e_VOIKVMsnDrJYAVotGlvMQ\",\"e\":\"AQAB\",\"d\":\"Kn9tgoHfiTVi8uPu5b9TnwyHwG5dK6RE0uFdlpCGnJN7ZEi"
    "963R7wybQ1PLAHmpIbNTztfrheoAniRV1NCIqXaW_qS461xiDTp4ntEPnqcKsyO5jMAji7-CL8vhpYYowNFvIesgMoVaPRYMYT9TW63hNM0aWs"
    "7USZ_hLg6Oe1mY0vHTI3FucjSM86Nff4oIENt43r2fspgEPGRrdE6fpLc9Oaq-qeP1GFULimrRdndm-P8q8kvN3KHlNAtEgrQAgTTgz80S-3VD"
    "0FgWfgnb1PNmiuPUxO8OpI9KDIfu_acc6fg14nsNaJqXe6RESvhGPH2afjHqSy_Fd2vpzj85bQQ\",\"p\":\"2DwQmZ43FoTnQ8IkUj3BmKRf"
    "5Eh2mizZA5xEJ2MinUE3sdTYKSLtaEoekX9vbBZuWxHdVhM6UnKCJ_2iNk8Z0ayLYHL0_G21aXf9-unynEpUsH7HHTklLpYAzOOx1ZgVljoxAd"
    "WNn3hiEFrjZLZGS7lOH-a3QQlDDQoJOJ2VFmU\",\"q\":\"te8LY4-W7IyaqH1ExujjMqkTAlTeRbv0VLQnfLY2xINnrWdwiQ93_VF099aP1E"
    "SeLja2nw-6iKIe-qT7mtCPozKfVtUYfz5HrJ_XY2kfexJINb9lhZHMv5p1skZpeIS-GPHCC6gRlKo1q-idn_qxyusfWv7WAxlSVfQfk8d6Et0"
    "\",\"dp\":\"UfYKcL_or492vVc0PzwLSplbg4L3-Z5wL48mwiswbpzOyIgd2xHTHQmjJpFAIZ8q-zf9RmgJXkDrFs9rkdxPtAsL1WYdeCT5c1"
    "25Fkdg317JVRDo1inX7x2Kdh8ERCreW8_4zXItuTl_KiXZNU5lvMQjWbIw2eTx1lpsflo0rYU\",\"dq\":\"iEgcO-QfpepdH8FWd7mUFyrXd"
    "nOkXJBCogChY6YKuIHGc_p8Le9MbpFKESzEaLlN1Ehf3B6oGBl5Iz_ayUlZj2IoQZ82znoUrpa9fVYNot87ACfzIG7q9Mv7RiPAderZi03tkVX"
    "AdaBau_9vs5rS-7HMtxkVrxSUvJY14TkXlHE\",\"qi\":\"kC-lzZOqoFaZCr5l0tOVtREKoVqaAYhQiqIRGL-MzS4sCmRkxm5vZlXYx6RtE1"
    "n_AagjqajlkjieGlxTTThHD8Iga6foGBMaAr5uR1hGQpSc7Gl7CF1DZkBJMTQN6EshYzZfxW08mIO8M6Rzuh0beL6fG9mkDcIyPrBXx2bQ_mM"
    "\"}";
// RFC 7520 section 5.5 (Meriadoc's key) and 5.4 (Peregrin's key).
const char kP256Key[] =
    "{\"kty\":\"EC\",\"crv\":\"P-256\",\"x\":\"Ze2loSV3wrroKUN_4zhwGhCqo3Xhu1td4QjeQ5wIVR0\",\"y\":\"HlLtdXARY_f55A"
    "3fnzQbPcm6hgr34Mp8p-nuzQCE0Zw\",\"d\":\"r_kHyZ-a06rmxM3yESK84r1otSg-aQcVStkRhA-iCM8\"}";
// Serves two rows of the table: the single recipient of 5.4 and the ECDH-ES+A256KW recipient of
// 5.13. The "d" member is the private half, without which the shared secret could not be computed.
const char kP384Key[] =
    "{\"kty\":\"EC\",\"crv\":\"P-384\",\"x\":\"YU4rRUzdmVqmRtWOs2OpDE_T5fsNIodcG8G5FWPrTPMyxpzsSOGaQLpe2FpxBmu2\","
    "\"y\":\"A8-yxCHxkfBz3hKZfI1jUYMjUhsEveZ9THuwFjH2sCNdtksRJU7D5-SkgaFL1ETP\",\"d\":\"iTx2pk7wW-GqJkHcEkFQb2EFyYc"
    "O7RugmaW3mRrQVAOUiPommT0IdnYK2xDlZh-j\"}";
// The bare key value rather than a JWK: 43 base64url characters for the 32 bytes that A256GCMKW
// takes. It opens 5.7 and the third recipient of 5.13, and it also appears as the last "k" in the
// key set that 5.3 decrypts to.
const char kGcmKwKey[] = "qC57l_uxcm7Nm3K-ct4GFjx8tM1U8CZ0NLBvdQstiS8";
// 22 base64url characters for the 16 bytes of A128KW. It opens 5.10 and is the second "k" in the
// decrypted key set of 5.3, so a typing error would show as a difference between the two places.
const char kA128KwKey[] = "GZy6sIZ6wl9NJOKB-jnmVQ";

// The content of every RFC 7520 example but 5.3.
const char kFrodo[] =
    "You can trust us to stick with you through thick and thin\xE2\x80\x93to the bitter end. And you can trust "
    "us to keep any secret of yours\xE2\x80\x93"
    "closer than you keep it yourself. But you cannot trust us to let "
    "you face trouble alone, and go off without a word. We are your friends, Frodo.";

using SetKey = std::function<bool(ClsJwe&, int)>;

// Returns a closure instead of setting the key at once, because the table is built before any
// ClsJwe exists. It captures only the pointer, which stays valid since the JWK texts are arrays at
// namespace scope. The same function serves RSA and EC keys, as the JWK's own "kty" says which it
// is.
SetKey privateKey(const char* jwk) {
    return [jwk](ClsJwe& jwe, int index) {
        // The key's owner is local to the closure and is gone before Decrypt runs, so nothing in
        // the test holds the key by then. Each call parses the JWK again, which lets one table row
        // set its key on two objects.
        ClsPtr<ClsPrivateKey> key(ClsPrivateKey::createNewCls());
        Xs text = Xs(jwk);
        // The && keeps a key whose JWK did not load from being set. Either failure returns false,
        // and the loop's ASSERT_TRUE stops the test there, ahead of a less clear decryption error.
        return key->LoadJwk(text) && jwe.SetPrivateKey(index, *key);
    };
}

// Used for both kinds of symmetric key wrap, A128KW and A256GCMKW. The closure names no algorithm:
// that comes from the headers of the loaded JWE, and the key only has to have the right length for
// it.
SetKey wrappingKey(const char* k) {
    return [k](ClsJwe& jwe, int index) {
        Xs key = Xs(k), enc = Xs("base64url");
        return jwe.SetWrappingKey(index, key, enc);
    };
}

// The password is given as UTF-8 bytes, and it is not ASCII in the example that uses it. Key
// derivation works on bytes, so a change of encoding on the way to the component would give
// another key and 5.3 would fail.
SetKey password(const char* pw) {
    return [pw](ClsJwe& jwe, int index) {
        Xs text = Xs(pw);
        return jwe.SetPassword(index, text);
    };
}

// One row of the table: a message, the recipient to decrypt as, and the text that must come out.
// Several rows may share a message and differ only in recipient and key.
struct Example {
    const char* name;
    // Either serialization may stand here, since LoadJwe takes both and the loop does not treat
    // them differently.
    std::string jwe;
    // Zero-based position in the "recipients" array. A compact JWE has one recipient, at index 0.
    int recipient;
    // Called with the object and the recipient index after the message is loaded. A false result
    // ends the test.
    SetKey key;
    std::string content;
};

}  // namespace

// Encryption draws fresh random values, so a published JWE cannot be reproduced by encrypting
// again. Decrypting the fixed texts is what ties the component to other implementations; a test
// that only reads back its own output would miss an error made the same way in both directions.
TEST(JoseExamples, PublishedJweExamplesDecryptByteForByte) {
    // The compiler joins adjacent literals, so the line breaks have no meaning and the token is
    // one string with four dots. When editing, keep the pieces free of spaces: a blank would
    // become part of the token.
    const std::string rsaOaep =
        "eyJhbGciOiJSU0EtT0FFUCIsImVuYyI6IkEyNTZHQ00ifQ.OKOawDo13gRp2ojaHV7LFpZcgV7T6DVZKTyKOMTYUmKoTCVJRgckCL9kiMT"
        "03JGeipsEdY3mx_etLbbWSrFr05kLzcSr4qKAq7YN7e9jwQRb23nfa6c9d-StnImGyFDbSv04uVuxIp5Zms1gNxKKK2Da14B8S4rzVRltd"
        "Ywam_lDp5XnZAYpQdb76FdIKLaVmqgfwX7XWRxv2322i-vDxRfqNzo_tETKzpVLzfiwQyeyPGLBIO56YJ7eObdv0je81860ppamavo35Ug"
        "oRdbYaBcoh9QcfylQr66oc6vFWXRcZ_ZT2LawVCWTIy3brGPi6UklfCpIMfIjf7iGdXKHzg.48V1_ALb6US04U3b.5eym8TW_c8SuK0ltJ"
        "3rpYIzOeDQz7TALvtu6UG9oMo4vpzs9tX_EFShS8iB7j6jiSdiwkIr3ajwQzaBtQD_A.XFBoMYUZodetZdvTiFvSkQ";
    // Differs from the A.1 token in both layers, the key encryption and the content encryption,
    // and has its own key, so neither row can pass on the strength of the other.
    const std::string rsa15 =
        "eyJhbGciOiJSU0ExXzUiLCJlbmMiOiJBMTI4Q0JDLUhTMjU2In0.UGhIOguC7IuEvf_NPVaXsGMoLOmwvc1GyqlIKOK1nN94nHPoltGRhW"
        "hw7Zx0-kFm1NJn8LE9XShH59_i8J0PH5ZZyNfGy2xGdULU7sHNF6Gp2vPLgNZ__deLKxGHZ7PcHALUzoOegEI-8E66jX2E4zyJKx-YxzZI"
        "ItRzC5hlRirb6Y5Cl_p-ko3YvkkysZIFNPccxRU7qve1WYPxqbb2Yw8kZqa2rMWI5ng8OtvzlV7elprCbuPhcCdZ6XDP0_F8rkXds2vE4X"
        "-ncOIM8hAYHHi29NX0mcKiRaD0-D-ljQTP-cFPgwCp6X-nZZd9OHBv-B3oWh2TbqmScqXMR4gp_A.AxY8DCtDaGlsbGljb3RoZQ.KDlTtX"
        "chhZTGufMYmOYGS4HffxPSUrfmqCHXaI9wOGY.9hH0vgRfYgPnAHOd8stkvw";
    // The same pair of algorithms as A.2 with another key and a longer text, which spans many
    // cipher blocks and contains characters outside ASCII.
    const std::string rfc7520_5_1 =
        "eyJhbGciOiJSU0ExXzUiLCJraWQiOiJmcm9kby5iYWdnaW5zQGhvYmJpdG9uLmV4YW1wbGUiLCJlbmMiOiJBMTI4Q0JDLUhTMjU2In0.la"
        "LxI0j-nLH-_BgLOXMozKxmy9gffy2gTdvqzfTihJBuuzxg0V7yk1WClnQePFvG2K-pvSlWc9BRIazDrn50RcRai__3TDON395H3c62tIou"
        "JJ4XaRvYHFjZTZ2GXfz8YAImcc91Tfk0WXC2F5Xbb71ClQ1DDH151tlpH77f2ff7xiSxh9oSewYrcGTSLUeeCt36r1Kt3OSj7EyBQXoZlN"
        "7IxbyhMAfgIe7Mv1rOTOI5I8NQqeXXW8VlzNmoxaGMny3YnGir5Wf6Qt2nBq4qDaPdnaAuuGUGEecelIO1wx1BpyIfgvfjOhMBs9M8XL22"
        "3Fg47xlGsMXdfuY-4jaqVw.bbd5sTkYwhAIqfHsx8DayA.0fys_TY_na7f8dwSfXLiYdHaA2DxUjD67ieF7fcVbIR62JhJvGZ4_FNVSiGc"
        "_raa0HnLQ6s1P2sv3Xzl1p1l_o5wR_RsSzrS8Z-wnI3Jvo0mkpEEnlDmZvDu_k8OWzJv7eZVEqiWKdyVzFhPpiyQU28GLOpRc2VbVbK4dQ"
        "KPdNTjPPEmRqcaGeTWZVyeSUvf5k59yJZxRuSvWFf6KrNtmRdZ8R4mDOjHSrM_s8uwIFcqt4r5GX8TKaI0zT5CbL5Qlw3sRc7u_hg0yKVO"
        "iRytEAEs3vZkcfLkP6nbXdC_PkMdNS-ohP78T2O6_7uInMGhFeX4ctHG7VelHGiT93JfWDEQi5_V9UN1rhXNrYu-0fVMkZAKX3VWi7lzA6"
        "BP430m.kvKuFBXHe5mQr4lqgobAUg";
    // The salt and the iteration count of a PBES2 message travel in its protected header. The
    // reader therefore needs nothing but the password to derive the key that unwraps the content
    // key.
    const std::string rfc7520_5_3 =
        "eyJhbGciOiJQQkVTMi1IUzUxMitBMjU2S1ciLCJwMnMiOiI4UTFTemluYXNSM3hjaFl6NlpaY0hBIiwicDJjIjo4MTkyLCJjdHkiOiJqd2"
        "stc2V0K2pzb24iLCJlbmMiOiJBMTI4Q0JDLUhTMjU2In0.d3qNhUWfqheyPp4H8sjOWsDYajoej4c5Je6rlUtFPWdgtURtmeDV1g.VBiCz"
        "VHNoLiR3F4V82uoTQ.23i-Tb1AV4n0WKVSSgcQrdg6GRqsUKxjruHXYsTHAJLZ2nsnGIX86vMXqIi6IRsfywCRFzLxEcZBRnTvG3nhzPk0"
        "GDD7FMyXhUHpDjEYCNA_XOmzg8yZR9oyjo6lTF6si4q9FZ2EhzgFQCLO_6h5EVg3vR75_hkBsnuoqoM3dwejXBtIodN84PeqMb6asmas_d"
        "pSsz7H10fC5ni9xIz424givB1YLldF6exVmL93R3fOoOJbmk2GBQZL_SEGllv2cQsBgeprARsaQ7Bq99tT80coH8ItBjgV08AtzXFFsx9q"
        "KvC982KLKdPQMTlVJKkqtV4Ru5LEVpBZXBnZrtViSOgyg6AiuwaS-rCrcD_ePOGSuxvgtrokAKYPqmXUeRdjFJwafkYEkiuDCV9vWGAi1D"
        "H2xTafhJwcmywIyzi4BqRpmdn_N-zl5tuJYyuvKhjKv6ihbsV_k1hJGPGAxJ6wUpmwC4PTQ2izEm0TuSE8oMKdTw8V3kobXZ77ulMwDs4p"
        ".0HlwodAhOCILG5SQ2LQ9dg";
    // The sender's ephemeral public key is in the header. Combined with the P-384 private key it
    // gives the shared secret, from which the key that unwraps the content key is derived.
    const std::string rfc7520_5_4 =
        "eyJhbGciOiJFQ0RILUVTK0ExMjhLVyIsImtpZCI6InBlcmVncmluLnRvb2tAdHVja2Jvcm91Z2guZXhhbXBsZSIsImVwayI6eyJrdHkiOi"
        "JFQyIsImNydiI6IlAtMzg0IiwieCI6InVCbzRrSFB3Nmtiang1bDB4b3dyZF9vWXpCbWF6LUdLRlp1NHhBRkZrYllpV2d1dEVLNml1RURz"
        "UTZ3TmROZzMiLCJ5Ijoic3AzcDVTR2haVkMyZmFYdW1JLWU5SlUyTW84S3BvWXJGRHI1eVBOVnRXNFBnRXdaT3lRVEEtSmRhWTh0YjdFMC"
        "J9LCJlbmMiOiJBMTI4R0NNIn0.0DJjBXri_kBcC46IkU5_Jk9BqaQeHdv2.mH-G2zVqgztUtnW_.tkZuOO9h95OgHJmkkrfLBisku8rGf6"
        "nzVxhRM3sVOhXgz5NJ76oID7lpnAi_cPWJRCjSpAaUZ5dOR3Spy7QuEkmKx8-3RCMhSYMzsXaEwDdXta9Mn5B7cCBoJKB0IgEnj_qfo1hI"
        "i-uEkUpOZ8aLTZGHfpl05jMwbKkTe2yK3mjF6SBAsgicQDVCkcY9BLluzx1RmC3ORXaM0JaHPB93YcdSDGgpgBWMVrNU1ErkjcMqMoT_wt"
        "Cex3w03XdLkjXIuEr2hWgeP-nkUZTPU9EoGSPj6fAS-bSz87RCPrxZdj_iVyC6QWcqAu07WNhjzJEPc4jVntRJ6K53NgPQ5p99l3Z408OU"
        "qj4ioYezbS6vTPlQ.WuGzxmcreYjpHGJoa17EBg";
    // The two adjacent dots after the header mark an empty encrypted key. In this mode the key
    // derived from the ECDH secret encrypts the content directly, so there is nothing to unwrap.
    const std::string rfc7520_5_5 =
        "eyJhbGciOiJFQ0RILUVTIiwia2lkIjoibWVyaWFkb2MuYnJhbmR5YnVja0BidWNrbGFuZC5leGFtcGxlIiwiZXBrIjp7Imt0eSI6IkVDIi"
        "wiY3J2IjoiUC0yNTYiLCJ4IjoibVBVS1RfYkFXR0hJaGcwVHBqanFWc1AxclhXUXVfdndWT0hIdE5rZFlvQSIsInkiOiI4QlFBc0ltR2VB"
        "UzQ2ZnlXdzVNaFlmR1RUMElqQnBGdzJTUzM0RHY0SXJzIn0sImVuYyI6IkExMjhDQkMtSFMyNTYifQ..yc9N8v5sYyv3iGQT926IUg.BoD"
        "lwPnTypYq-ivjmQvAYJLb5Q6l-F3LIgQomlz87yW4OPKbWE1zSTEFjDfhU9IPIOSA9Bml4m7iDFwA-1ZXvHteLDtw4R1XRGMEsDIqAYtsk"
        "TTmzmzNa-_q4F_evAPUmwlO-ZG45Mnq4uhM1fm_D9rBtWolqZSF3xGNNkpOMQKF1Cl8i8wjzRli7-IXgyirlKQsbhhqRzkv8IcY6aHl24j"
        "03C-AR2le1r7URUhArM79BY8soZU0lzwI-sD5PZ3l4NDCCei9XkoIAfsXJWmySPoeRb2Ni5UZL4mYpvKDiwmyzGd65KqVw7MsFfI_K767G"
        "9C9Azp73gKZD0DyUn1mn0WW5LmyX_yJ-3AROq8p1WZBfG-ZyJ6195_JGG2m9Csg.WCCkNa-x4BeB9hIDIfFuhg";
    // Wrapping with AES-GCM has an IV and a tag of its own, which a compact message carries in its
    // header. They are separate from the IV and tag in the third and fifth parts, which belong to
    // the content.
    const std::string rfc7520_5_7 =
        "eyJhbGciOiJBMjU2R0NNS1ciLCJraWQiOiIxOGVjMDhlMS1iZmE5LTRkOTUtYjIwNS0yYjRkZDFkNDMyMWQiLCJ0YWciOiJrZlBkdVZRM1"
        "QzSDZ2bmV3dC0ta3N3IiwiaXYiOiJLa1lUMEdYXzJqSGxmcU5fIiwiZW5jIjoiQTEyOENCQy1IUzI1NiJ9.lJf3HbOApxMEBkCMOoTnnAB"
        "xs_CvTWUmZQ2ElLvYNok.gz6NjyEFNm_vm8Gj6FwoFQ.Jf5p9-ZhJlJy_IQ_byKFmI0Ro7w7G1QiaZpI8OaiVgD8EqoDZHyFKFBupS8iaE"
        "eVIgMqWmsuJKuoVgzR3YfzoMd3GxEm3VxNhzWyWtZKX0gxKdy6HgLvqoGNbZCzLjqcpDiF8q2_62EVAbr2uSc2oaxFmFuIQHLcqAHxy514"
        "49xkjZ7ewzZaGV3eFqhpco8o4DijXaG5_7kp3h2cajRfDgymuxUbWgLqaeNQaJtvJmSMFuEOSAzw9Hdeb6yhdTynCRmu-kqtO5Dec4lT2O"
        "MZKpnxc_F1_4yDJFcqb5CiDSmA-psB2k0JtjxAj4UPI61oONK7zzFIu4gBfjJCndsZfdvG7h8wGjV98QhrKEnR7xKZ3KCr0_qR1B-gxpNk"
        "3xWU.DKW7jrb4WaRSNfbXVPlT5g";
    // General JSON with a single recipient that has no header of its own, so the algorithm has to
    // come from the protected header. The "aad" member is covered by the tag. The loop never calls
    // SetAad, so decryption must take the value from the loaded message.
    const std::string rfc7520_5_10 =
        "{\"recipients\":[{\"encrypted_key\":\"4YiiQ_ZzH76TaIkJmYfRFgOV9MIpnx4X\"}],\"protected\":\"eyJhbGciOiJBMTI"
        "4S1ciLCJraWQiOiI4MWIyMDk2NS04MzMyLTQzZDktYTQ2OC04MjE2MGFkOTFhYzgiLCJlbmMiOiJBMTI4R0NNIn0\",\"iv\":\"veCx9e"
        "ce2orS7c_N\",\"aad\":\"WyJ2Y2FyZCIsW1sidmVyc2lvbiIse30sInRleHQiLCI0LjAiXSxbImZuIix7fSwidGV4dCIsIk1lcmlhZG9"
        "jIEJyYW5keWJ1Y2siXSxbIm4iLHt9LCJ0ZXh0IixbIkJyYW5keWJ1Y2siLCJNZXJpYWRvYyIsIk1yLiIsIiJdXSxbImJkYXkiLHt9LCJ0Z"
        "Xh0IiwiVEEgMjk4MiJdLFsiZ2VuZGVyIix7fSwidGV4dCIsIk0iXV1d\",\"ciphertext\":\"Z_3cbr0k3bVM6N3oSNmHz7Lyf3iPppG"
        "f3Pj17wNZqteJ0Ui8p74SchQP8xygM1oFRWCNzeIa6s6BcEtp8qEFiqTUEyiNkOWDNoF14T_4NFqF-p2Mx8zkbKxI7oPK8KNarFbyxIDvI"
        "CNqBLba-v3uzXBdB89fzOI-Lv4PjOFAQGHrgv1rjXAmKbgkft9cB4WeyZw8MldbBhc-V_KWZslrsLNygon_JJWd_ek6LQn5NRehvApqf9Z"
        "rxB4aq3FXBxOxCys35PhCdaggy2kfUfl2OkwKnWUbgXVD1C6HxLIlqHhCwXDG59weHrRDQeHyMRoBljoV3X_bUTJDnKBFOod7nLz-cj48J"
        "Mx3SnCZTpbQAkFV\",\"tag\":\"vOaH_Rajnpy_3hOtqvZHRA\"}";
    // There is one ciphertext and one tag, while the content key is wrapped three times. Each
    // recipient's own header names its algorithm and carries the parameters for it, such as "epk"
    // for the second and "iv" and "tag" for the third. The array order gives the indexes 0, 1 and
    // 2 used in the table below.
    const std::string rfc7520_5_13 =
        "{\"recipients\":[{\"encrypted_key\":\"dYOD28kab0Vvf4ODgxVAJXgHcSZICSOp8M51zjwj4w6Y5G4XJQsNNIBiqyvUUAOcpL7S"
        "7-cFe7Pio7gV_Q06WmCSa-vhW6me4bWrBf7cHwEQJdXihidAYWVajJIaKMXMvFRMV6iDlRr076DFthg2_AV0_tSiV6xSEIFqt1xnYPpmP9"
        "1tc5WJDOGb-wqjw0-b-S1laS11QVbuP78dQ7Fa0zAVzzjHX-xvyM2wxj_otxr9clN1LnZMbeYSrRicJK5xodvWgkpIdkMHo4LvdhRRvzoK"
        "zlic89jFWPlnBq_V4n5trGuExtp_-dbHcGlihqc_wGgho9fLMK8JOArYLcMDNQ\",\"header\":{\"alg\":\"RSA1_5\",\"kid\":\""
        "frodo.baggins@hobbiton.example\"}},{\"encrypted_key\":\"ExInT0io9BqBMYF6-maw5tZlgoZXThD1zWKsHixJuw_elY4gSS"
        "Id_w\",\"header\":{\"alg\":\"ECDH-ES+A256KW\",\"kid\":\"peregrin.took@tuckborough.example\",\"epk\":{\"kty"
        "\":\"EC\",\"crv\":\"P-384\",\"x\":\"Uzdvk3pi5wKCRc1izp5_r0OjeqT-I68i8g2b8mva8diRhsE2xAn2DtMRb25Ma2CX\",\"y"
        "\":\"VDrRyFJh-Kwd1EjAgmj5Eo-CTHAZ53MC7PjjpLioy3ylEjI1pOMbw91fzZ84pbfm\"}}},{\"encrypted_key\":\"a7CclAejo_"
        "7JSuPB8zeagxXRam8dwCfmkt9-WyTpS1E\",\"header\":{\"alg\":\"A256GCMKW\",\"kid\":\"18ec08e1-bfa9-4d95-b205-2b"
        "4dd1d4321d\",\"tag\":\"59Nqh1LlYtVIhfD3pgRGvw\",\"iv\":\"AvpeoPZ9Ncn9mkBn\"}}],\"unprotected\":{\"cty\":\""
        "text/plain\"},\"protected\":\"eyJlbmMiOiJBMTI4Q0JDLUhTMjU2In0\",\"iv\":\"VgEIHY20EnzUtZFl2RpB1g\",\"cipher"
        "text\":\"ajm2Q-OpPXCr7-MHXicknb1lsxLdXxK_yLds0KuhJzfWK04SjdxQeSw2L9mu3a_k1C55kCQ_3xlkcVKC5yr__Is48VOoK0k63"
        "_QRM9tBURMFqLByJ8vOYQX0oJW4VUHJLmGhF-tVQWB7Kz8mr8zeE7txF0MSaP6ga7-siYxStR7_G07Thd1jh-zGT0wxM5g-VRORtq0K6AX"
        "pLlwEqRp7pkt2zRM0ZAXqSpe1O6FJ7FHLDyEFnD-zDIZukLpCbzhzMDLLw2-8I14FQrgi-iEuzHgIJFIJn2wh9Tj0cg_kOZy9BqMRZbmYX"
        "MY9YQjorZ_P_JYG3ARAIF3OjDNqpdYe-K_5Q5crGJSDNyij_ygEiItR5jssQVH2ofDQdLChtazE\",\"tag\":\"BESYyFN7T09KY7i8zK"
        "s5_g\"}";
    // Literals are split after \x93 where the next letter is c, because c is a hex digit and the
    // escape would otherwise go on as \x93c. Before "peter" no split is needed, since p is not
    // one. The three 5.13 rows share message and text, and only index and key change.
    const Example examples[] = {
        {"RFC 7516 A.1", rsaOaep, 0, privateKey(kRsaOaepKey),
         "The true sign of intelligence is not knowledge but imagination."},
        {"RFC 7516 A.2", rsa15, 0, privateKey(kRsa15Key), "Live long and prosper."},
        {"RFC 7520 5.1", rfc7520_5_1, 0, privateKey(kFrodoKey), kFrodo},
        {"RFC 7520 5.3", rfc7520_5_3, 0,
         password("entrap_o\xE2\x80\x93peter_long\xE2\x80\x93"
                  "credit_tun"),
         "{\"keys\":[{\"kty\":\"oct\",\"kid\":\"77c7e2b8-6e13-45cf-8672-617b5b45243a\",\"use\":\"enc\",\"alg\":\"A1"
         "28GCM\",\"k\":\"XctOhJAkA-pD9Lh7ZgW_2A\"},{\"kty\":\"oct\",\"kid\":\"81b20965-8332-43d9-a468-82160ad91ac8"
         "\",\"use\":\"enc\",\"alg\":\"A128KW\",\"k\":\"GZy6sIZ6wl9NJOKB-jnmVQ\"},{\"kty\":\"oct\",\"kid\":\"18ec08"
         "e1-bfa9-4d95-b205-2b4dd1d4321d\",\"use\":\"enc\",\"alg\":\"A256GCMKW\",\"k\":\"qC57l_uxcm7Nm3K-ct4GFjx8tM"
         "1U8CZ0NLBvdQstiS8\"}]}"},
        {"RFC 7520 5.4", rfc7520_5_4, 0, privateKey(kP384Key), kFrodo},
        {"RFC 7520 5.5", rfc7520_5_5, 0, privateKey(kP256Key), kFrodo},
        {"RFC 7520 5.7", rfc7520_5_7, 0, wrappingKey(kGcmKwKey), kFrodo},
        {"RFC 7520 5.10", rfc7520_5_10, 0, wrappingKey(kA128KwKey), kFrodo},
        {"RFC 7520 5.13 RSA1_5", rfc7520_5_13, 0, privateKey(kFrodoKey), kFrodo},
        {"RFC 7520 5.13 ECDH-ES+A256KW", rfc7520_5_13, 1, privateKey(kP384Key), kFrodo},
        {"RFC 7520 5.13 A256GCMKW", rfc7520_5_13, 2, wrappingKey(kGcmKwKey), kFrodo},
    };
    for (const Example& e : examples) {
        // Adds the row's name to any failure inside the loop body, where the line number alone
        // would be the same for all rows.
        SCOPED_TRACE(e.name);
        // A new object for every row, so a key left from an earlier example cannot open a later
        // one.
        ClsPtr<ClsJwe> jwe(ClsJwe::createNewCls());
        Xs text = Xs(e.jwe), cs = Xs("utf-8"), out;
        // Here the message is loaded first and the key set afterwards, the reverse of the decrypt
        // helper in the component tests. Between them the two files cover both orders.
        ASSERT_TRUE(jwe->LoadJwe(text)) << lastError(*jwe);
        ASSERT_TRUE(e.key(*jwe, e.recipient)) << lastError(*jwe);
        // A failed ASSERT leaves the whole test and not just this row, so the rows after the first
        // failure are not tried.
        ASSERT_TRUE(jwe->Decrypt(e.recipient, cs, out)) << lastError(*jwe);
        // Compares the full UTF-8 text, so a dash that came back as a different character or was
        // dropped counts as a failure even if all the ASCII letters are right.
        EXPECT_EQ(std::string(out.getUtf8()), e.content);
        // The same key at another recipient's index opens nothing.
        if (e.recipient == 0 && e.jwe == rfc7520_5_13) {
            // Reached for a single row, the RSA1_5 recipient of 5.13. A second object is used
            // because the first one already has this key at index 0, where it works.
            ClsPtr<ClsJwe> other(ClsJwe::createNewCls());
            ASSERT_TRUE(other->LoadJwe(text));
            // Setting an RSA key at index 2 succeeds although that recipient's header says
            // A256GCMKW. The mismatch only shows when Decrypt reads the header, so this step is
            // asserted true and the next one false.
            ASSERT_TRUE(e.key(*other, 2));
            // Recipient 0 could be opened with this very key, but no key is set at that index
            // here. The call must fail for the index it was given and not look for another
            // recipient that fits. Only the return value is checked, as out was already filled by
            // the successful decryption above.
            EXPECT_FALSE(other->Decrypt(2, cs, out));
        }
    }
}
