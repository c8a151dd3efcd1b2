#pragma once
// Content sniffing: the media type of a body that came without one, from its first bytes,
// by the rules for a resource of unknown type of the WHATWG MIME Sniffing standard.

#include <cstddef>
#include <string_view>

namespace orvanta::http {

// kSniffLength is how many leading bytes DetectContentType looks at.
inline constexpr std::size_t kSniffLength = 512;

// DetectContentType gives the media type of data (only its first kSniffLength bytes
// count): an HTML, XML, PDF, PostScript, image, audio, video, font or archive type when a
// signature matches, otherwise "text/plain; charset=utf-8" for data without binary bytes
// and "application/octet-stream" for the rest. Never empty.
std::string_view DetectContentType(std::string_view data);

}  // namespace orvanta::http
