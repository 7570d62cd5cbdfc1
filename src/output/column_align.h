// The alignment of the table form's tab-separated lines, for lines that are made twice rather
// than held: a first pass learns the width of every column, a second pads the same lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qv::output::table {

// Each tab-terminated cell is padded with blanks to the width of its column plus two, the width
// being the widest cell among the consecutive lines that have a tab-terminated cell in that
// column; the last cell of a line stays unpadded. The lines are given to Learn, then the same
// lines in the same order to Write, each call with whole lines (a last one without a line break
// counts as whole).
class ColumnAligner {
 public:
  using Width = size_t (*)(std::string_view cell);
  explicit ColumnAligner(Width width) : width_(width) {}

  void Learn(std::string_view lines);
  // The first call ends the learning.
  void Write(std::string_view lines, std::string& out);

 private:
  template <typename OnLine>
  static void forEachLine(std::string_view lines, OnLine on_line);

  Width width_;
  bool writing_ = false;
  size_t open_ = 0;  // the previous line's tab-terminated cells: the columns whose run goes on
  std::vector<size_t> run_max_;              // learning: the widest cell of each open run
  std::vector<std::vector<size_t>> widths_;  // per column, the padded width of each run in turn
  std::vector<size_t> next_run_;             // writing: the next run of each column
  std::vector<size_t> current_;              // writing: the padded width of each open run
};

}  // namespace qv::output::table
