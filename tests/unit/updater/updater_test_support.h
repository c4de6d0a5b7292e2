// Helpers for the updater tests: gzip-compressed tar archives built
// entry by entry, and signatures made by the real minisign with the test keys.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "plugins/updater/sodium.h"
#include "support/temp_dir.h"

namespace varnek_test {

namespace fs = std::filesystem;

// VARNEK_SOURCE_DIR must be defined by the build as a string literal.
inline fs::path fixture(const std::string& name) {
  return fs::path(VARNEK_SOURCE_DIR) / "tests" / "fixtures" / "updater" / name;
}

inline std::string to_base64(std::string_view text) {
  return ombrel::updater::sodium::base64_encode(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// The text of `path` once it has `lines` lines, or as it is after 3 s (what the programs a
// test starts have written to it).
inline std::string text_with_lines(const fs::path& path, std::size_t lines) {
  for (int i = 0; i < 300; ++i) {
    auto text = read_text(path);
    if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return read_text(path);
}

// The base64 of a public-key file, as the configuration carries it.
inline std::string public_key_base64(const std::string& name = "test.pub") {
  return to_base64(read_text(fixture(name)));
}


// One archive member. For both link kinds content is the target, and for directories it stays
// unused.
struct Entry {
  enum Kind { File, Dir, Symlink, Hardlink } kind = File;
  std::string path;
  std::string content;  // file contents, or the link target
  unsigned mode = 0644;
  // A fixed time, so the stored file times do not depend on the clock.
  long mtime = 1700000000;
};

// This and the three helpers below leave mtime at its default, as their initialisers stop at mode.
inline Entry file(std::string path, std::string content, unsigned mode = 0644) {
  return Entry{Entry::File, std::move(path), std::move(content), mode};
}
inline Entry dir(std::string path, unsigned mode = 0755) {
  return Entry{Entry::Dir, std::move(path), "", mode};
}
inline Entry symlink(std::string path, std::string target) {
  return Entry{Entry::Symlink, std::move(path), std::move(target), 0777};
}
inline Entry hardlink(std::string path, std::string target) {
  return Entry{Entry::Hardlink, std::move(path), std::move(target), 0644};
}

// A gzip-compressed (unless told otherwise) pax tar archive of the entries, in order.
inline std::vector<std::uint8_t> make_tar_gz(const std::vector<Entry>& entries, bool gzip = true) {
  std::vector<std::uint8_t> out;
  archive* writer = archive_write_new();
  if (gzip) archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  // No zero padding after the gzip stream: truncating the archive must cut into it.
  archive_write_set_bytes_in_last_block(writer, 1);
  // libarchive hands over each finished block, and the callback appends it to out. Returning the
  // full size reports the block as taken.
  archive_write_open(
      writer, &out, nullptr,
      [](archive*, void* user, const void* data, std::size_t size) -> la_ssize_t {
        auto* buffer = static_cast<std::vector<std::uint8_t>*>(user);
        auto* bytes = static_cast<const std::uint8_t*>(data);
        buffer->insert(buffer->end(), bytes, bytes + size);
        return static_cast<la_ssize_t>(size);
      },
      nullptr);
  for (const auto& item : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, item.path.c_str());
    archive_entry_set_mtime(entry, item.mtime, 0);
    archive_entry_set_perm(entry, item.mode);
    switch (item.kind) {
      case Entry::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        // The tar header carries the size, so it must be known before the header is written.
        archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
        break;
      case Entry::Dir:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case Entry::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, item.content.c_str());
        break;
      case Entry::Hardlink:
        // A hard link has the type of a regular file and is told apart by its target. It gets no
        // content of its own.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, item.content.c_str());
        break;
    }
    archive_write_header(writer, entry);
    if (item.kind == Entry::File)
      archive_write_data(writer, item.content.data(), item.content.size());
    archive_entry_free(entry);
  }
  // Closing writes what is still buffered through the callback, so out is complete only after
  // this.
  archive_write_close(writer);
  archive_write_free(writer);
  return out;
}

// The base64 of a minisign signature of `data` made by the minisign program.
inline std::string minisign_signature(const std::vector<std::uint8_t>& data, bool legacy = false,
                                      const std::string& key = "test.key") {
  // Holds the input and the signature file, and is removed on return, after the signature has been
  // read.
  TempDir dir;
  fs::path input = dir.path() / "data";
  write_text(input, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  // The paths are quoted for the shell. Input comes from /dev/null so that a prompt meets end of
  // file instead of hanging the test.
  std::string command = std::string("minisign -S") + (legacy ? " -l" : "") + " -s '" +
                        fixture(key).string() + "' -m '" + input.string() + "' -x '" +
                        (dir.path() / "sig").string() + "' </dev/null >/dev/null 2>&1";
  // Also throws when the shell cannot find minisign, so a missing tool shows up as an error and
  // not as an empty signature.
  if (std::system(command.c_str()) != 0) throw std::runtime_error("minisign failed");
  return to_base64(read_text(dir.path() / "sig"));
}

inline std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// A real package of `version`, built by dpkg-deb.
inline std::vector<std::uint8_t> package_of(const std::string& version) {
  TempDir temp;
  write_text(temp.path() / "root/DEBIAN/control",
             "Package: varnek\nVersion: " + version +
                 "\nArchitecture: all\nMaintainer: Tests <t@varnek.test>\nDescription: t\n");
  write_text(temp.path() / "root/usr/bin/varnek", version);
  const auto out = temp.path() / "varnek.deb";
  const std::string command = "dpkg-deb --build --root-owner-group '" +
                              (temp.path() / "root").string() + "' '" + out.string() +
                              "' >/dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("dpkg-deb failed");
  return bytes_of(read_text(out));
}

}  // namespace varnek_test
