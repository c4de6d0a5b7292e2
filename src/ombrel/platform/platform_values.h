// Values that differ by operating system, as data: the name pages see, the update service's
// names for the system and the processor, how links are opened and how the installed bundle is
// replaced with administrator rights. `current()` is the column of the build's platform; code
// that branches on a value takes the column as a parameter, so every column is tested on any
// machine. The only per-platform `#if` of the tree outside the toolkit backends. Any thread.
#pragma once

#include <optional>
#include <string_view>

namespace ombrel::platform {

// How `open` hands a path to a named application: macOS gives the application's name to the
// opener ("open <path> -a <name>"); Linux starts the application's own executable.
enum class OpenWith { OpenerWithApplicationName, ApplicationExecutable };

// The form of the administrator-authorised replacement of the installed bundle.
enum class ElevatedMove { AppleScript, Pkexec };

struct PlatformValues {
  std::string_view os_name;              // what page scripts are rendered with
  std::string_view update_target;        // the updater's `{{target}}` and platform-key system
  std::optional<std::string_view> arch;  // the updater's `{{arch}}`; absent: unknown processor
  std::string_view opener;               // opens links and files with the default application
  OpenWith open_with;
  ElevatedMove elevated_move;
  // The Fullscreen menu item's shortcut: the desktop's own convention.
  std::string_view fullscreen_accelerator;
  // Whether the desktop has a Services menu and hides applications (Hide, Hide Others).
  bool services_and_hiding;
  // Whether menus are read by the keyboard as on GNOME: menu titles and the default items carry
  // mnemonics, About sits in the Help menu, and the default menu offers Print and Find.
  bool keyboard_menus;
  // Whether pages get the print override script: a web view without a print of its own needs
  // it, one with the engine's print dialog does not.
  bool print_override;
};

// The processor this program was compiled for, by the update service's names.
constexpr std::optional<std::string_view> compiled_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "x86";
#elif defined(__arm__)
  return "arm";
#else
  return std::nullopt;
#endif
}

inline constexpr PlatformValues kMacos{"macos",
                                       "darwin",
                                       "aarch64",
                                       "/usr/bin/open",
                                       OpenWith::OpenerWithApplicationName,
                                       ElevatedMove::AppleScript,
                                       "Ctrl+CmdOrCtrl+F",
                                       true,
                                       false,
                                       true};
inline constexpr PlatformValues kLinux{"linux",
                                       "linux",
                                       compiled_arch(),
                                       "xdg-open",
                                       OpenWith::ApplicationExecutable,
                                       ElevatedMove::Pkexec,
                                       "F11",
                                       false,
                                       true,
                                       false};

constexpr const PlatformValues& current() {
#if defined(__APPLE__)
  return kMacos;
#else
  return kLinux;
#endif
}

}  // namespace ombrel::platform
