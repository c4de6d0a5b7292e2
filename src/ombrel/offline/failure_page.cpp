/*
 * Builds one self-contained HTML document as a string, with style and script inline. The failure
 * kind picks a translated heading and text, and the page is then put together from top to bottom.
 * Values are escaped for the place they land in: `html_text` for markup, `script_string` for the
 * URL inside the script; the two are not interchangeable.
 */
#include "ombrel/offline/failure_page.h"

#include <nlohmann/json.hpp>

#include "ombrel/base/format.h"
#include "ombrel/base/json_text.h"
#include "ombrel/i18n/translate.h"

namespace ombrel::offline {
namespace {

// Works byte by byte, which suits UTF-8: the five characters are ASCII and never occur inside a
// multi-byte sequence.
std::string html_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A JavaScript string literal that cannot end the script element it sits in.
std::string script_string(std::string_view text) {
  // The JSON form brings its own quotes, so the caller adds none.
  std::string json = to_json_text(nlohmann::json(std::string(text)));
  std::string out;
  for (char c : json) {
    // HTML parsing ends a script element at its closing tag even within a string literal. A "<"
    // can stand only inside the quoted text here, where the escape yields the same character to
    // the script.
    if (c == '<') {
      out += "\\u003c";
    } else {
      out += c;
    }
  }
  return out;
}

constexpr std::string_view kStyle = R"(
  body { margin: 0; background: #09090f; color: #8888aa; font-family: system-ui, sans-serif;
         display: flex; align-items: center; justify-content: center; height: 100vh; }
  main { max-width: 28rem; padding: 2rem; text-align: center; }
  h1 { color: #e8e8f0; font-size: 1.4rem; font-weight: 600; margin: 0 0 0.75rem; }
  p { line-height: 1.5; margin: 0 0 1.5rem; }
  button { background: #eb5a36; color: #fff; border: 0; border-radius: 6px; padding: 0.6rem 1.6rem;
           font: inherit; cursor: pointer; }
  button:hover { background: #d94c2a; }
)";

}  // namespace

std::string failure_page(FailureKind kind, std::string_view url, std::string_view product_name) {
  // Escaped once, up front, because it goes into both the title and the heading, and neither is
  // escaped again below. Passing the finished heading through `html_text` would escape the name
  // twice.
  const std::string product = html_text(product_name);
  std::string heading, text;
  if (kind == FailureKind::Network) {
    heading = format(i18n::tr("Cannot connect to {}"), product);
    text = i18n::tr(
        "It looks like there is no Internet connection or the service is not answering. We will "
        "try again automatically as soon as the connection is back.");
  } else if (kind == FailureKind::Crashed) {
    heading = format(i18n::tr("{} has stopped responding"), product);
    text = i18n::tr(
        "The page closed unexpectedly several times in a row. You can load it again whenever you "
        "like.");
  } else {
    heading = format(i18n::tr("The connection to {} is not secure"), product);
    text = i18n::tr(
        "The server's certificate is not valid, so the page was not loaded to protect your data. "
        "This is usually caused by the network you are connected to, for example a public Wi-Fi "
        "network that asks you to sign in.");
  }
  std::string page = "<!DOCTYPE html>\n<html lang=\"" + std::string(i18n::current_language()) +
                     "\">\n<head>\n<meta charset=\"UTF-8\">\n<title>";
  page += product;
  page += "</title>\n<style>";
  page += kStyle;
  page += "</style>\n</head>\n<body>\n<main>\n<h1>" + heading + "</h1>\n<p>" + html_text(text) +
          "</p>\n";
  page += "<button id=\"retry\" type=\"button\">" + html_text(i18n::tr("Retry")) +
          "</button>\n</main>\n<script>\n";
  // replace(): the failure page leaves no entry in the history.
  page += "document.getElementById('retry').onclick = () => location.replace(" +
          script_string(url) + ");\n";
  page += "</script>\n</body>\n</html>\n";
  return page;
}

}  // namespace ombrel::offline
