/*
 * Turns the configured value into the base address for platform requests, or falls back to the
 * built-in one. The value is checked in a fixed order, bytes, scheme, query, credentials, port,
 * host and last https, and the first failure ends with an error. Later checks rely on earlier
 * ones, so the order matters.
 */
#include "internal/api/base_url.h"

#include <boost/asio/ip/address.hpp>

#include <charconv>

#include "internal/text/ascii.h"

namespace orvanta::api {
namespace {

std::string withoutTrailingSlashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

bool isLoopbackHost(std::string_view host) {
  if (ascii::ToLower(host) == "localhost") return true;
  // make_address takes an IPv6 address without brackets, so "[::1]" is cut to "::1" first.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  boost::system::error_code ec;
  auto address = boost::asio::ip::make_address(std::string(host), ec);
  return !ec && address.is_loopback();
}

// validHost accepts a registered name (letters, digits, "-", "."), an IPv4 address or a
// bracketed IPv6 address.
bool validHost(std::string_view host) {
  if (host.empty()) return false;
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    boost::system::error_code ec;
    auto address = boost::asio::ip::make_address(std::string(host.substr(1, host.size() - 2)), ec);
    return !ec && address.is_v6();
  }
  for (char c : host) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

bool validPort(std::string_view port) {
  if (port.empty() || port.size() > 5) return false;
  unsigned value = 0;
  auto r = std::from_chars(port.data(), port.data() + port.size(), value);
  // from_chars stops at the first character that is not a digit, so "80a" parses as 80 and only
  // the end pointer check refuses it.
  return r.ec == std::errc{} && r.ptr == port.data() + port.size() && value >= 1 && value <= 65535;
}

}  // namespace

Result<std::string> ResolveAPIBaseURL(const char* envValue) {
  if (envValue == nullptr || *envValue == '\0') return std::string(apiBaseURL);
  const std::string value(envValue);
  const std::string name(kBaseURLVariable);
  auto refuse = [&](std::string_view why) { return Fail(name + " must " + std::string(why) + ": " + value); };

  for (unsigned char c : value) {
    if (c <= 0x20 || c >= 0x7F) return refuse("be an absolute URL without blanks or control characters");
  }
  std::size_t schemeEnd = value.find("://");
  if (schemeEnd == std::string::npos) return refuse("be an absolute http:// or https:// URL");
  std::string scheme = ascii::ToLower(std::string_view(value).substr(0, schemeEnd));
  if (scheme != "http" && scheme != "https") return refuse("be an absolute http:// or https:// URL");
  if (value.find_first_of("?#") != std::string::npos) return refuse("not have a query or fragment");

  std::string_view rest = std::string_view(value).substr(schemeEnd + 3);
  std::size_t pathStart = rest.find('/');
  std::string_view authority = rest.substr(0, pathStart);
  // The URL of every platform request is printed, so credentials in it would leak.
  if (authority.find('@') != std::string_view::npos) {
    // Built without refuse, which would append the value and so print the credentials.
    return Fail(name + " must not hold user credentials");
  }
  std::string_view host = authority;
  std::size_t portSep = authority.rfind(':');
  // A colon with a bracket after it belongs to an IPv6 address: "[::1]" has no port, while
  // "[::1]:8080" splits into "[::1]" and "8080".
  if (portSep != std::string_view::npos && authority.find(']', portSep) == std::string_view::npos) {
    host = authority.substr(0, portSep);
    if (!validPort(authority.substr(portSep + 1))) return refuse("have a port between 1 and 65535");
  }
  if (!validHost(host)) return refuse("name a valid host");
  if (scheme == "http" && !isLoopbackHost(host)) return refuse("use https:// unless the host is loopback");
  return withoutTrailingSlashes(value);
}

}  // namespace orvanta::api
