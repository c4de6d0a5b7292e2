/*
 * Checks how a JSON section becomes a Config and which endpoints that Config may hold. The first
 * test covers accepted sections, the second pairs each refused section with its exact error text,
 * and the last calls validate_endpoints on a Config built by hand. parse_config reports the same
 * insecure-endpoint error, so a section with such an endpoint fails while it is being read.
 */
#include "plugins/updater/updater_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/matchers.h"

namespace ombrel::updater {
namespace {

using nlohmann::json;

TEST(UpdaterConfig, ReadsBothKeySpellingsAndDefaults) {
  auto defaults = parse_config(json{{"pubkey", "KEY"}});
  ASSERT_THAT(defaults, IsOk());
  // The values are positional, so reordering Config's fields changes what this line checks. With
  // only pubkey given, the flags are off, the endpoints empty and the optional members unset.
  EXPECT_EQ(*defaults, (Config{false, false, false, {}, "KEY", std::nullopt, std::nullopt}));

  // The whole section is read once per spelling, with key() choosing the name, so a field that
  // knows only one of them fails in the other round.
  for (bool kebab : {false, true}) {
    SCOPED_TRACE(kebab ? "kebab-case" : "camelCase");
    auto key = [&](const char* camel, const char* dashed) { return kebab ? dashed : camel; };
    // nlohmann::json turns a brace list into an object when every element is a pair starting with
    // a string, and into an array otherwise. So windows becomes an object and endpoints an array
    // of two strings. The insecure flag has to be true here because the first endpoint is plain
    // http, and unknownKey must be ignored.
    json section = {
        {key("dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol"), true},
        {key("dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs"), true},
        {key("dangerousAcceptInvalidHostnames", "dangerous-accept-invalid-hostnames"), true},
        {"endpoints", {"http://u.test/{{target}}", "https://v.test/"}},
        {"pubkey", "KEY"},
        {"windows",
         {{key("installMode", "install-mode"), "quiet"},
          {key("installerArgs", "installer-args"), {"/S"}}}},
        {"unknownKey", 1},
    };
    auto config = parse_config(section);
    ASSERT_THAT(config, IsOk());
    EXPECT_TRUE(config->dangerous_insecure_transport_protocol);
    EXPECT_TRUE(config->dangerous_accept_invalid_certs);
    EXPECT_TRUE(config->dangerous_accept_invalid_hostnames);
    ASSERT_EQ(config->endpoints.size(), 2u);
    // URL parsing percent-encodes the braces, { as %7B and } as %7D, so code that fills in the
    // placeholder has to recognise this form too.
    EXPECT_EQ(config->endpoints[0].href(), "http://u.test/%7B%7Btarget%7D%7D");
    ASSERT_TRUE(config->windows);
    EXPECT_EQ(config->windows->install_mode, WindowsUpdateInstallMode::Quiet);
    EXPECT_EQ(config->windows->installer_args, std::vector<std::string>{"/S"});
  }

  // Null stands for an absent member.
  auto nulls = parse_config(
      {{"pubkey", "KEY"}, {"windows", {{"installMode", nullptr}, {"installerArgs", nullptr}}}});
  ASSERT_THAT(nulls, IsOk());
  // An object whose members are all null still yields a WindowsConfig with default values, while a
  // null windows below yields none at all.
  EXPECT_EQ(nulls->windows, WindowsConfig{});
  auto no_windows = parse_config({{"pubkey", "KEY"}, {"windows", nullptr}});
  ASSERT_THAT(no_windows, IsOk());
  EXPECT_EQ(no_windows->windows, std::nullopt);
}

// The texts are those of the context reader (base/json_read.h).
TEST(UpdaterConfig, RefusesSectionsThatDoNotFit) {
  // The message is matched as text, so rewording an error in the reader means changing this table
  // as well.
  struct Case {
    json section;
    const char* message;
  };
  // Shared by two rows: one plain http endpoint after a good https one is enough to refuse the
  // list, and ftp is refused like http.
  const char* insecure = "The configured updater endpoint must use a secure protocol like `https`.";
  // A null pubkey is a type error, not a missing field, unlike the optional members, where null
  // means absent. Strings are quoted with escapes in the messages. The two spellings of one field
  // are distinct JSON keys, so giving both is caught as a duplicate and reported under the
  // camelCase name.
  for (const auto& item : std::vector<Case>{
           {json(nullptr), "invalid type: null, expected struct Config"},
           {json::array(), "invalid type: sequence, expected struct Config"},
           {json::object(), "missing field `pubkey`"},
           {{{"pubkey", 5}}, "invalid type: integer `5`, expected a string"},
           {{{"pubkey", -1.5}}, "invalid type: floating point `-1.5`, expected a string"},
           {{{"pubkey", nullptr}}, "invalid type: null, expected a string"},
           {{{"pubkey", "K"}, {"endpoints", {"https://a.test/", "http://b.test/"}}}, insecure},
           {{{"pubkey", "K"}, {"endpoints", {"ftp://a.test/"}}}, insecure},
           {{{"pubkey", "K"}, {"dangerousAcceptInvalidCerts", "yes"}},
            "invalid type: string \"yes\", expected a boolean"},
           {{{"pubkey", "K"}, {"dangerousAcceptInvalidHostnames", "a\"b\n"}},
            "invalid type: string \"a\\\"b\\n\", expected a boolean"},
           {{{"pubkey", "K"},
             {"dangerousInsecureTransportProtocol", true},
             {"dangerous-insecure-transport-protocol", true}},
            "duplicate field `dangerousInsecureTransportProtocol`"},
           {{{"pubkey", "K"}, {"windows", 5}},
            "invalid type: integer `5`, expected struct WindowsConfig"},
           {{{"pubkey", "K"}, {"windows", {{"installMode", "loud"}}}},
            "unknown variant `loud`, expected one of `basicUi`, `quiet`, `passive`"},
           {{{"pubkey", "K"}, {"windows", {{"install-mode", true}}}},
            "invalid type: boolean `true`, expected string or map"},
           {{{"pubkey", "K"}, {"windows", {{"installerArgs", {"/S", 1}}}}},
            "invalid type: integer `1`, expected a string"},
           {{{"pubkey", "K"}, {"endpoints", "https://a.test/"}},
            "invalid type: string \"https://a.test/\", expected a sequence"},
           {{{"pubkey", "K"}, {"endpoints", {7}}},
            "invalid type: integer `7`, expected a string representing an URL"},
           {{{"pubkey", "K"}, {"endpoints", {"/relative"}}},
            "invalid value: string \"/relative\", expected relative URL without a base"},
       }) {
    // The rows have no names, so the section itself identifies a failing one.
    SCOPED_TRACE(item.section.dump());
    EXPECT_THAT(parse_config(item.section), FailsWith(item.message));
  }
}

TEST(ValidateEndpoints, AllowsPlainHttpOnlyWhenTheDangerousOptionIsSet) {
  Config config;
  // Even localhost gets no exemption from the secure-protocol rule.
  config.endpoints = {*web::Url::parse("http://localhost:8080/update")};
  EXPECT_THAT(validate_endpoints(config), FailsWith("The configured updater endpoint must use a "
                                                    "secure protocol like `https`."));
  // The same endpoint now passes, so the flag alone decides.
  config.dangerous_insecure_transport_protocol = true;
  EXPECT_THAT(validate_endpoints(config), IsOk());
}

}  // namespace
}  // namespace ombrel::updater
