// What pages send to the menu commands: item kinds, item payloads (tried in a fixed order, the
// first form that fits taken), icon values, predefined items and the options of `new`.
// Decoding only: nothing here touches a table or the toolkit. Pure; any thread. Failures carry
// the strict decoder's texts (base/json_read.h).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ombrel/base/json_read.h"
#include "ombrel/base/result.h"
#include "ombrel/image/image.h"
#include "ombrel/ipc/channel.h"
#include "ombrel/platform/menu.h"
#include "ombrel/resources/resource_table.h"

// The pages' names of the menu kinds ("Menu", "MenuItem", ...), in the platform's namespace where
// the argument readers find them.
namespace ombrel::platform {

[[nodiscard]] Result<void> decode(const nlohmann::json& value, MenuItemKind& out);
void to_json(nlohmann::json& json, MenuItemKind kind);

}  // namespace ombrel::platform

namespace ombrel::menu {

using Json = nlohmann::json;

using ItemKind = platform::MenuItemKind;
// menu::decode reads every menu value, the kinds included.
using platform::decode;

std::string_view kind_text(ItemKind kind);

// A system image by name, or an image argument.
struct IconValue {
  std::variant<std::string, image::JsImage> value;
};
// Fails with "data did not match any variant of untagged enum IconItemKind".
[[nodiscard]] Result<void> decode(const Json& value, IconValue& out);

struct AboutPayload {
  platform::AboutMetadata metadata;  // without its icon
  std::optional<image::JsImage> icon;
};

// A predefined item: a text naming it, or {"About": metadata or null}.
struct PredefinedKind {
  platform::PredefinedItem item = platform::PredefinedItem::Separator;
  AboutPayload about;
};
[[nodiscard]] Result<void> decode(const Json& value, PredefinedKind& out);

struct ExistingItem {
  ResourceId rid = 0;
  ItemKind kind = ItemKind::Normal;
};
[[nodiscard]] Result<void> decode(const Json& value, ExistingItem& out);

struct ItemPayload;

// A channel written "__CHANNEL__:<id>"; bound to the calling web view when the item is made.
struct ChannelRef {
  ipc::JavaScriptChannelId id = 0;
};
[[nodiscard]] Result<void> decode(const Json& value, ChannelRef& out);

struct PredefinedPayload {
  PredefinedKind item;
  std::optional<std::string> text;
};

// Plain, check and icon items share their keys; `checked` and `icon` tell them apart.
struct ItemFields {
  std::optional<std::string> id;
  std::string text;
  bool enabled = true;
  std::optional<std::string> accelerator;
  std::optional<ChannelRef> handler;
};

struct CheckPayload {
  ItemFields fields;
  bool checked = false;
};

struct IconPayload {
  ItemFields fields;
  IconValue icon;
};

struct SubmenuPayload {
  std::optional<std::string> id;
  std::string text;
  bool enabled = true;
  std::optional<IconValue> icon;
  std::vector<ItemPayload> items;
};

struct PlainPayload {
  ItemFields fields;
};

// One element of an item list, in the order its forms are tried.
struct ItemPayload {
  std::variant<ExistingItem, PredefinedPayload, CheckPayload, IconPayload, SubmenuPayload,
               PlainPayload>
      value;
};
// Fails with "data did not match any variant of untagged enum MenuItemPayloadKind".
[[nodiscard]] Result<void> decode(const Json& value, ItemPayload& out);

// The options of `new`, every key optional.
struct NewOptions {
  std::optional<std::string> id;
  std::optional<std::string> text;
  std::optional<bool> enabled;
  std::optional<bool> checked;
  std::optional<std::string> accelerator;
  std::optional<PredefinedKind> item;
  std::optional<IconValue> icon;
  std::optional<std::vector<ItemPayload>> items;
};
[[nodiscard]] Result<void> decode(const Json& value, NewOptions& out);

}  // namespace ombrel::menu
