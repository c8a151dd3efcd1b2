#pragma once
// Repairs of JSON texts that the parser refuses although a reader may accept them. Each
// rewrites only what it repairs and leaves everything else, strings and structure, as it
// is, so that a text broken in another way still fails.

#include <string>
#include <string_view>

namespace orvanta::json {

// ReplaceBrokenCharacters gives text with U+FFFD written for every byte inside a string
// that starts no well-formed UTF-8 sequence, and for every \u escape of half a surrogate
// pair without its other half: one odd character in one job's description must not fail
// a whole answer. Bytes outside strings stay as they are.
std::string ReplaceBrokenCharacters(std::string_view text);

// WidenHugeIntegers gives text with every integer literal that fits neither int64 nor
// uint64 written with a ".0" fraction: the parser refuses such literals as integers but
// reads them as numbers. A data map holds every number as a double anyway, and an
// integer field still refuses the fraction.
std::string WidenHugeIntegers(std::string_view text);

}  // namespace orvanta::json
