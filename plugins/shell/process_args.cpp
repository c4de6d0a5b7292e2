#include "plugins/shell/process_args.h"

#include "ombrel/base/format.h"
#include "ombrel/base/json_read.h"

namespace ombrel::shell {

Result<void> decode(const nlohmann::json& value, ExecuteArgs& out) {
  if (value.is_null()) {
    out.value = std::monostate{};
  } else if (value.is_string()) {
    out.value = value.get<std::string>();
  } else {
    std::vector<std::string> list;
    if (!value.is_array() || !json::decode(value, list))
      return tl::unexpected(json::no_variant_matched("ExecuteArgs"));
    out.value = std::move(list);
  }
  return {};
}

Result<void> decode(const nlohmann::json& value, CommandOptions& out) {
  static const auto table = json::FieldTable<CommandOptions>("CommandOptions")
                                .field("sidecar", &CommandOptions::sidecar)
                                .field("cwd", &CommandOptions::cwd)
                                .field("env", &CommandOptions::env)
                                .field("encoding", &CommandOptions::encoding);
  return table.read(value, out);
}

Result<void> decode(const nlohmann::json& value, Buffer& out) {
  if (value.is_string()) {
    out.bytes = value.get<std::string>();
    return {};
  }
  std::vector<std::uint8_t> list;
  if (!value.is_array() || !json::decode(value, list))
    return tl::unexpected(json::no_variant_matched("Buffer"));
  out.bytes.assign(list.begin(), list.end());
  return {};
}

Result<OutputMode> output_mode(const std::optional<std::string>& encoding) {
  // The default mode is strict UTF-8, which is not the same as asking for UTF-8 by label: that
  // gives `Text`.
  if (!encoding) return OutputMode{};
  if (*encoding == "raw") return OutputMode{OutputMode::Kind::Raw};
  auto found = web::encoding_for_label(*encoding);
  if (!found) return fail(ombrel::format("unknown encoding {}", *encoding));
  return OutputMode{OutputMode::Kind::Text, *found};
}

Result<nlohmann::json> output_value(std::string_view bytes, const OutputMode& mode) {
  switch (mode.kind) {
    case OutputMode::Kind::Raw: {
      auto list = nlohmann::json::array();
      list.get_ref<nlohmann::json::array_t&>().reserve(bytes.size());
      // Unsigned, so that byte 0xFF is listed as 255 and not as -1.
      for (unsigned char byte : bytes) list.push_back(byte);
      return list;
    }
    case OutputMode::Kind::Text:
      return nlohmann::json(web::decode_with_bom_removal(bytes, mode.encoding));
    case OutputMode::Kind::StrictUtf8:
      break;
  }
  // Can fail, unlike the two modes above, so callers have to handle output that is not valid
  // UTF-8.
  auto text = OMBREL_TRY(web::decode_utf8_strict(bytes));
  return nlohmann::json(std::move(text));
}

}  // namespace ombrel::shell
