#include "ombrel/menu/payload.h"

#include <array>
#include <utility>

#include "ombrel/base/format.h"

namespace ombrel::menu {
namespace {

using json::FieldTable;
using platform::PredefinedItem;

constexpr std::array<std::pair<std::string_view, ItemKind>, 6> kKinds{{
    {"Menu", ItemKind::Menu},
    {"MenuItem", ItemKind::Normal},
    {"Predefined", ItemKind::Predefined},
    {"Submenu", ItemKind::Submenu},
    {"Check", ItemKind::Check},
    {"Icon", ItemKind::Icon},
}};

// The unit forms; "About" is only the map form, as it carries metadata.
constexpr std::array<std::pair<std::string_view, PredefinedItem>, 16> kPredefined{{
    {"Separator", PredefinedItem::Separator},
    {"Copy", PredefinedItem::Copy},
    {"Cut", PredefinedItem::Cut},
    {"Paste", PredefinedItem::Paste},
    {"SelectAll", PredefinedItem::SelectAll},
    {"Undo", PredefinedItem::Undo},
    {"Redo", PredefinedItem::Redo},
    {"Minimize", PredefinedItem::Minimize},
    {"Maximize", PredefinedItem::Maximize},
    {"Fullscreen", PredefinedItem::Fullscreen},
    {"Hide", PredefinedItem::Hide},
    {"HideOthers", PredefinedItem::HideOthers},
    {"ShowAll", PredefinedItem::ShowAll},
    {"CloseWindow", PredefinedItem::CloseWindow},
    {"Quit", PredefinedItem::Quit},
    {"Services", PredefinedItem::Services},
}};

Result<void> decode_about(const Json& value, AboutPayload& out) {
  static const auto table = FieldTable<platform::AboutMetadata>("AboutMetadata")
                                .field("name", &platform::AboutMetadata::name)
                                .field("version", &platform::AboutMetadata::version)
                                .field("shortVersion", &platform::AboutMetadata::short_version)
                                .field("authors", &platform::AboutMetadata::authors)
                                .field("comments", &platform::AboutMetadata::comments)
                                .field("copyright", &platform::AboutMetadata::copyright)
                                .field("license", &platform::AboutMetadata::license)
                                .field("website", &platform::AboutMetadata::website)
                                .field("websiteLabel", &platform::AboutMetadata::website_label)
                                .field("credits", &platform::AboutMetadata::credits);
  if (value.is_null()) return {};
  OMBREL_TRY(table.read(value, out.metadata));
  if (auto icon = value.find("icon"); icon != value.end()) {
    using json::decode;
    OMBREL_TRY(decode(*icon, out.icon));
  }
  return {};
}

Result<void> decode_fields(const Json& value, ItemFields& out) {
  using json::decode;
  static const auto table = FieldTable<ItemFields>("MenuItemPayload")
                                .field("id", &ItemFields::id)
                                .required("text", &ItemFields::text)
                                .field("enabled", &ItemFields::enabled)
                                .field("accelerator", &ItemFields::accelerator)
                                .field("handler", &ItemFields::handler);
  return table.read(value, out);
}

Result<void> decode(const Json& value, PredefinedPayload& out) {
  static const auto table = FieldTable<PredefinedPayload>("PredefinedMenuItemPayload")
                                .required("item", &PredefinedPayload::item)
                                .field("text", &PredefinedPayload::text);
  return table.read(value, out);
}

Result<void> decode(const Json& value, CheckPayload& out) {
  using json::decode;
  OMBREL_TRY(decode_fields(value, out.fields));
  auto checked = value.find("checked");
  if (checked == value.end()) return tl::unexpected(json::missing_field("checked"));
  return decode(*checked, out.checked);
}

Result<void> decode(const Json& value, IconPayload& out) {
  OMBREL_TRY(decode_fields(value, out.fields));
  auto icon = value.find("icon");
  if (icon == value.end()) return tl::unexpected(json::missing_field("icon"));
  return decode(*icon, out.icon);
}

Result<void> decode(const Json& value, SubmenuPayload& out) {
  static const auto table = FieldTable<SubmenuPayload>("SubmenuPayload")
                                .field("id", &SubmenuPayload::id)
                                .required("text", &SubmenuPayload::text)
                                .field("enabled", &SubmenuPayload::enabled)
                                .field("icon", &SubmenuPayload::icon)
                                .required("items", &SubmenuPayload::items);
  return table.read(value, out);
}

Result<void> decode(const Json& value, PlainPayload& out) {
  if (!value.is_object()) return tl::unexpected(json::invalid_type(value, "a map"));
  return decode_fields(value, out.fields);
}

// Tries one form on its own copy, so a form that does not fit leaves nothing behind.
template <class Form, class Out>
bool take(const Json& value, Out& out) {
  Form form{};
  // The form's own error is dropped here; when no form fits, the caller reports one error for the
  // whole union.
  if (!decode(value, form)) return false;
  out.value = std::move(form);
  return true;
}

}  // namespace

std::string_view kind_text(ItemKind kind) {
  for (const auto& [text, value] : kKinds) {
    if (value == kind) return text;
  }
  return "MenuItem";
}

Result<void> decode(const Json& value, ChannelRef& out) {
  std::string text;
  using json::decode;
  OMBREL_TRY(decode(value, text));
  auto id = ipc::parse_channel_id(text);
  if (!id) return fail(format(ipc::kInvalidChannelValue, text));
  out.id = *id;
  return {};
}

Result<void> decode(const Json& value, IconValue& out) {
  if (value.is_string() && platform::is_native_icon(value.get_ref<const std::string&>())) {
    out.value = value.get<std::string>();
    return {};
  }
  image::JsImage image;
  if (!image::decode(value, image)) return tl::unexpected(json::no_variant_matched("IconItemKind"));
  out.value = std::move(image);
  return {};
}

Result<void> decode(const Json& value, PredefinedKind& out) {
  if (value.is_object() && value.size() == 1 && value.contains("About")) {
    out.item = PredefinedItem::About;
    return decode_about(value.at("About"), out.about);
  }
  if (value.is_string() && value.get_ref<const std::string&>() == "About") {
    return tl::unexpected(json::invalid_type(value, "map"));
  }
  return json::decode_variant(value, out.item, kPredefined);
}

Result<void> decode(const Json& value, ExistingItem& out) {
  using json::decode;
  if (!value.is_array()) return tl::unexpected(json::invalid_type(value, "a tuple of size 2"));
  if (value.size() != 2) return tl::unexpected(json::invalid_length(value.size(), "2 elements"));
  OMBREL_TRY(decode(value[0], out.rid));
  return decode(value[1], out.kind);
}

Result<void> decode(const Json& value, ItemPayload& out) {
  if (take<ExistingItem>(value, out) || take<PredefinedPayload>(value, out) ||
      take<CheckPayload>(value, out) || take<IconPayload>(value, out) ||
      take<SubmenuPayload>(value, out) || take<PlainPayload>(value, out)) {
    return {};
  }
  return tl::unexpected(json::no_variant_matched("MenuItemPayloadKind"));
}

Result<void> decode(const Json& value, NewOptions& out) {
  // No key is required and no combination is judged here: {} decodes to options that are all
  // unset, so whoever uses them must check for the ones it needs.
  static const auto table = FieldTable<NewOptions>("NewOptions")
                                .field("id", &NewOptions::id)
                                .field("text", &NewOptions::text)
                                .field("enabled", &NewOptions::enabled)
                                .field("checked", &NewOptions::checked)
                                .field("accelerator", &NewOptions::accelerator)
                                .field("item", &NewOptions::item)
                                .field("icon", &NewOptions::icon)
                                .field("items", &NewOptions::items);
  return table.read(value, out);
}

}  // namespace ombrel::menu

namespace ombrel::platform {

Result<void> decode(const nlohmann::json& value, MenuItemKind& out) {
  return json::decode_variant(value, out, menu::kKinds);
}

void to_json(nlohmann::json& json, MenuItemKind kind) { json = menu::kind_text(kind); }

}  // namespace ombrel::platform
