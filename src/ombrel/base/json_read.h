// Typed reading of JSON values into records, with the error texts of a strict decoder
// ("invalid type: string \"x\", expected a boolean", "missing field `effects`", ...). Pages see
// these texts when they hand the framework a malformed record, so they are kept stable.
// Pure functions and immutable tables: any thread. A failure is an Error carrying that text;
// the target value may then hold a partial result and should be dropped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ombrel/base/result.h"

namespace ombrel::json {

using Json = nlohmann::json;

// How a value shows up in a message: "string \"x\"", "integer `5`", "map", "null", ...
std::string describe_unexpected(const Json& value);

Error invalid_type(const Json& value, std::string_view expected);
Error invalid_value(const Json& value, std::string_view expected);
Error invalid_length(std::size_t length, std::string_view expected);
Error unknown_variant(std::string_view variant, std::span<const std::string_view> expected);
Error missing_field(std::string_view field);
Error duplicate_field(std::string_view field);
Error no_variant_matched(std::string_view enum_name);

[[nodiscard]] Result<void> decode(const Json& value, bool& out);
[[nodiscard]] Result<void> decode(const Json& value, double& out);
[[nodiscard]] Result<void> decode(const Json& value, std::string& out);
[[nodiscard]] Result<void> decode(const Json& value, std::uint8_t& out);
[[nodiscard]] Result<void> decode(const Json& value, std::uint32_t& out);
[[nodiscard]] Result<void> decode(const Json& value, std::uint64_t& out);
// Any JSON value is accepted as it is.
[[nodiscard]] Result<void> decode(const Json& value, Json& out);

template <class T>
[[nodiscard]] Result<void> decode(const Json& value, std::optional<T>& out);
template <class T>
[[nodiscard]] Result<void> decode(const Json& value, std::vector<T>& out);
template <class T, std::size_t N>
[[nodiscard]] Result<void> decode(const Json& value, std::array<T, N>& out);
template <class T>
[[nodiscard]] Result<void> decode(const Json& value, std::map<std::string, T>& out);

// null means absent.
template <class T>
[[nodiscard]] Result<void> decode(const Json& value, std::optional<T>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  T inner{};
  OMBREL_TRY(decode(value, inner));
  out = std::move(inner);
  return {};
}

template <class T>
[[nodiscard]] Result<void> decode(const Json& value, std::vector<T>& out) {
  if (!value.is_array()) return tl::unexpected(invalid_type(value, "a sequence"));
  out.clear();
  out.reserve(value.size());
  for (const Json& element : value) {
    T item{};
    OMBREL_TRY(decode(element, item));
    out.push_back(std::move(item));
  }
  return {};
}

template <class T, std::size_t N>
[[nodiscard]] Result<void> decode(const Json& value, std::array<T, N>& out) {
  const std::string expected = "an array of length " + std::to_string(N);
  if (!value.is_array()) return tl::unexpected(invalid_type(value, expected));
  if (value.size() < N) return tl::unexpected(invalid_length(value.size(), expected));
  if (value.size() > N) {
    return tl::unexpected(invalid_length(value.size(), "fewer elements in array"));
  }
  for (std::size_t i = 0; i < N; ++i) {
    OMBREL_TRY(decode(value[i], out[i]));
  }
  return {};
}

template <class T>
[[nodiscard]] Result<void> decode(const Json& value, std::map<std::string, T>& out) {
  if (!value.is_object()) return tl::unexpected(invalid_type(value, "a map"));
  out.clear();
  for (const auto& [key, element] : value.items()) {
    T item{};
    OMBREL_TRY(decode(element, item));
    out.emplace(key, std::move(item));
  }
  return {};
}

// A unit enumeration written as one of a fixed set of strings, compared exactly.
template <class E, std::size_t N>
[[nodiscard]] Result<void> decode_variant(
    const Json& value, E& out, const std::array<std::pair<std::string_view, E>, N>& variants) {
  if (!value.is_string()) return tl::unexpected(invalid_type(value, "string or map"));
  const auto& text = value.get_ref<const std::string&>();
  for (const auto& [name, variant] : variants) {
    if (name == text) {
      out = variant;
      return {};
    }
  }
  std::array<std::string_view, N> names{};
  for (std::size_t i = 0; i < N; ++i) names[i] = variants[i].first;
  return tl::unexpected(unknown_variant(text, names));
}

// The fields of one record type: each under its key and any alternative keys, absent members
// keeping the record's default. Members the table does not know are ignored.
template <class Record>
class FieldTable {
 public:
  explicit FieldTable(std::string_view record_name) : m_record_name(record_name) {}

  template <class T>
  FieldTable&& field(std::string_view key, T Record::*member,
                     std::initializer_list<std::string_view> alternatives = {}) && {
    add(key, member, alternatives, false);
    return std::move(*this);
  }

  // A member that must be present.
  template <class T>
  FieldTable&& required(std::string_view key, T Record::*member) && {
    add(key, member, {}, true);
    return std::move(*this);
  }

  // Failures of nested values are prefixed with "<key>: " (for the context file, where a path
  // helps; page-facing records keep the bare text).
  FieldTable&& with_key_paths() && {
    m_key_paths = true;
    return std::move(*this);
  }

  std::size_t size() const { return m_fields.size(); }

  [[nodiscard]] Result<void> read(const Json& object, Record& out) const {
    if (!object.is_object()) {
      return tl::unexpected(invalid_type(object, "struct " + std::string(m_record_name)));
    }
    for (const Field& field : m_fields) {
      const Json* found = nullptr;
      for (std::size_t i = 0; i < field.keys.size(); ++i) {
        auto it = object.find(field.keys[i]);
        if (it == object.end()) continue;
        if (found) return tl::unexpected(duplicate_field(field.keys.front()));
        found = &*it;
      }
      if (!found) {
        if (field.required) return tl::unexpected(missing_field(field.keys.front()));
        continue;
      }
      auto read = field.read(*found, out);
      if (!read) {
        if (!m_key_paths) return read;
        return fail(std::string(field.keys.front()) + ": " + read.error().message);
      }
    }
    return {};
  }

 private:
  struct Field {
    std::vector<std::string_view> keys;  // the main key first
    bool required = false;
    std::function<Result<void>(const Json&, Record&)> read;
  };

  template <class T>
  void add(std::string_view key, T Record::*member,
           std::initializer_list<std::string_view> alternatives, bool required) {
    Field field;
    field.keys.push_back(key);
    field.keys.insert(field.keys.end(), alternatives.begin(), alternatives.end());
    field.required = required;
    field.read = [member](const Json& value, Record& record) -> Result<void> {
      return decode(value, record.*member);
    };
    m_fields.push_back(std::move(field));
  }

  std::string_view m_record_name;
  std::vector<Field> m_fields;
  bool m_key_paths = false;
};

}  // namespace ombrel::json
