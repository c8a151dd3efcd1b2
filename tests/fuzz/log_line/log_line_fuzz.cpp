// Fuzzes the text form of log lines: whatever a text holds, its escaped form holds no
// control character and no broken UTF-8, so the line it goes into stays one line that
// starts with its time stamp, and the form reads back to the text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/log/line_text.h"
#include "internal/unicode/utf8.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace orvanta;
  std::string line;
  log::AppendLineText(line, text);
  for (std::size_t i = 0; i < line.size();) {
    char32_t code;
    const std::size_t n = unicode::DecodeRune(line, i, code);
    FUZZ_CHECK(n != 0);
    FUZZ_CHECK(code >= 0x20 && (code < 0x7F || code > 0x9F));
    i += n;
  }
  FUZZ_CHECK(log::UnescapeLineText(line) == text);
  FUZZ_CHECK((log::UnchangedPrefix(text) == text.size()) == (line == text));
  (void)log::UnescapeLineText(text);
  return 0;
}
