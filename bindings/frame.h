#pragma once

// Answers as data frames, for both languages: the columns are the fields a
// frame shows (api/fields.h), laid out once from a prototype row and filled
// row by row, so that pandas and R get the companion's keys in its order.
// Each language supplies the storage: a layout callback that makes the
// column for a field's value type, and a writer that stores one value.

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "api/fields.h"

namespace parvolane::bindings {

// Whether a field's value may be missing, and the type of its cells.
template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T>
struct CellOf {
  using type = T;
};
template <typename T>
struct CellOf<std::optional<T>> {
  using type = T;
};

// A frame's text cells (the notes): few, and kept aside as they come, from
// any thread, until the language's own strings can be made on its thread.
class TextCells {
 public:
  void Keep(std::size_t column, std::size_t row, std::string_view text) {
    const std::lock_guard lock(mutex_);
    cells_.push_back({column, row, std::string(text)});
  }
  // Calls put(row, text) for each kept cell of column.
  template <typename Put>
  void ForColumn(std::size_t column, Put put) const {
    for (const Cell& cell : cells_) {
      if (cell.column == column) put(cell.row, cell.text);
    }
  }

 private:
  struct Cell {
    std::size_t column;
    std::size_t row;
    std::string text;
  };
  std::mutex mutex_;
  std::vector<Cell> cells_;
};

namespace detail {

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
      if (field.In(api::InFrame)) {
        layout_(field.name, value);
        ++columns_;
      }
    }
  }
  std::size_t columns() const { return columns_; }

 private:
  Layout& layout_;
  std::size_t columns_ = 0;
};

template <typename Writer>
class RowSink {
 public:
  RowSink(Writer& writer, std::size_t row, std::size_t firstColumn)
      : writer_(writer), row_(row), column_(firstColumn) {}
  template <typename T>
  void operator()(const api::Field& field, const T& value) {
    if constexpr (IsCell<T>()) {
      if (field.In(api::InFrame)) writer_(column_++, row_, value);
    }
  }

 private:
  Writer& writer_;
  std::size_t row_;
  std::size_t column_;
};

}  // namespace detail

// Calls layout(name, value) for each column a frame of rows like prototype
// has, in order; value's type is the column's. Returns the number of
// columns. A frame whose rows are two records side by side (a table's row
// and its adjustment) is laid out by two calls, the second's columns after
// the first's.
template <typename Row, typename Layout>
std::size_t LayOutFrame(const Row& prototype, Layout& layout) {
  detail::LayoutSink<Layout> sink(layout);
  api::VisitFields(prototype, sink);
  return sink.columns();
}

// Calls writer(column, rowIndex, value) for each cell of row, columns
// counted in the layout's order from firstColumn (the number of columns
// laid out before this record's). Safe to run for different rows on
// different threads when the writer is.
template <typename Row, typename Writer>
void StoreFrameRow(const Row& row, std::size_t rowIndex, Writer& writer, std::size_t firstColumn = 0) {
  detail::RowSink<Writer> sink(writer, rowIndex, firstColumn);
  api::VisitFields(row, sink);
}

}  // namespace parvolane::bindings
