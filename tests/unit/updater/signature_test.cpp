/*
 * Tests minisign verification in its three forms: over a whole buffer, over pieces fed to a
 * stream, and inside a download that collects its own bytes. The helpers take a signature file
 * apart into lines, change one and encode it again, so that each refusal has a single cause.
 * Malformed input, a foreign key and changed data are told apart by message or error kind. The
 * last test takes the whole-buffer verdict as the reference and requires the other two to match
 * it, error included.
 */
#include "plugins/updater/signature.h"

#include <random>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plugins/updater/verified_download.h"
#include "support/matchers.h"
#include "updater_test_support.h"

namespace ombrel::updater {
namespace {

using varnek_test::bytes_of;
using varnek_test::minisign_signature;
using varnek_test::public_key_base64;
using varnek_test::to_base64;

constexpr auto kOtherKey = "The signature was created with a different key than the one provided";
constexpr auto kFailed = "The signature verification failed";
constexpr auto kEncoding = "Invalid encoding in minisign data";

TEST(VerifySignature, AcceptsBothMinisignFormsFromTheRealTool) {
  auto data = bytes_of("the archive bytes\n");
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    std::string signature = minisign_signature(data, legacy);
    EXPECT_THAT(verify_signature(data, signature, public_key_base64()), IsOk());
  }
}

TEST(VerifySignature, RefusesOtherKeysAndChangedData) {
  auto data = bytes_of("the archive bytes\n");
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    std::string signature = minisign_signature(data, legacy);
    // A signature from another key has its own message, apart from kFailed, so a wrong key can be
    // told from damaged data.
    EXPECT_THAT(verify_signature(data, signature, public_key_base64("other.pub")),
                FailsWith(kOtherKey));
    auto tampered = data;
    tampered[3] ^= 0x01;
    EXPECT_THAT(verify_signature(tampered, signature, public_key_base64()), FailsWith(kFailed));
    auto longer = data;
    longer.push_back('x');
    EXPECT_THAT(verify_signature(longer, signature, public_key_base64()), FailsWith(kFailed));
  }
}

// Splits the decoded file into lines without their newlines: 0 is the untrusted comment, 1 the
// signature, 2 the trusted comment and 3 the global signature. The last line must end in a newline
// too, because each search continues just past the one found.
std::vector<std::string> lines_of(const std::string& signature_base64) {
  auto text = *base64_to_string(signature_base64);
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    auto end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The signature text with one line replaced.
std::string with_line(const std::string& signature_base64, int index, const std::string& line) {
  auto lines = lines_of(signature_base64);
  lines[static_cast<std::size_t>(index)] = line;
  std::string joined;
  for (const auto& item : lines) joined += item + "\n";
  return to_base64(joined);
}

// The signature with the key id it names replaced by one no key of ours has.
std::string with_foreign_key_id(const std::string& signature_base64) {
  auto raw = *sodium::base64_decode(lines_of(signature_base64)[1]);
  // Bytes 0 and 1 name the algorithm and bytes 2 to 9 hold the key id. XOR with a nonzero value
  // changes each id byte, while the algorithm and the signature after it stay intact.
  for (std::size_t i = 2; i < 10; ++i) raw[i] ^= 0x5a;
  return with_line(signature_base64, 1, sodium::base64_encode(raw));
}

TEST(VerifySignature, RefusesMalformedOrForeignSignatureFiles) {
  auto data = bytes_of("payload");
  std::string signature = minisign_signature(data);
  auto text = *base64_to_string(signature);
  // The signature line is 100 characters long: 2 algorithm bytes, 8 of key id and 64 of signature
  // make 74 bytes, which base64 encodes as 25 groups of four.
  auto signature_line = text.substr(text.find('\n') + 1, 100);
  auto raw = *sodium::base64_decode(signature_line);

  auto with_algorithm = [&](char a, char b) {
    auto changed = raw;
    changed[0] = static_cast<std::uint8_t>(a);
    changed[1] = static_cast<std::uint8_t>(b);
    return with_line(signature, 1, sodium::base64_encode(changed));
  };
  struct Case {
    const char* name;
    std::string signature;
    const char* message;
  };
  // A forged trusted comment still parses, so it is the global signature, which covers that
  // comment, that refuses it with kFailed. Structural damage gives kEncoding instead. Cutting the
  // signature line to 96 characters leaves valid base64 of 72 bytes, two short, so that case tests
  // the length and not the decoding. The last case keeps the text up to and including its second
  // newline.
  std::vector<Case> cases = {
      {"trusted comment changed", with_line(signature, 2, "trusted comment: forged"), kFailed},
      {"trusted comment prefix missing", with_line(signature, 2, "comment: x"), kEncoding},
      {"signature line not base64", with_line(signature, 1, "!!!!"), kEncoding},
      {"signature line too short", with_line(signature, 1, signature_line.substr(0, 96)),
       kEncoding},
      {"unknown algorithm", with_algorithm('X', 'y'),
       "This signature algorithm is not supported by this implementation"},
      {"two lines only", to_base64(text.substr(0, text.find('\n', text.find('\n') + 1) + 1)),
       kEncoding},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    EXPECT_THAT(verify_signature(data, item.signature, public_key_base64()),
                FailsWith(item.message));
  }
}

TEST(VerifySignature, RefusesMalformedKeys) {
  auto data = bytes_of("payload");
  std::string signature = minisign_signature(data);
  auto key_text = varnek_test::read_text(varnek_test::fixture("test.pub"));
  // A key line is 56 characters for 42 bytes: 2 of algorithm, 8 of key id and 32 of key.
  auto key_line = key_text.substr(key_text.find('\n') + 1, 56);
  auto raw = *sodium::base64_decode(key_line);
  // Turns the key's algorithm from "Ed" into "ED", which marks a prehashed signature and is not
  // valid for a key.
  raw[1] = 'D';
  EXPECT_THAT(
      verify_signature(data, signature,
                       to_base64("untrusted comment: k\n" + sodium::base64_encode(raw) + "\n")),
      FailsWith("Unexpected signature algorithm"));
  EXPECT_THAT(verify_signature(data, signature, to_base64(key_line)), FailsWith(kEncoding));
  // "RWQ=" decodes to the two bytes "Ed", a correct algorithm with no key id or key after it.
  EXPECT_THAT(verify_signature(data, signature, to_base64("untrusted comment: k\nRWQ=\n")),
              FailsWith(kEncoding));
}

TEST(Base64ToString, SeparatesBadBase64FromBadText) {
  EXPECT_EQ(*base64_to_string("aGVsbG8="), "hello");
  EXPECT_EQ(*base64_to_string(""), "");
  // In order: padding missing, a character outside the alphabet, stray bits in the last character,
  // too much padding, a leading space and a line break. In the third, 9 stands for 61, binary
  // 111101, whose two low bits belong to no byte and must be zero; the 8 of the valid form is 60,
  // binary 111100.
  for (const char* bad :
       {"aGVsbG8", "aGV*bG8=", "aGVsbG9=", "aGVsbG8==", " aGVsbG8=", "aGVs\nbG8="}) {
    SCOPED_TRACE(bad);
    auto decoded = base64_to_string(bad);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().kind, ErrorKind::Base64);
    EXPECT_FALSE(decoded.error().message.empty());
  }
  // 0xff 0xfe is no UTF-8.
  auto not_text = base64_to_string("//4=");
  ASSERT_FALSE(not_text);
  EXPECT_EQ(not_text.error().message,
            "The signature //4= could not be decoded, please check if it is a valid base64 "
            "string. The signature must be the contents of the `.sig` file generated by the "
            "Ombrel bundler, as a string.");
}

TEST(VerifySignature, ReportsUndecodableKeyAndSignatureBeforeVerifying) {
  auto data = bytes_of("payload");
  std::string signature = minisign_signature(data);
  auto bad_signature = verify_signature(data, "not base64!", public_key_base64());
  ASSERT_FALSE(bad_signature);
  EXPECT_EQ(bad_signature.error().kind, ErrorKind::Base64);
  // A key that decodes to something other than text gets the same kind as such a signature.
  auto key_not_text = verify_signature(data, signature, "//4=");
  ASSERT_FALSE(key_not_text);
  EXPECT_EQ(key_not_text.error().kind, ErrorKind::SignatureNotText);
  // "gICA" decodes to three 0x80 bytes, which are UTF-8 continuation bytes with no lead byte.
  auto signature_not_text = verify_signature(data, "gICA", public_key_base64());
  ASSERT_FALSE(signature_not_text);
  EXPECT_EQ(signature_not_text.error().kind, ErrorKind::SignatureNotText);
  EXPECT_THAT(signature_not_text.error().message, testing::HasSubstr("The signature gICA "));
}

// Random data cut at random places, so that pieces straddle the digest's 128-byte blocks and the
// buffer grows (and moves) while the digest thread reads it.
std::vector<std::vector<std::uint8_t>> random_pieces(const std::vector<std::uint8_t>& data,
                                                     std::mt19937& random) {
  std::vector<std::vector<std::uint8_t>> pieces;
  for (std::size_t at = 0; at < data.size();) {
    // Each piece has 1 to 700 bytes, and the last is cut to what is left. Empty data gives no
    // pieces at all, so the verifier then finishes without a single update.
    std::size_t length = std::min<std::size_t>(data.size() - at, 1 + random() % 700);
    pieces.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(at),
                        data.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  }
  return pieces;
}

// The error, or nothing for a signature that holds.
std::optional<Error> verdict(const Result<void>& result) {
  if (result) return std::nullopt;
  return result.error();
}

TEST(StreamVerifier, GivesTheVerdictOfTheWholeFile) {
  // The fixed seed makes the data and the cuts the same in each run, so a failure can be repeated.
  std::mt19937 random(11);
  std::vector<std::uint8_t> data(200'000);
  for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
  auto tampered = data;
  tampered[150'000] ^= 0x40;
  auto shorter = std::vector<std::uint8_t>(data.begin(), data.end() - 1);
  const std::vector<std::uint8_t> empty;
  for (bool legacy : {false, true}) {
    const std::string signature = minisign_signature(data, legacy);
    // A global signature that holds, but over another signature and comment.
    const std::string other_global = lines_of(minisign_signature(empty, legacy))[3];
    struct Case {
      const char* name;
      // Held by reference to avoid copying 200,000 bytes per case, so the vectors must outlive the
      // table.
      const std::vector<std::uint8_t>& data;
      std::string signature;
      std::string key;
      bool accepted;
    };
    const Case cases[] = {
        {"good", data, signature, public_key_base64(), true},
        {"tampered", tampered, signature, public_key_base64(), false},
        {"one byte short", shorter, signature, public_key_base64(), false},
        {"wrong key", data, signature, public_key_base64("other.pub"), false},
        {"signature not base64", data, "not base64!", public_key_base64(), false},
        {"trusted comment changed", data, with_line(signature, 2, "trusted comment: forged"),
         public_key_base64(), false},
        {"global signature wrong", data, with_line(signature, 3, other_global), public_key_base64(),
         false},
        {"key id foreign", data, with_foreign_key_id(signature), public_key_base64(), false},
        {"empty data", empty, minisign_signature(empty, legacy), public_key_base64(), true},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(legacy ? "legacy, " : "prehashed, ") + c.name);
      const auto whole = verdict(verify_signature(c.data, c.signature, c.key));
      EXPECT_EQ(!whole, c.accepted);

      StreamVerifier pieces(c.signature, c.key);
      for (const auto& piece : random_pieces(c.data, random)) pieces.update(piece);
      // The whole data is passed again at the end because a legacy signature covers the message
      // itself, which a running digest cannot stand in for.
      EXPECT_EQ(verdict(pieces.finish(c.data)), whole);

      for (bool reserved : {false, true}) {
        VerifiedDownload download(StreamVerifier(c.signature, c.key));
        // Covers a buffer sized up front as well as one that grows with the appended pieces.
        if (reserved) download.reserve(c.data.size());
        for (const auto& piece : random_pieces(c.data, random)) download.append(piece);
        EXPECT_EQ(verdict(download.finish()), whole);
        // The bytes come back complete after a refusal too, so a caller has to go by the verdict
        // of finish before using them.
        EXPECT_EQ(download.take(), c.data);
      }
    }
  }
}

}  // namespace
}  // namespace ombrel::updater
