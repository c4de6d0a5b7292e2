/*
 * Renders the page scripts with awkward values, writes them to a temporary folder beside a JSON
 * manifest of those values, and has node run harness.js on the folder. The folder is built once
 * for the PageScripts suite and shared by its scenarios; each scenario starts its own node process
 * and passes when that exits with 0. The PageScriptCatalogue test needs no node: it searches
 * rendered text directly for filled-in values and leftover markers.
 */
#include "ombrel/scripts/scripts.h"
#include "plugins/shell/scripts.h"
#include "plugins/updater/scripts.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace ombrel::scripts;

namespace {

// Values chosen to break naive quoting: both labels and the key carry quotes and backslashes.
constexpr std::string_view kInvokeKey = R"(k'e\y"Z85)";
// A raw string, so the backslash is a character of the label itself; the ü adds a character
// outside ASCII.
constexpr std::string_view kWindowLabel = R"(main'"\ü)";
// U+2028 is a line separator. JSON allows it unescaped in a string, but JavaScript before ES2019
// ended the line there, so a label pasted in as plain JSON could break the script.
constexpr std::string_view kWebviewLabel = "view\u2028line";
constexpr std::string_view kToken = "t0k3nQ";

class RenderedScripts {
 public:
  RenderedScripts() {
    std::string pattern = (fs::temp_directory_path() / "ombrel-scripts-XXXXXX").string();
    // Throws because a constructor has no result to report failure with, and gtest's ASSERT macros
    // cannot be used in one.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_dir = pattern;
    // The harness is given only the folder and a scenario name, so these file names are how it
    // finds each script. Renaming one means changing harness.js too.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"bootstrap.js", std::string(source::bootstrap())},
        {"transport.js", transport_script(kInvokeKey, "linux")},
        {"metadata.js", metadata_script(kWindowLabel, kWebviewLabel)},
        {"init_bundle.js", init_bundle(false, "linux", false)},
        {"init_bundle_frozen.js", init_bundle(true, "linux", false)},
        {"process_ipc_message.js", std::string(source::process_ipc_message())},
        {"link_click.js", std::string(ombrel::shell::scripts::link_click())},
        {"path_constants.js", path_constants_script()},
        {"event_plugin.js", event_plugin_script()},
        {"drag.js", drag_script("linux")},
        {"print.js", std::string(source::print())},
        {"zoom.js", zoom_script("linux")},
        {"zoom_macos.js", zoom_script("macos")},
        {"global_api.js", std::string(source::global_api_bundle())},
        {"shell.js", std::string(ombrel::shell::scripts::shell_global())},
        {"updater.js", std::string(ombrel::updater::scripts::updater_global())},
        {"ipc_main_world.js", ipc_bridge_main_world_script(kToken)},
        {"ipc_isolated_world.js", ipc_bridge_isolated_world_script(kToken)},
        {"manifest.json", nlohmann::json{{"invokeKey", kInvokeKey},
                                         {"windowLabel", kWindowLabel},
                                         {"webviewLabel", kWebviewLabel},
                                         {"ipcToken", kToken},
                                         {"channelFetchCommand", kChannelFetchCommand},
                                         {"listenersFunctionName", kListenersFunctionName},
                                         {"listenersObjectName", kListenersObjectName}}
                              .dump()},
    };
    for (const auto& [name, text] : files) {
      std::ofstream(m_dir / name, std::ios::binary) << text;
    }
  }
  ~RenderedScripts() {
    // The error_code overload keeps remove_all from reporting failure by throwing; an exception
    // leaving a destructor would end the whole test program.
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
  }
  // The object owns its folder: a copy's destructor would delete it while the other still points
  // there.
  RenderedScripts(const RenderedScripts&) = delete;
  RenderedScripts& operator=(const RenderedScripts&) = delete;

  const fs::path& dir() const { return m_dir; }

 private:
  fs::path m_dir;
};

struct HarnessRun {
  // This is the wait status from pclose, not the plain exit code: on Linux an exit with 1 shows as
  // 256. Zero still means a normal exit with 0, and -1 also covers a pipe that could not be
  // opened.
  int status;
  std::string output;
};

HarnessRun run_harness(const fs::path& dir, const std::string& scenario) {
  const std::string harness = VARNEK_SOURCE_DIR "/tests/unit/scripts/harness.js";
  // Error output is merged into standard output, so a failed scenario's message reaches the test
  // log through run.output.
  const std::string command =
      "node '" + harness + "' '" + dir.string() + "' '" + scenario + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {-1, "could not start node"};
  std::string output;
  std::array<char, 4096> buffer{};
  // Reads until fread returns 0. The pipe has to be emptied before pclose, which closes the
  // reading end and could cut off a harness that is still writing.
  while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe))
    output.append(buffer.data(), n);
  return {pclose(pipe), output};
}

class PageScripts : public testing::TestWithParam<const char*> {
 protected:
  // gtest makes a new fixture object for each scenario, so the shared scripts have to live in a
  // static member.
  static void SetUpTestSuite() { s_scripts = new RenderedScripts(); }
  static void TearDownTestSuite() {
    delete s_scripts;
    s_scripts = nullptr;
  }
  static RenderedScripts* s_scripts;
};
RenderedScripts* PageScripts::s_scripts = nullptr;

TEST_P(PageScripts, BehaveInAPage) {
  const HarnessRun run = run_harness(s_scripts->dir(), GetParam());
  EXPECT_EQ(run.status, 0) << run.output;
}

// Each name is passed to harness.js as it stands, so a new scenario has to be added on both sides.
INSTANTIATE_TEST_SUITE_P(Scenarios, PageScripts,
                         testing::Values("invoke_over_scheme", "callback_ids",
                                         "fallback_after_scheme_failure",
                                         "headers_prototype_never_sees_the_key",
                                         "fetch_is_captured_at_load", "process_ipc_message",
                                         "metadata_and_constants", "freeze_prototype",
                                         "channel_order", "link_click", "events", "zoom",
                                         "api_wrappers", "plugin_apis", "ipc_bridge",
                                         "ipc_message_passes_no_page_hook"));

TEST(PageScriptCatalogue, RendersTheFixedValuesIntoTheTemplates) {
  const std::string transport = transport_script("KEY", "linux");
  // The value is quoted twice: KEY becomes the JSON text "KEY", which then sits in a single-quoted
  // JavaScript string for JSON.parse to read back.
  EXPECT_NE(transport.find(R"(JSON.parse('"KEY"'))"), std::string::npos);
  EXPECT_NE(transport.find(R"(JSON.parse('"plugin:__OMBREL_CHANNEL__|fetch"'))"),
            std::string::npos);
  EXPECT_NE(transport.find("function processIpcMessage"), std::string::npos);

  // The second argument picks the scheme: true gives https, false gives http.
  EXPECT_NE(core_script("linux", true).find(R"(JSON.parse('"https"'))"), std::string::npos);
  EXPECT_NE(core_script("linux", false).find(R"(JSON.parse('"http"'))"), std::string::npos);
  EXPECT_EQ(freeze_prototype_script(false), "");

  // No marker survives rendering in any script the web view receives.
  const std::vector<std::string> rendered = {transport,
                                             metadata_script("a", "b"),
                                             init_bundle(true, "macos", true),
                                             event_plugin_script(),
                                             path_constants_script(),
                                             drag_script("macos"),
                                             zoom_script("macos"),
                                             ipc_bridge_main_world_script("t"),
                                             ipc_bridge_isolated_world_script("t")};
  // Only scripts listed above are searched, so a new rendered script must be added there. The
  // substr merely caps the failure message at 200 characters.
  for (const std::string& script : rendered) {
    EXPECT_EQ(script.find("__TEMPLATE_"), std::string::npos) << script.substr(0, 200);
    EXPECT_EQ(script.find("__RAW_"), std::string::npos) << script.substr(0, 200);
  }
}

}  // namespace
