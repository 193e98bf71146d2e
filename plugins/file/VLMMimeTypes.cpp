/*
 * Maps file extensions to type identifiers, and identifiers to preferred MIME types, using one
 * constant table. A caller usually chains the three public functions: pathExtension takes the
 * extension from a path, typeIdentifierForExtension turns it into an identifier, and
 * preferredMIMETypeForIdentifier turns that into a MIME type. Both table lookups are linear scans
 * that return the first matching row. An extension missing from the table gets a "dyn."
 * identifier; no row holds that identifier, so its MIME lookup gives nothing.
 */
#include "plugins/file/VLMMimeTypes.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace velmora::VLMTypeRegistry {
namespace {

// One row per extension. Several extensions may share an identifier (html and htm, jpg, jpeg and
// jpe), and a lookup by identifier returns the first such row, so rows that share an identifier
// carry the same MIME type.
struct TypeRow {
    // Every extension in the table is lowercase, because typeIdentifierForExtension compares it
    // against its lowercased input; a row with an uppercase extension could never match.
    std::string_view extension;
    std::string_view identifier;
    std::string_view mimeType;  // empty: the identifier has no preferred MIME type
};

// Common web, image, audio, video, font, document and archive types. "m4a" keeps the device's
// identifier without a preferred MIME type; the audio fallback covers it.
constexpr std::array kTypes = {
    TypeRow{"html", "public.html", "text/html"},
    TypeRow{"htm", "public.html", "text/html"},
    TypeRow{"xhtml", "public.xhtml", "application/xhtml+xml"},
    TypeRow{"css", "public.css", "text/css"},
    TypeRow{"js", "com.netscape.javascript-source", "text/javascript"},
    TypeRow{"mjs", "com.netscape.javascript-source", "text/javascript"},
    TypeRow{"json", "public.json", "application/json"},
    TypeRow{"xml", "public.xml", "application/xml"},
    TypeRow{"txt", "public.plain-text", "text/plain"},
    TypeRow{"text", "public.plain-text", "text/plain"},
    TypeRow{"csv", "public.comma-separated-values-text", "text/csv"},
    TypeRow{"md", "net.daringfireball.markdown", "text/markdown"},
    TypeRow{"rtf", "public.rtf", "text/rtf"},
    TypeRow{"ics", "com.apple.ical.ics", "text/calendar"},
    TypeRow{"vcf", "public.vcard", "text/vcard"},
    TypeRow{"png", "public.png", "image/png"},
    TypeRow{"jpg", "public.jpeg", "image/jpeg"},
    TypeRow{"jpeg", "public.jpeg", "image/jpeg"},
    TypeRow{"jpe", "public.jpeg", "image/jpeg"},
    TypeRow{"gif", "com.compuserve.gif", "image/gif"},
    TypeRow{"bmp", "com.microsoft.bmp", "image/bmp"},
    TypeRow{"webp", "org.webmproject.webp", "image/webp"},
    TypeRow{"svg", "public.svg-image", "image/svg+xml"},
    TypeRow{"ico", "com.microsoft.ico", "image/x-icon"},
    TypeRow{"tif", "public.tiff", "image/tiff"},
    TypeRow{"tiff", "public.tiff", "image/tiff"},
    TypeRow{"heic", "public.heic", "image/heic"},
    TypeRow{"heif", "public.heif", "image/heif"},
    TypeRow{"avif", "public.avif", "image/avif"},
    TypeRow{"mp3", "public.mp3", "audio/mpeg"},
    TypeRow{"m4a", "com.apple.m4a-audio", ""},
    TypeRow{"aac", "public.aac-audio", "audio/aac"},
    TypeRow{"wav", "com.microsoft.waveform-audio", "audio/wav"},
    TypeRow{"aif", "public.aiff-audio", "audio/aiff"},
    TypeRow{"aiff", "public.aiff-audio", "audio/aiff"},
    TypeRow{"caf", "com.apple.coreaudio-format", "audio/x-caf"},
    TypeRow{"flac", "org.xiph.flac", "audio/flac"},
    TypeRow{"ogg", "org.xiph.ogg", "audio/ogg"},
    TypeRow{"oga", "org.xiph.ogg-audio", "audio/ogg"},
    TypeRow{"opus", "org.xiph.opus", "audio/opus"},
    TypeRow{"mid", "public.midi-audio", "audio/midi"},
    TypeRow{"midi", "public.midi-audio", "audio/midi"},
    TypeRow{"mp4", "public.mpeg-4", "video/mp4"},
    TypeRow{"m4v", "com.apple.m4v-video", "video/x-m4v"},
    TypeRow{"mov", "com.apple.quicktime-movie", "video/quicktime"},
    TypeRow{"qt", "com.apple.quicktime-movie", "video/quicktime"},
    TypeRow{"3gp", "public.3gpp", "video/3gpp"},
    TypeRow{"3g2", "public.3gpp2", "video/3gpp2"},
    TypeRow{"avi", "public.avi", "video/avi"},
    TypeRow{"mpg", "public.mpeg", "video/mpeg"},
    TypeRow{"mpeg", "public.mpeg", "video/mpeg"},
    TypeRow{"webm", "org.webmproject.webm", "video/webm"},
    TypeRow{"ogv", "org.xiph.ogv", "video/ogg"},
    TypeRow{"woff", "org.w3.woff", "font/woff"},
    TypeRow{"woff2", "org.w3.woff2", "font/woff2"},
    TypeRow{"ttf", "public.truetype-ttf-font", "font/ttf"},
    TypeRow{"otf", "public.opentype-font", "font/otf"},
    TypeRow{"wasm", "org.webassembly.wasm", "application/wasm"},
    TypeRow{"pdf", "com.adobe.pdf", "application/pdf"},
    TypeRow{"zip", "public.zip-archive", "application/zip"},
    TypeRow{"gz", "org.gnu.gnu-zip-archive", "application/gzip"},
    TypeRow{"tar", "public.tar-archive", "application/x-tar"},
    TypeRow{"epub", "org.idpf.epub-container", "application/epub+zip"},
    TypeRow{"doc", "com.microsoft.word.doc", "application/msword"},
    TypeRow{"docx", "org.openxmlformats.wordprocessingml.document",
            "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    TypeRow{"xls", "com.microsoft.excel.xls", "application/vnd.ms-excel"},
    TypeRow{"xlsx", "org.openxmlformats.spreadsheetml.sheet",
            "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    TypeRow{"ppt", "com.microsoft.powerpoint.ppt", "application/vnd.ms-powerpoint"},
    TypeRow{"pptx", "org.openxmlformats.presentationml.presentation",
            "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
};

std::string lowercased(std::string_view s) {
    std::string out(s);
    // Each char is cast to unsigned char before std::tolower, since passing a negative char value
    // (a byte above 127 where char is signed) to std::tolower is undefined.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

// Expects a bare extension, as pathExtension returns it, with no leading dot. Example: "PNG"
// becomes "png" and gives "public.png". "xyz" is not in the table and gives "dyn.xyz". An empty
// input gives nullopt, so the caller gets no identifier rather than "dyn.".
std::optional<std::string> typeIdentifierForExtension(std::string_view extension) {
    if (extension.empty()) return std::nullopt;
    std::string ext = lowercased(extension);
    for (const TypeRow& row : kTypes)
        if (row.extension == ext) return std::string(row.identifier);
    return "dyn." + ext;
}

// Compares the identifier exactly, so case matters. It returns nullopt both for an identifier that
// is not in the table and for a row with an empty MIME type such as m4a, so a caller cannot tell
// those cases apart.
std::optional<std::string> preferredMIMETypeForIdentifier(std::string_view identifier) {
    for (const TypeRow& row : kTypes)
        if (row.identifier == identifier)
            return row.mimeType.empty() ? std::nullopt : std::optional<std::string>(row.mimeType);
    return std::nullopt;
}

// Only the last path component is searched, so a dot in a folder name never counts. Examples:
// "/a/b/archive.tar.gz" gives "gz", "/a.b/file" gives an empty string, and "notes." gives an empty
// string because nothing follows the final dot.
std::string pathExtension(std::string_view path) {
    size_t slash = path.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    // A leading dot marks a hidden name, not an extension.
    if (dot == std::string_view::npos || dot == 0) return {};
    return std::string(name.substr(dot + 1));
}

}  // namespace velmora::VLMTypeRegistry
