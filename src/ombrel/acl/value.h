// The configuration value that scopes are written in: null, boolean, number (signed 64-bit
// integer or 64-bit float), string, list, or a map ordered by key. It converts one-to-one to
// JSON; scope objects are decoded from that JSON form. An immutable value; any thread.
// Nothing here fails: a JSON unsigned integer beyond the signed range becomes a float.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

namespace ombrel::acl {

class Value {
 public:
  using List = std::vector<Value>;
  using Map = std::map<std::string, Value>;
  using Storage = std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, List, Map>;

  Value() : m_data(nullptr) {}
  Value(std::nullptr_t) : m_data(nullptr) {}
  Value(bool b) : m_data(b) {}
  Value(std::int64_t i) : m_data(i) {}
  Value(int i) : m_data(std::int64_t{i}) {}
  Value(double d) : m_data(d) {}
  Value(std::string s) : m_data(std::move(s)) {}
  Value(const char* s) : m_data(std::string(s)) {}
  Value(List list) : m_data(std::move(list)) {}
  Value(Map map) : m_data(std::move(map)) {}

  static Value from_json(const nlohmann::json& json);
  nlohmann::json to_json() const;

  const Storage& data() const { return m_data; }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(m_data);
  }
  template <class T>
  const T& as() const {
    return std::get<T>(m_data);
  }

  bool operator==(const Value& other) const { return m_data == other.m_data; }

 private:
  Storage m_data;
};

}  // namespace ombrel::acl
