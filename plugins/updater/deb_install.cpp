/*
 * Writes the package bytes to a fresh temporary directory, reads the version back from that file
 * and, only if it matches the expected one, has apt-get install it through pkexec. install_deb
 * drives these steps with a command runner and a version reader passed in by the caller;
 * dpkg_deb_version is the default reader. Once the directory exists, every way out of install_deb
 * removes it again.
 */
#include "plugins/updater/deb_install.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "ombrel/base/format.h"
#include "ombrel/process/spawn.h"
#include "plugins/updater/bundle_version.h"
#include "plugins/updater/file_steps.h"
#include "plugins/updater/rollback.h"

namespace ombrel::updater {
namespace {

namespace fs = std::filesystem;

Error errno_error(int error) { return Error::io(errno_code(error)); }

struct RemovedOnReturn {
  fs::path path;
  ~RemovedOnReturn() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing, and a failed removal leaves the
    // install's result as it was.
    fs::remove_all(path, ignored);
  }
};

}  // namespace

std::vector<std::string> deb_install_argv(const std::string& package_path,
                                          bool allow_downgrades) {
  // An absolute installer path: pkexec would otherwise look it up on the caller's PATH.
  std::vector<std::string> argv = {"pkexec", "/usr/bin/apt-get", "install", "-y"};
  if (allow_downgrades) argv.emplace_back("--allow-downgrades");
  argv.push_back(package_path);
  return argv;
}

std::optional<std::string> dpkg_deb_version(const std::string& package_path) {
  auto pipe = process::make_pipe();
  if (!pipe) return std::nullopt;
  process::SpawnRequest request;
  request.argv = {"dpkg-deb", "--field", package_path, "Version"};
  request.stdio = {process::kNullStream, pipe->write.get(), process::kNullStream};
  auto child = process::spawn(request);
  // The parent's copy of the write end has to go before reading, or the loop below would never see
  // end of file.
  pipe->write.reset();
  if (!child) return std::nullopt;
  std::string out;
  char buffer[256];
  for (;;) {
    ssize_t n = ::read(pipe->read.get(), buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || out.size() > 4096) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  // Closed before the wait: after an early break on long output, a child still writing gets a
  // broken pipe instead of blocking on a full one.
  pipe->read.reset();
  auto status = process::wait_for(*child);
  if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  if (out.empty()) return std::nullopt;
  return out;
}

Result<void> install_deb(std::span<const std::uint8_t> package, const ExpectedPackage& expected,
                         const CommandRunner& run, const DebVersionReader& read_version) {
  std::error_code code;
  fs::path temp = fs::temp_directory_path(code);
  if (code) return tl::unexpected(Error::io(code));
  // Private to this user, so nobody else can swap the verified file before root reads it.
  std::string pattern = (temp / (std::string(kDebPrefix) + "XXXXXX")).string();
  // mkdtemp replaces the six X characters inside the string itself, so `pattern` names the real
  // directory from here on.
  if (!mkdtemp(pattern.data())) return tl::unexpected(errno_error(errno));
  RemovedOnReturn directory{pattern};
  // apt-get takes an argument as a file only when it ends in ".deb".
  fs::path file = directory.path / "update.deb";
  if (auto written = write_new_file(file, package); !written) return written;
  // Read from the very file the installer is given.
  const auto stated = read_version(file.string());
  // With 2.1.0 expected, a file stating 2.0.0 or nothing at all ends here with EINVAL, before
  // pkexec is started.
  if (!stated || !same_version(*stated, expected.version)) {
    auto refusal = stated ? format("the package offered as version {} holds version {}",
                                   expected.version, *stated)
                          : format("the package offered as version {} states no version",
                                   expected.version);
    tell_update(format("update: {}; nothing installed", refusal));
    return tl::unexpected(Error::io(errno_code(EINVAL), std::move(refusal)));
  }
  // The runner must return only after the installer has ended, since the file it reads is deleted
  // when this function returns.
  if (!run(deb_install_argv(file.string(), expected.allow_downgrades))) {
    return fail(ErrorKind::DebInstallFailed);
  }
  return {};
}

}  // namespace ombrel::updater
