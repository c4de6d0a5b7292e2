/*
 * Splits a path into components and puts it together again as text, without touching the file
 * system. `components` does the splitting for the rest: `normalize`, `join` and `resolve` rebuild
 * a path from its parts, while `dirname`, `extname` and `basename` pick from them. Components are
 * views into the caller's text, which must outlive them.
 */
#include "ombrel/path/path_text.h"

#include "ombrel/web/utf8.h"

namespace ombrel::path {
namespace {

using Kind = Component::Kind;

bool ends_with_separator(std::string_view text) {
  return !text.empty() && (text.back() == '/' || text.back() == '\\');
}

// Takes the last component off a text built by `lexical`; the root stays.
void pop(std::string& result) {
  if (result.empty() || result == "/") return;
  auto at = result.rfind('/');
  if (at == std::string::npos) {
    result.clear();
  } else {
    // "/a/b" becomes "/a", but "/a" keeps its slash and becomes "/", so an absolute path stays
    // absolute.
    result.resize(at == 0 ? 1 : at);
  }
}

// Rebuilds `path` from its components: the root resets, "." is dropped, ".." takes the last
// component off, and a normal component is added after "/" unless the text so far ends in one
// of `separators`.
std::string rebuild(std::string_view path, std::string_view separators) {
  std::string result;
  for (const auto& component : components(path)) {
    switch (component.kind) {
      case Kind::Root:
        result.assign(1, '/');
        break;
      case Kind::CurDir:
        break;
      case Kind::ParentDir:
        pop(result);
        break;
      case Kind::Normal:
        // After the root the text already ends in "/", so "/a" does not become "//a". With "\"
        // among the separators, "a\/b" is rebuilt as "a\b"; with "/" alone it stays "a\/b".
        if (!result.empty() && separators.find(result.back()) == std::string_view::npos) {
          result += '/';
        }
        result += component.text;
        break;
    }
  }
  return result;
}

// Normalising for `normalize` and `join`: a text ending in "\" counts as ending in a separator.
std::string lexical(std::string_view path) { return rebuild(path, "/\\"); }

std::optional<std::string_view> file_name(std::string_view path) {
  // Trailing slashes and a final "." yield no component, so "a/b/" and "a/b/." both name "b"; "/",
  // ".." and an empty path have no name.
  auto parts = components(path);
  if (parts.empty() || parts.back().kind != Kind::Normal) return std::nullopt;
  return parts.back().text;
}

}  // namespace

std::vector<Component> components(std::string_view path) {
  std::vector<Component> out;
  std::size_t at = 0;
  if (path.starts_with('/')) {
    out.push_back({Kind::Root, path.substr(0, 1), 1});
    at = 1;
  }
  while (at < path.size()) {
    auto next = path.find('/', at);
    if (next == std::string_view::npos) next = path.size();
    const auto piece = path.substr(at, next - at);
    if (piece == ".") {
      // Offset 0 means the path starts with this piece: "./a" keeps its ".", while "a/./b" and
      // "/./a" lose it.
      if (at == 0) out.push_back({Kind::CurDir, piece, next});
    } else if (piece == "..") {
      out.push_back({Kind::ParentDir, piece, next});
    } else if (!piece.empty()) {
      out.push_back({Kind::Normal, piece, next});
    }
    // May step one past the end of the text, which the loop condition allows for.
    at = next + 1;
  }
  return out;
}

bool is_absolute(std::string_view path) { return path.starts_with('/'); }

std::string normalize(std::string_view path) {
  auto result = lexical(path);
  const bool trailing = ends_with_separator(path);
  if (!result.empty()) {
    if (trailing) result += '/';
    return web::utf8_lossy(result);
  }
  // Both rebuild to an empty text, yet are returned as written; "a/.." gives an empty result
  // instead.
  if (path == "." || path == "..") return std::string(path);
  // A relative path that cancels out ("./", "a/../") stays relative rather than becoming "/".
  if (trailing) return "./";
  return {};
}

std::string join(std::span<const std::string> paths) {
  std::string joined;
  for (const auto& path : paths) {
    // An empty text would otherwise add a lone "/", and as the first one make the result absolute.
    if (path.empty()) continue;
    joined += path;
    // The doubled slash before an absolute text collapses on rebuilding: "a" and "/b" give "a/b",
    // where `resolve` would restart at "/b".
    if (!ends_with_separator(path)) joined += '/';
  }
  auto result = lexical(joined);
  return result.empty() ? "." : web::utf8_lossy(result);
}

std::string push(std::string_view base, std::string_view tail) {
  if (is_absolute(tail) || base.empty()) return std::string(tail);
  std::string out(base);
  if (!out.ends_with('/')) out += '/';
  out += tail;
  return out;
}

std::string resolve(std::string_view cwd, std::span<const std::string> paths) {
  std::string combined(cwd);
  // From "/home/u", the texts "a", "/b" and "../c" lead through "/home/u/a" and "/b" to "/b/../c",
  // rebuilt as "/c".
  for (const auto& path : paths) combined = push(combined, path);
  return rebuild(combined, "/");
}

Result<std::string> dirname(std::string_view path) {
  const auto parts = components(path);
  if (parts.empty() || (parts.size() == 1 && parts[0].kind == Kind::Root)) {
    return fail(std::string(kNoParent));
  }
  if (parts.size() == 1) return std::string();
  // Cuts at the end of the component before the last, so separators after it go too: "/a//b/"
  // gives "/a".
  return std::string(path.substr(0, parts[parts.size() - 2].end));
}

Result<std::string> extname(std::string_view path) {
  auto name = file_name(path);
  if (!name) return fail(std::string(kNoExtension));
  const auto dot = name->rfind('.');
  // A leading dot marks a hidden file, not an extension: ".profile" fails, "a.tar.gz" gives "gz"
  // and "a." an empty text.
  if (dot == std::string_view::npos || dot == 0) return fail(std::string(kNoExtension));
  return web::utf8_lossy(name->substr(dot + 1));
}

Result<std::string> basename(std::string_view path, std::optional<std::string_view> ext) {
  auto name = file_name(path);
  if (!name) return fail(std::string(kNoBasename));
  // `ext` is matched as plain text, dot included: "a.txt" less ".txt" is "a", less "txt" it is
  // "a.".
  if (ext && name->ends_with(*ext)) name->remove_suffix(ext->size());
  return web::utf8_lossy(*name);
}

}  // namespace ombrel::path
