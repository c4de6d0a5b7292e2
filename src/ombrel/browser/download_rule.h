// Which downloads a page may start: only those the user asked for, by an action in the page (a
// click, a key) that led to the download, and never from a frame of another site inside it. The
// toolkit backend tells what it knows of the navigation behind each download and refuses those
// this says no to. Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ombrel::browser {

enum class DownloadVerdict { Allowed, NoUserAction, OtherSiteFrame };

inline constexpr std::string_view kDownloadWithoutUserAction =
    "A download that {} started without a user action was refused";
inline constexpr std::string_view kDownloadFromOtherSite =
    "A download that a frame of another site started inside {} was refused";

struct DownloadStart {
  std::string url;       // what is downloaded
  std::string page_url;  // the window's top-level page
  bool user_action = false;
  // True or false where the response made it a download, which tells its frame; nothing for a
  // link's `download` attribute, which the engine follows only for its frame's own origin (or a
  // data: URL, whose frame nothing tells).
  std::optional<bool> main_frame;
};

DownloadVerdict download_verdict(const DownloadStart& start);
// The line for standard error about a refused download.
std::string refusal_text(DownloadVerdict verdict, std::string_view page_url);

}  // namespace ombrel::browser
