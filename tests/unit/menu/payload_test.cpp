/*
 * Decodes JSON menu payloads and checks which alternative of the ItemPayload variant is chosen,
 * what is kept in it, and which error comes back when none fits. The first test compares variant
 * indexes for many small texts, the second walks one nested submenu down to its fields. The third
 * does the same for IconValue, which holds either a native name as a string or an image. Decoding
 * only records handlers and resource ids as numbers here; nothing is looked up.
 */
#include "ombrel/menu/payload.h"

#include <gmock/gmock.h>

#include "support/matchers.h"

namespace ombrel::menu {
namespace {


// One message covers all the rejected rows below, whether the text is null, a one-element array or
// an object with a mistyped key.
constexpr const char* kNoPayload = "data did not match any variant of untagged enum MenuItemPayloadKind";

// The form each element decodes to, by its index in ItemPayload's variant.
TEST(ItemPayload, FormsAreTriedInOrder) {
  // These values are compared with variant indexes, so their order must follow the variant's
  // alternatives. None comes last because it matches no index and selects the failure branch
  // instead.
  enum Form { Existing, Predefined, Check, IconItem, SubmenuItem, Plain, None };
  struct Case {
    const char* json;
    Form form;
  };
  // Rows with overlapping keys pin the order: "item" beside "text" and "checked" gives Predefined,
  // and "checked" beside "icon" and "items" gives Check, since the lower index is tried first.
  for (const auto& c : std::initializer_list<Case>{
           {R"([7, "Check"])", Existing},
           {R"([7, "Menu"])", Existing},  // refused later, when it is looked up
           {R"({"item": "Copy"})", Predefined},
           {R"({"item": "Copy", "text": "A", "checked": true})", Predefined},
           {R"({"item": {"About": null}})", Predefined},
           {R"({"item": {"About": {"name": "N", "authors": ["a"]}}})", Predefined},
           {R"({"text": "A", "checked": true})", Check},
           {R"({"text": "A", "checked": true, "icon": "Folder", "items": []})", Check},
           {R"({"text": "A", "icon": "Folder"})", IconItem},
           {R"({"text": "A", "icon": "folder.png"})", IconItem},  // an image path, refused later
           {R"({"text": "A", "items": []})", SubmenuItem},
           {R"({"text": "A"})", Plain},
           {R"({"text": "A", "unknown": 1, "handler": "__CHANNEL__:9"})", Plain},
           // A form whose keys do not fit falls through to the next that does.
           {R"({"text": "A", "checked": "yes"})", Plain},
           {R"({"text": "A", "items": [{"nope": 1}]})", Plain},
           {R"({"text": "A", "icon": true})", Plain},
           {R"({"item": "About"})", None},
           {R"({"item": "Bogus"})", None},
           {R"({"text": 5})", None},
           {R"({"text": "A", "handler": "nope"})", None},
           {R"({"id": "x"})", None},
           {R"("Copy")", None},
           {R"([7])", None},
           {R"(null)", None},
       }) {
    SCOPED_TRACE(c.json);
    // A new payload per row keeps an index from an earlier row from passing as this one's result.
    ItemPayload payload;
    auto decoded = decode(Json::parse(c.json), payload);
    if (c.form == None) {
      EXPECT_THAT(decoded, FailsWith(kNoPayload));
    } else {
      ASSERT_THAT(decoded, IsOk());
      EXPECT_EQ(payload.value.index(), static_cast<std::size_t>(c.form));
    }
  }
}

TEST(ItemPayload, KeepsWhatEachFormSays) {
  ItemPayload payload;
  ASSERT_THAT(decode(Json::parse(R"({"text": "S", "id": "s", "enabled": false, "items": [
                 {"text": "A", "accelerator": "Ctrl+A", "handler": "__CHANNEL__:9"},
                 [3, "Icon"],
                 {"item": {"About": {"name": "N", "icon": 4}}}]})"),
                     payload),
              IsOk());
  // std::get throws if another form was decoded, so a wrong choice ends the test instead of
  // reading the wrong fields.
  const auto& submenu = std::get<SubmenuPayload>(payload.value);
  EXPECT_EQ(submenu.id, "s");
  EXPECT_FALSE(submenu.enabled);
  ASSERT_EQ(submenu.items.size(), 3u);
  const auto& plain = std::get<PlainPayload>(submenu.items[0].value).fields;
  EXPECT_EQ(plain.accelerator, "Ctrl+A");
  ASSERT_TRUE(plain.handler);
  EXPECT_EQ(plain.handler->id, 9u);
  // This item has no "enabled" key, so true is the default; the submenu's own false is not
  // inherited.
  EXPECT_TRUE(plain.enabled);
  const auto& existing = std::get<ExistingItem>(submenu.items[1].value);
  EXPECT_EQ(existing.rid, 3u);
  EXPECT_EQ(existing.kind, ItemKind::Icon);
  const auto& about = std::get<PredefinedPayload>(submenu.items[2].value).item;
  EXPECT_EQ(about.item, platform::PredefinedItem::About);
  EXPECT_EQ(about.about.metadata.name, "N");
  ASSERT_TRUE(about.about.icon);
  // A number given as an icon is kept as a resource id.
  EXPECT_EQ(std::get<ResourceId>(about.about.icon->value), 4u);
}

TEST(IconValue, NativeNamesExactlyElseAnImage) {
  // The same object is decoded into repeatedly, so a success has to replace the alternative held
  // before: the string from "Folder" gives way to an image for "folder".
  IconValue icon;
  ASSERT_THAT(decode(Json("Folder"), icon), IsOk());
  EXPECT_EQ(std::get<std::string>(icon.value), "Folder");
  ASSERT_THAT(decode(Json("folder"), icon), IsOk());  // not a name: an image path
  EXPECT_TRUE(std::holds_alternative<image::JsImage>(icon.value));
  ASSERT_THAT(decode(Json(12), icon), IsOk());
  EXPECT_TRUE(std::holds_alternative<image::JsImage>(icon.value));
  for (const char* bad : {"true", R"({"rgba": [1]})", "null"}) {
    EXPECT_THAT(decode(Json::parse(bad), icon),
                FailsWith("data did not match any variant of untagged enum IconItemKind"))
        << bad;
  }
}

}  // namespace
}  // namespace ombrel::menu
