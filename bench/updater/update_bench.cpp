// Downloads, verifies and installs a 100 MiB update from a loopback server, stage by stage, and
// does the same work with the standard tools (curl -o, minisign -V, tar xzf) for comparison.
// Prints the figures; asserts nothing. Usage: update_bench [MiB] [rounds]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "plugins/updater/install.h"
#include "plugins/updater/sodium.h"
#include "plugins/updater/updater.h"
#include "test_http_server.h"
#include "updater_test_support.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using ombrel::updater::Update;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Stages {
  double download = 0;
  double verify = 0;  // after the last byte
  double install = 0;
  long peak_kib = 0;
  double total() const { return download + verify + install; }
};

// Runs `work` in a child process, which reports its stage times through a pipe; the peak
// resident size is the child's own.
template <class Work>
Stages in_child(Work work) {
  int ends[2];
  if (pipe(ends) != 0) std::abort();
  pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    Stages stages = work();
    (void)!write(ends[1], &stages, sizeof(stages));
    _exit(0);
  }
  close(ends[1]);
  Stages stages;
  if (read(ends[0], &stages, sizeof(stages)) != sizeof(stages)) {
    std::fprintf(stderr, "a pipeline failed\n");
    std::exit(1);
  }
  close(ends[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  stages.peak_kib = usage.ru_maxrss;
  return stages;
}

// Runs a command and returns its wall time and peak resident size (KiB).
std::pair<double, long> timed_command(const std::vector<std::string>& argv) {
  auto start = Clock::now();
  pid_t child = fork();
  if (child == 0) {
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", argv[0].c_str());
    std::exit(1);
  }
  return {seconds_since(start), usage.ru_maxrss};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mebibytes = argc > 1 ? std::stoul(argv[1]) : 100;
  const int rounds = argc > 2 ? std::stoi(argv[2]) : 5;
  varnek_test::TempDir work;
  const fs::path bundle = work.path() / "src" / "Varnek.app";
  const fs::path archive = work.path() / "update.tar.gz";
  const fs::path signature_file = work.path() / "update.tar.gz.minisig";
  const fs::path legacy_signature_file = work.path() / "update.tar.gz.legacy.minisig";

  // Incompressible contents, so the archive really is about the size asked for.
  std::mt19937_64 random(7);
  const std::size_t file_size = 2 << 20;
  for (std::size_t i = 0; i < mebibytes / 2; ++i) {
    std::string data(file_size, '\0');
    for (std::size_t at = 0; at < data.size(); at += 8) {
      std::uint64_t value = random();
      std::memcpy(data.data() + at, &value, 8);
    }
    varnek_test::write_text(bundle / "Contents/Resources" / ("blob" + std::to_string(i)), data);
  }
  varnek_test::write_text(bundle / "Contents/MacOS/varnek", "binary __OMBREL_APP_VERSION[1.4.0]");
  timed_command(
      {"tar", "czf", archive.string(), "-C", bundle.parent_path().string(), "Varnek.app"});
  timed_command({"minisign", "-S", "-s", varnek_test::fixture("test.key").string(), "-m",
                 archive.string(), "-x", signature_file.string()});
  timed_command({"minisign", "-S", "-l", "-s", varnek_test::fixture("test.key").string(), "-m",
                 archive.string(), "-x", legacy_signature_file.string()});
  const auto archive_bytes = fs::file_size(archive);
  std::uintmax_t expected_bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(bundle)) {
    if (entry.is_regular_file()) expected_bytes += entry.file_size();
  }

  // The server lives in its own process, so its memory is nobody's figure.
  int port_pipe[2];
  if (pipe(port_pipe) != 0) return 1;
  pid_t server_pid = fork();
  if (server_pid == 0) {
    varnek_test::TestHttpServer server([&](const varnek_test::RecordedRequest&) {
      varnek_test::TestResponse response;
      response.file = archive.string();
      return response;
    });
    std::uint16_t port = server.port();
    (void)!write(port_pipe[1], &port, sizeof(port));
    pause();
    _exit(0);
  }
  std::uint16_t port = 0;
  if (read(port_pipe[0], &port, sizeof(port)) != sizeof(port)) return 1;
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/update.tar.gz";

  Update update;
  update.config.pubkey = varnek_test::public_key_base64();
  update.signature = varnek_test::to_base64(varnek_test::read_text(signature_file));
  update.download_url = *ombrel::web::Url::parse(url);
  // The legacy form is checked only after the last byte: its download stage is the download
  // alone, through the same buffer.
  Update legacy = update;
  legacy.signature = varnek_test::to_base64(varnek_test::read_text(legacy_signature_file));
  auto download_only = [](const Update& which) {
    return in_child([&] {
      Stages stages;
      auto start = Clock::now();
      Clock::time_point received;
      auto bytes = which.download({}, [&] { received = Clock::now(); });
      if (!bytes) {
        std::fprintf(stderr, "download: %s\n", bytes.error().message.c_str());
        _exit(1);
      }
      stages.download = std::chrono::duration<double>(received - start).count();
      stages.verify = seconds_since(received);
      return stages;
    });
  };

  std::vector<double> ours_download, ours_verify, ours_install, ours_total, alone_download;
  std::vector<double> alone_digest, legacy_verify;
  std::vector<double> tools_download, tools_verify, tools_install, tools_total;
  long ours_peak = 0;
  long tools_peak = 0;
  const fs::path location = work.path() / "installed" / "Varnek.app";
  for (int round = 0; round < rounds; ++round) {
    fs::remove_all(location.parent_path());
    varnek_test::write_text(location / "Contents/MacOS/varnek", "old");
    Stages ours = in_child([&] {
      Stages stages;
      auto start = Clock::now();
      Clock::time_point received;
      auto bytes = update.download({}, [&] { received = Clock::now(); });
      if (!bytes) {
        std::fprintf(stderr, "download: %s\n", bytes.error().message.c_str());
        _exit(1);
      }
      stages.download = std::chrono::duration<double>(received - start).count();
      stages.verify = seconds_since(received);
      auto install_start = Clock::now();
      ombrel::updater::InstallSteps steps = ombrel::updater::system_install_steps();
      if (auto installed = ombrel::updater::install_bundle(*bytes, location, {"1.4.0", "varnek"}, steps);
          !installed) {
        std::fprintf(stderr, "install: %s\n", installed.error().message.c_str());
        _exit(1);
      }
      stages.install = seconds_since(install_start);
      // The figures count only if the whole bundle arrived.
      std::uintmax_t installed = 0;
      for (const auto& entry : fs::recursive_directory_iterator(location)) {
        if (entry.is_regular_file()) installed += entry.file_size();
      }
      if (installed != expected_bytes) {
        std::fprintf(stderr, "installed %ju bytes, expected %ju\n", installed, expected_bytes);
        _exit(1);
      }
      return stages;
    });
    Stages alone = download_only(legacy);
    alone_download.push_back(alone.download);
    legacy_verify.push_back(alone.verify);
    alone_digest.push_back(
        in_child([&] {
          auto bytes = varnek_test::read_text(archive);
          auto start = Clock::now();
          (void)ombrel::updater::sodium::blake2b_512(
              std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
          Stages stages;
          stages.verify = seconds_since(start);
          return stages;
        }).verify);
    ours_download.push_back(ours.download);
    ours_verify.push_back(ours.verify);
    ours_install.push_back(ours.install);
    ours_total.push_back(ours.total());
    ours_peak = std::max(ours_peak, ours.peak_kib);

    const fs::path tools_file = work.path() / "tools.tar.gz";
    const fs::path tools_dir = work.path() / "tools";
    fs::remove_all(tools_dir);
    fs::create_directories(tools_dir);
    auto [download, download_peak] = timed_command({"curl", "-s", "-o", tools_file.string(), url});
    auto [verify, verify_peak] =
        timed_command({"minisign", "-V", "-q", "-p", varnek_test::fixture("test.pub").string(),
                       "-m", tools_file.string(), "-x", signature_file.string()});
    auto [install, install_peak] =
        timed_command({"tar", "xzf", tools_file.string(), "-C", tools_dir.string()});
    tools_download.push_back(download);
    tools_verify.push_back(verify);
    tools_install.push_back(install);
    tools_total.push_back(download + verify + install);
    tools_peak = std::max({tools_peak, download_peak, verify_peak, install_peak});
    fs::remove(tools_file);
  }
  kill(server_pid, SIGTERM);
  waitpid(server_pid, nullptr, 0);

  const double archive_mib = static_cast<double>(archive_bytes) / (1 << 20);
  std::printf("update of %.1f MiB, median of %d rounds (seconds)\n", archive_mib, rounds);
  std::printf("%-10s %10s %10s %8s\n", "stage", "updater", "tools", "ratio");
  auto row = [](const char* name, double ours, double tools) {
    std::printf("%-10s %10.3f %10.3f %8.2f\n", name, ours, tools, ours / tools);
  };
  row("download", median(ours_download), median(tools_download));
  row("verify", median(ours_verify), median(tools_verify));
  row("install", median(ours_install), median(tools_install));
  row("total", median(ours_total), median(tools_total));
  std::printf("download alone %.3f s: %.2fx curl (target at most 1.10x)\n", median(alone_download),
              median(alone_download) / median(tools_download));
  std::printf("legacy form, checked after the last byte: %.3f s\n", median(legacy_verify));
  const double parts = median(alone_download) + median(ours_install);
  std::printf("update %.3f s: %.2fx (download alone + install) = %.3f s (target at most 1.05x)\n",
              median(ours_total), median(ours_total) / parts, parts);
  std::printf("BLAKE2b-512 of the archive by itself: %.3f s (the least the check can take)\n",
              median(alone_digest));
  std::printf("peak resident: updater %.1f MiB (target at most %.1f MiB), largest tool %.1f MiB\n",
              ours_peak / 1024.0, archive_mib + 32, tools_peak / 1024.0);
  return 0;
}
