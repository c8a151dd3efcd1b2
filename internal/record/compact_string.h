#pragma once
// CompactString is the string type of record members: a string of bytes in 16 bytes where
// std::string takes 32. A job holds 38 strings and a search holds ten thousand jobs, so
// the difference is a third of what a search's records take. Up to 15 bytes are kept
// inside; a longer string has a heap block of exactly its size. It reads as a
// std::string_view; the bytes are not followed by a NUL.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace orvanta::record {

class CompactString {
 public:
  CompactString() noexcept { setInside(0); }
  CompactString(std::string_view text) { init(text); }
  CompactString(const std::string& text) : CompactString(std::string_view(text)) {}
  CompactString(const char* text) : CompactString(std::string_view(text)) {}
  CompactString(const CompactString& other) { init(other.view()); }
  CompactString(CompactString&& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.setInside(0);
  }
  ~CompactString() { release(); }

  CompactString& operator=(const CompactString& other) {
    assign(other.view());
    return *this;
  }
  CompactString& operator=(CompactString&& other) noexcept;
  CompactString& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  CompactString& operator=(const std::string& text) { return *this = std::string_view(text); }
  CompactString& operator=(const char* text) { return *this = std::string_view(text); }

  // assign makes this hold text, which may lie inside this string itself.
  void assign(std::string_view text);

  const char* data() const noexcept { return onHeap() ? heapData() : reinterpret_cast<const char*>(bytes_); }
  std::size_t size() const noexcept { return onHeap() ? heapSize() : bytes_[kTag]; }
  bool empty() const noexcept { return size() == 0; }
  std::string_view view() const noexcept { return {data(), size()}; }
  operator std::string_view() const noexcept { return view(); }
  std::string str() const { return std::string(view()); }

  friend bool operator==(const CompactString& a, const CompactString& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const CompactString& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const CompactString& a, const std::string& b) noexcept { return a.view() == b; }
  friend bool operator==(const CompactString& a, const char* b) noexcept { return a.view() == b; }
  friend std::strong_ordering operator<=>(const CompactString& a, const CompactString& b) noexcept {
    return a.view() <=> b.view();
  }
  friend std::ostream& operator<<(std::ostream& out, const CompactString& s);

 private:
  // bytes_[kTag] holds the length of a string kept inside (up to kInside), or kOnHeap;
  // a string on the heap keeps its block's address in bytes_[0..8) and its length in
  // bytes_[8..12).
  static constexpr std::size_t kTag = 15;
  static constexpr std::size_t kInside = 15;
  static constexpr unsigned char kOnHeap = 0xFF;

  bool onHeap() const noexcept { return bytes_[kTag] == kOnHeap; }
  char* heapData() const noexcept {
    char* block;
    std::memcpy(&block, bytes_, sizeof block);
    return block;
  }
  std::size_t heapSize() const noexcept {
    std::uint32_t size;
    std::memcpy(&size, bytes_ + sizeof(char*), sizeof size);
    return size;
  }
  void setInside(std::size_t size) noexcept { bytes_[kTag] = static_cast<unsigned char>(size); }
  // init fills a string that holds nothing yet; release frees its heap block, if any.
  void init(std::string_view text);
  void release() noexcept {
    if (onHeap()) delete[] heapData();
  }

  alignas(char*) unsigned char bytes_[16];
};

static_assert(sizeof(CompactString) == 16);

}  // namespace orvanta::record

template <>
struct fmt::formatter<orvanta::record::CompactString> : fmt::formatter<std::string_view> {
  template <class Context>
  auto format(const orvanta::record::CompactString& s, Context& ctx) const {
    return fmt::formatter<std::string_view>::format(s.view(), ctx);
  }
};
