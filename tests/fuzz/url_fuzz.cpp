// Parses arbitrary bytes as a URL, alone and against a base (the text before the first newline).
// A parsed URL must serialize to text that parses back to the same URL.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ombrel/web/url.h"

using ombrel::web::Url;

namespace {

void check_round_trip(const Url& url) {
  auto again = Url::parse(url.href());
  if (!again || again->href() != url.href()) std::abort();
  // Every getter must work on whatever parsed.
  (void)url.origin();
  (void)url.host();
  (void)url.port();
  (void)url.search();
  (void)url.hash();
  if (url.username() + url.password() + url.pathname() == "\x01") std::abort();
  if (Url::from_record(url.record()).href() != url.href()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto url = Url::parse(text)) check_round_trip(*url);

  const std::size_t newline = text.find('\n');
  if (newline != std::string_view::npos) {
    if (auto base = Url::parse(text.substr(0, newline))) {
      if (auto url = Url::parse(text.substr(newline + 1), &*base)) check_round_trip(*url);
    }
  }
  return 0;
}
