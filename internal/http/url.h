#pragma once
// URL encoding and query reading and writing.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta::http {

// Values is a multi-valued query: each key holds its values in arrival order; keys are
// kept in byte order, which is the order EncodeQuery writes them in.
using Values = std::map<std::string, std::vector<std::string>, std::less<>>;

// QueryEscape keeps ASCII letters, digits and "-._~", writes a blank as "+" and every
// other byte as "%XX" (upper-case hex).
std::string QueryEscape(std::string_view s);

// PathSegmentEscape is QueryEscape except that a blank becomes "%20": the result is one
// path segment (a "/" becomes "%2F").
std::string PathSegmentEscape(std::string_view s);

// PathEscape encodes a whole path for a Location header: like PathSegmentEscape but "/"
// and the sub-delimiters "$&+,:;=@" stay as they are.
std::string PathEscape(std::string_view s);

// QueryUnescape decodes "+" as a blank and "%XX" escapes; nothing for a broken escape.
std::optional<std::string> QueryUnescape(std::string_view s);

// PathUnescape decodes "%XX" escapes ("+" stays); nothing for a broken escape.
std::optional<std::string> PathUnescape(std::string_view s);

// ParseQuery reads a query: pairs split at "&", key and value at the first "=", both
// unescaped; empty pairs and pairs holding ";" or a broken escape are skipped.
Values ParseQuery(std::string_view rawQuery);

// EncodeQuery writes key=value pairs joined by "&", keys in byte order, each key's values
// in order, both escaped with QueryEscape. A key with no values adds nothing.
std::string EncodeQuery(const Values& v);

// First gives the first value of key, or empty text.
std::string_view First(const Values& v, std::string_view key);

}  // namespace orvanta::http
