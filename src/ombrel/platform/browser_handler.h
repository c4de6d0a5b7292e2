// What the toolkit asks of the program while pages run the browser features: whether a page has
// a permission (and, when the user decides, what the prompt says and what the answer was),
// whether a download may start and where it lands, the texts of the prompts and bars the toolkit
// shows (already in the user's language) and the languages it tells the engine. The toolkit
// decides none of it: it reports what the engine raised and carries out the answer.
//
// Threads: called on the main thread only, by the toolkit it was given to at creation. Nothing
// fails but the download destination, whose error cancels the download.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ombrel/base/result.h"

namespace ombrel::platform {

// What a page may ask the user for.
enum class Permission {
  Notifications,
  Geolocation,
  Camera,
  Microphone,
  CameraAndMicrophone,
  ScreenCapture,
  ClipboardRead,
  PointerLock,
  ProtectedMedia,  // a media key system
  StorageAccess,   // cookies and storage of another site inside this one
};

enum class PermissionDecision { Allow, Deny, Ask };

// One request as the engine raised it, in the web view whose top-level page is `page_url`.
struct PermissionRequest {
  Permission permission = Permission::Notifications;
  std::string page_url;
  // Who asks when it is not the page itself, as an origin ("https://host[:port]"): a frame's
  // permission query, or the embedded site that asks for its storage; empty when the engine
  // names none. Nothing: the page.
  std::optional<std::string> origin;
};

// What the toolkit knows of the navigation behind a download.
struct DownloadStart {
  std::string url;       // what is downloaded
  std::string page_url;  // the window's top-level page
  bool user_action = false;
  // True or false where the response made it a download, which tells its frame; nothing for a
  // link's `download` attribute, which the engine follows only for its frame's own origin (or a
  // data: URL, whose frame nothing tells).
  std::optional<bool> main_frame;
};

// The toolkit's own texts around pages. Those marked "{}" take one value.
enum class BrowserText {
  PromptDeny,  // the prompt's buttons, with mnemonics
  PromptAllow,
  DownloadingFile,   // {}: its name
  DownloadingFiles,  // {}: how many
  DownloadFinished,
  DownloadFailed,
  OpenDownload,
  ShowDownloadInFolder,
  FindInPage,  // the find bar's placeholder
  NoMatches,
  PreviousMatch,
  NextMatch,
  CloseFindBar,
};

class BrowserHandler {
 public:
  virtual ~BrowserHandler() = default;

  // Allow or Deny carry themselves out; Ask shows the prompt, and a prompt the user answers
  // reaches `answer_permission` (one closed without an answer denies this request only).
  virtual PermissionDecision decide_permission(const PermissionRequest& request) = 0;
  virtual void answer_permission(const PermissionRequest& request, bool allowed) = 0;
  // The prompt's question ("<site> wants to ...").
  virtual std::string permission_prompt(const PermissionRequest& request) = 0;
  // The permission a page's permission query names; nothing: the engine answers by itself.
  virtual std::optional<Permission> permission_named(std::string_view name) = 0;
  // The origins whose answer for `permission` is `allowed`: the engine is told them up front.
  virtual std::vector<std::string> permission_origins(Permission permission, bool allowed) = 0;

  // False: the download is cancelled before it has a file (the handler says why).
  virtual bool allow_download(const DownloadStart& start) = 0;
  // The path the download is written to, already reserved (an empty file holds the name);
  // nullopt: the engine's own choice. A failure cancels the download.
  [[nodiscard]] virtual Result<std::optional<std::string>> download_destination(
      std::string_view suggested_name) = 0;

  virtual std::string text(BrowserText text) = 0;
  // The site a page belongs to as the user reads it ("app.example:8443"), which names what the
  // page shows on the desktop; empty when it has none.
  virtual std::string site_of(const std::string& url) = 0;

  // What the engine is told, from the desktop's list of the user's languages (most preferred
  // first, POSIX names): the languages pages learn, and the spelling dictionaries among the
  // `installed` ones.
  virtual std::vector<std::string> preferred_languages(
      const std::vector<std::string>& user_languages) = 0;
  virtual std::vector<std::string> spelling_languages(
      const std::vector<std::string>& user_languages,
      const std::vector<std::string>& installed) = 0;
};

}  // namespace ombrel::platform
