#pragma once
// How a text is written inside one log line, so that nothing in it can end the line or
// start a line of its own: texts from outside (search terms, platform answers) reach the
// log, and a line feed in one would let it forge an entry.
//
// Printable text, UTF-8 included, is written as it is. A line feed, carriage return and
// tab become \n, \r and \t; every other control character (C0, DEL, and C1 as UTF-8) and
// every byte that is not part of well-formed UTF-8 becomes \xHH, byte by byte, in
// lower-case hexadecimal. A backslash is doubled where it would otherwise be read as the
// start of such an escape: before another backslash, before n, r, t or x, and before a
// byte that is escaped. Every other backslash stays single, so that a text without
// control characters and without those pairs is written unchanged.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvanta::log {

// AppendLineText appends text to out in its escaped form.
void AppendLineText(std::string& out, std::string_view text);

// UnchangedPrefix gives how many bytes at the start of text AppendLineText writes as
// they are; text.size() when it writes all of them unchanged.
std::size_t UnchangedPrefix(std::string_view text);

// UnescapeLineText gives the text that AppendLineText wrote as line: a reader of the log
// undoes the escapes this way. A backslash that starts no escape stands for itself.
std::string UnescapeLineText(std::string_view line);

}  // namespace orvanta::log
