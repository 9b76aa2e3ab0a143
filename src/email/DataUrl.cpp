/*
 * Finds images embedded in HTML as data URLs and cuts each into content type, encoding and data by
 * scanning for the colon, semicolon, comma and closing quote. The pointer findImage returns goes
 * straight into parse. The search begins at the top on each call, so a caller that loops must
 * replace a URL before searching again.
 */
#include "email/DataUrl.h"

#include <cstring>
#include <initializer_list>

#include "core/LogBase.h"

namespace {

// Longer content types or encoding names are not data URLs of images.
constexpr unsigned kMaxField = 50;

}  // namespace

const char* DataUrl::findImage(const StringBuffer& html) {
    // The kinds are tried in turn, so a "data:image" URL is returned ahead of a "data:png" one
    // that stands earlier in the text.
    for (const char* kind : {"src=\"data:image", "src=\"data:jpeg", "src=\"data:png", "src=\"data:jpg"}) {
        const char* at = strstr(html.getString(), kind);
        // Skips the five characters of src=" so that the result points at "data:".
        if (at) return at + 5;
    }
    return nullptr;
}

bool DataUrl::parse(const char* start, LogBase& log) {
    whole.clear();
    contentType.clear();
    encoding.clear();
    data.clear();
    const char* colon = strchr(start, ':');
    const char* semi = colon ? strchr(colon, ';') : nullptr;
    if (!semi) {
        log.LogError("Did not find semicolon terminating the image content-type");
        return false;
    }
    if (unsigned(semi - colon - 1) > kMaxField) {
        log.LogError("Invalid image content-type (too large)");
        return false;
    }
    contentType.appendN(colon + 1, unsigned(semi - colon - 1));
    const char* comma = strchr(semi, ',');
    if (!comma) {
        log.LogError("Did not find comma terminating the image encoding name");
        return false;
    }
    if (unsigned(comma - semi - 1) > kMaxField) {
        log.LogError("Invalid image encoding name (too large)");
        return false;
    }
    encoding.appendN(semi + 1, unsigned(comma - semi - 1));
    const char* quote = strchr(comma, '"');
    if (!quote) {
        log.LogError("Did not find end quote terminating the image data");
        return false;
    }
    data.appendN(comma + 1, unsigned(quote - comma - 1));
    whole.appendN(start, unsigned(quote - start));
    // Short forms are brought to a full type: "jpg" becomes "jpeg" and then "image/jpeg", and
    // "png" becomes "image/png".
    contentType.replaceFirstOccurance("jpg", "jpeg", false);
    if (!contentType.beginsWithIgnoreCase("image/")) contentType.prepend("image/");
    return true;
}
