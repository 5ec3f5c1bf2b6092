#pragma once

// Answers as data frames, for both languages: the columns are the fields a
// frame shows (api/fields.h), laid out once from a prototype row and filled
// row by row, so that pandas and R get the companion's keys in its order.
// Each language supplies the storage: a layout callback that makes the
// column for a field's value type, and a writer that stores one value.

#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>

#include "api/fields.h"

namespace parvolane::bindings {
namespace detail {

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Whether a value of type T is one cell (nested records stay out of rows).
template <typename T>
constexpr bool IsCell() {
  if constexpr (IsOptional<T>::value) {
    return IsCell<typename T::value_type>();
  } else {
    return std::is_arithmetic_v<T> || std::is_same_v<T, std::string_view>;
  }
}

template <typename Layout>
class LayoutSink {
 public:
  explicit LayoutSink(Layout& layout) : layout_(layout) {}
  template <typename T>
  void operator()(const api::Field& field, const T& value) {
    if constexpr (IsCell<T>()) {
      if (field.In(api::InFrame)) layout_(field.name, value);
    }
  }

 private:
  Layout& layout_;
};

template <typename Writer>
class RowSink {
 public:
  RowSink(Writer& writer, std::size_t row) : writer_(writer), row_(row) {}
  template <typename T>
  void operator()(const api::Field& field, const T& value) {
    if constexpr (IsCell<T>()) {
      if (field.In(api::InFrame)) writer_(column_++, row_, value);
    }
  }

 private:
  Writer& writer_;
  std::size_t row_;
  std::size_t column_ = 0;
};

}  // namespace detail

// Calls layout(name, value) for each column a frame of rows like prototype
// has, in order; value's type is the column's.
template <typename Row, typename Layout>
void LayOutFrame(const Row& prototype, Layout& layout) {
  detail::LayoutSink<Layout> sink(layout);
  api::VisitFields(prototype, sink);
}

// Calls writer(column, rowIndex, value) for each cell of row, columns
// counted from 0 in the layout's order. Safe to run for different rows on
// different threads when the writer is.
template <typename Row, typename Writer>
void StoreFrameRow(const Row& row, std::size_t rowIndex, Writer& writer) {
  detail::RowSink<Writer> sink(writer, rowIndex);
  api::VisitFields(row, sink);
}

}  // namespace parvolane::bindings
