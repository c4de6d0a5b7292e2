// The well-known directories a page or a scoped path may name: their numbers on the wire, their
// names and the `$NAME` variables of scoped paths. Pure values; any thread. Decoding a number
// outside 1..23 fails with "invalid value: {n}, expected one of: 1, 2, ..., 23".
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "ombrel/base/result.h"

namespace ombrel::path {

enum class BaseDirectory : std::uint8_t {
  Audio = 1,
  Cache,
  Config,
  Data,
  LocalData,
  Document,
  Download,
  Picture,
  Public,
  Video,
  Resource,
  Temp,
  AppConfig,
  AppData,
  AppLocalData,
  AppCache,
  AppLog,
  Desktop,
  Executable,
  Font,
  Home,
  Runtime,
  Template,
};

inline constexpr std::size_t kBaseDirectoryCount = 23;

inline constexpr std::string_view kInvalidBaseDirectory = "invalid value: {}, expected one of: {}";

struct BaseDirectoryName {
  BaseDirectory directory;
  std::string_view name;
  std::string_view variable;
};

// In number order: entry i is number i + 1.
inline constexpr std::array<BaseDirectoryName, kBaseDirectoryCount> kBaseDirectories{{
    {BaseDirectory::Audio, "Audio", "$AUDIO"},
    {BaseDirectory::Cache, "Cache", "$CACHE"},
    {BaseDirectory::Config, "Config", "$CONFIG"},
    {BaseDirectory::Data, "Data", "$DATA"},
    {BaseDirectory::LocalData, "LocalData", "$LOCALDATA"},
    {BaseDirectory::Document, "Document", "$DOCUMENT"},
    {BaseDirectory::Download, "Download", "$DOWNLOAD"},
    {BaseDirectory::Picture, "Picture", "$PICTURE"},
    {BaseDirectory::Public, "Public", "$PUBLIC"},
    {BaseDirectory::Video, "Video", "$VIDEO"},
    {BaseDirectory::Resource, "Resource", "$RESOURCE"},
    {BaseDirectory::Temp, "Temp", "$TEMP"},
    {BaseDirectory::AppConfig, "AppConfig", "$APPCONFIG"},
    {BaseDirectory::AppData, "AppData", "$APPDATA"},
    {BaseDirectory::AppLocalData, "AppLocalData", "$APPLOCALDATA"},
    {BaseDirectory::AppCache, "AppCache", "$APPCACHE"},
    {BaseDirectory::AppLog, "AppLog", "$APPLOG"},
    {BaseDirectory::Desktop, "Desktop", "$DESKTOP"},
    {BaseDirectory::Executable, "Executable", "$EXE"},
    {BaseDirectory::Font, "Font", "$FONT"},
    {BaseDirectory::Home, "Home", "$HOME"},
    {BaseDirectory::Runtime, "Runtime", "$RUNTIME"},
    {BaseDirectory::Template, "Template", "$TEMPLATE"},
}};

constexpr std::size_t index_of(BaseDirectory directory) {
  return static_cast<std::size_t>(directory) - 1;
}

// The directory a variable such as "$APPDATA" names; nothing for any other text.
std::optional<BaseDirectory> from_variable(std::string_view variable);

// A JSON number 1..23.
[[nodiscard]] Result<void> decode(const nlohmann::json& value, BaseDirectory& out);

}  // namespace ombrel::path
