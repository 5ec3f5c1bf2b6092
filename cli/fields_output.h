#pragma once

// The companion's two forms of an answer, written by walking its fields
// (api/fields.h): a JSON record, and the cells of a tab-separated table.

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "api/fields.h"
#include "cli/output.h"
#include "core/number_text.h"

namespace parvolane::cli {
namespace detail {

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

// A JSON record: every field a record shows, nested records as objects.
class JsonSink {
 public:
  explicit JsonSink(Json& json) : json_(json) {}

  template <typename T>
  void operator()(const api::Field& field, const T& value) {
    if (!field.In(api::InRecord)) return;
    const std::string name(field.name);
    if constexpr (IsOptional<T>::value) {
      if (!value) {
        if (!field.omittedWhenMissing) json_[name] = nullptr;
        return;
      }
      json_[name] = Value(*value);
    } else {
      json_[name] = Value(value);
    }
  }

 private:
  template <typename T>
  static Json Value(const T& value) {
    if constexpr (std::is_same_v<T, double>) {
      return JsonNumber(value);
    } else if constexpr (std::is_same_v<T, std::string_view>) {
      return std::string(value);
    } else if constexpr (requires { value.At(std::size_t{0}); }) {
      Json rows = Json::array();
      for (std::size_t i = 0; i < value.size(); ++i) rows.push_back(Value(value.At(i)));
      return rows;
    } else if constexpr (std::is_arithmetic_v<T>) {
      return value;
    } else {
      Json nested = Json::object();
      JsonSink sink(nested);
      api::VisitFields(value, sink);
      return nested;
    }
  }

  Json& json_;
};

template <typename T>
void AppendInteger(std::string& text, T value) {
  char buffer[24];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;  // 24 bytes hold any 64-bit integer
  text.append(buffer, end);
}

// A table row's cells: a missing number or decision is NA (R's and pandas'
// missing marker), a missing note an empty cell.
class TableRowSink {
 public:
  explicit TableRowSink(std::string& text) : text_(text) {}

  template <typename T>
  void operator()(const api::Field& field, const T& value) {
    if constexpr (IsScalar<T>()) {
      if (!field.In(api::InTable)) return;
      if (!first_) text_ += '\t';
      first_ = false;
      Append(value);
    }
  }

 private:
  template <typename T>
  static constexpr bool IsScalar() {
    if constexpr (IsOptional<T>::value) {
      return IsScalar<typename T::value_type>();
    } else {
      return std::is_arithmetic_v<T> || std::is_same_v<T, std::string_view>;
    }
  }

  template <typename T>
  void Append(const T& value) {
    if constexpr (std::is_same_v<T, std::optional<std::string_view>>) {
      if (value) Append(*value);
    } else if constexpr (IsOptional<T>::value) {
      if (value) {
        Append(*value);
      } else {
        text_ += "NA";
      }
    } else if constexpr (std::is_same_v<T, bool>) {
      text_ += value ? "TRUE" : "FALSE";
    } else if constexpr (std::is_same_v<T, double>) {
      AppendShortest(text_, value);
    } else if constexpr (std::is_same_v<T, std::string_view>) {
      text_ += TsvText(std::string(value));
    } else {
      AppendInteger(text_, value);
    }
  }

  std::string& text_;
  bool first_ = true;
};

// A table's header: the names of the fields a table shows.
class TableHeaderSink {
 public:
  explicit TableHeaderSink(std::string& text) : text_(text) {}

  template <typename T>
  void operator()(const api::Field& field, const T&) {
    if (!field.In(api::InTable)) return;
    if (!first_) text_ += '\t';
    first_ = false;
    text_ += field.TableName();
  }

 private:
  std::string& text_;
  bool first_ = true;
};

}  // namespace detail

// The answer as one JSON object.
template <typename Answer>
Json JsonRecord(const Answer& answer) {
  Json json = Json::object();
  detail::JsonSink sink(json);
  api::VisitFields(answer, sink);
  return json;
}

// The answer as one line of JSON.
template <typename Answer>
std::string JsonRecordLine(const Answer& answer) {
  return JsonLine(JsonRecord(answer));
}

// The header line of a table whose rows are answers like this one.
template <typename Answer>
std::string TableHeader(const Answer& prototype) {
  std::string text;
  detail::TableHeaderSink sink(text);
  api::VisitFields(prototype, sink);
  return text + "\n";
}

// Appends the answer's table row, with its line break.
template <typename Answer>
void AppendTableRow(std::string& text, const Answer& answer) {
  detail::TableRowSink sink(text);
  api::VisitFields(answer, sink);
  text += '\n';
}

}  // namespace parvolane::cli
