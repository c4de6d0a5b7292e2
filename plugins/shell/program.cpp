#include "plugins/shell/program.h"

#include <algorithm>
#include <array>

#include "ombrel/base/format.h"
#include "ombrel/base/json_read.h"

namespace ombrel::shell {
namespace {

struct ProgramRow {
  Program program;
  std::string_view accepted;     // the lower-case name a page may pass as `with`
  std::string_view application;  // the name macOS's opener takes after "-a"
  // What Linux starts with the path as argument. Absent for another platform's programs: a
  // program of that name found on PATH here is something else (Debian's "open" runs its
  // argument as a program), so the platform's own opener takes their place.
  std::optional<std::string_view> executable;
};

constexpr std::array<ProgramRow, 11> kPrograms{{
    {Program::Open, "open", "open", std::nullopt},
    {Program::Start, "start", "start", std::nullopt},
    {Program::XdgOpen, "xdg-open", "xdg-open", "xdg-open"},
    {Program::Gio, "gio", "gio", "gio"},
    {Program::GnomeOpen, "gnome-open", "gnome-open", "gnome-open"},
    {Program::KdeOpen, "kde-open", "kde-open", "kde-open"},
    {Program::WslView, "wslview", "wslview", std::nullopt},
    {Program::Firefox, "firefox", "Firefox", "firefox"},
    {Program::Chrome, "chrome", "Google Chrome", "google-chrome"},
    {Program::Chromium, "chromium", "Chromium", "chromium"},
    {Program::Safari, "safari", "Safari", std::nullopt},
}};

const ProgramRow& row(Program program) {
  return *std::find_if(kPrograms.begin(), kPrograms.end(),
                       [&](const ProgramRow& r) { return r.program == program; });
}

}  // namespace

Result<Program> parse_program(std::string_view name) {
  std::string lower(name);
  // Going through unsigned char matters: std::tolower is undefined for negative values other than
  // EOF, which bytes above 127 can be.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // A row holds one accepted name, so this second spelling of Chrome is matched apart.
  if (lower == "google chrome") return Program::Chrome;
  for (const auto& r : kPrograms) {
    if (lower == r.accepted) return r.program;
  }
  return fail(ombrel::format("unknown program {}", name));
}

Result<void> decode(const nlohmann::json& value, Program& out) {
  if (!value.is_string()) return tl::unexpected(json::invalid_type(value, "a string"));
  out = OMBREL_TRY(parse_program(value.get_ref<const std::string&>()));
  return {};
}

std::string_view application_name(Program program) { return row(program).application; }

std::vector<std::string> opener_command(const platform::PlatformValues& column,
                                        std::string_view path, std::optional<Program> with) {
  const std::string target(path);
  const std::string opener(column.opener);
  if (!with) return {opener, target};
  if (column.open_with == platform::OpenWith::OpenerWithApplicationName) {
    return {opener, target, "-a", std::string(application_name(*with))};
  }
  if (*with == Program::Gio) return {"gio", "open", target};
  const auto executable = row(*with).executable;
  if (!executable) return {opener, target};
  return {std::string(*executable), target};
}

}  // namespace ombrel::shell
