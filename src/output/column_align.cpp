#include "output/column_align.h"

#include <algorithm>

namespace qv::output::table {

namespace {
constexpr size_t kPadding = 2;
}

template <typename OnLine>
void ColumnAligner::forEachLine(std::string_view lines, OnLine on_line) {
  for (size_t start = 0; start < lines.size();) {
    size_t end = lines.find('\n', start);
    if (end == std::string_view::npos) end = lines.size();
    on_line(lines.substr(start, end - start));
    start = end + 1;
  }
}

// A line that is padded in the first `n` columns continues the runs of the columns the line
// before was padded in too and starts a run in each further one; the runs of the others end.
// Columns run as a prefix: a line padded in column c is padded in every column before it.

void ColumnAligner::Learn(std::string_view lines) {
  forEachLine(lines, [this](std::string_view line) {
    size_t n = 0;
    size_t cell_start = 0;
    for (size_t tab; (tab = line.find('\t', cell_start)) != std::string_view::npos; ++n) {
      size_t w = width_(line.substr(cell_start, tab - cell_start));
      if (n == run_max_.size()) {
        run_max_.push_back(0);
        widths_.emplace_back();
      }
      run_max_[n] = n < open_ ? std::max(run_max_[n], w) : w;
      cell_start = tab + 1;
    }
    for (size_t c = n; c < open_; ++c) widths_[c].push_back(run_max_[c] + kPadding);
    open_ = n;
  });
}

void ColumnAligner::Write(std::string_view lines, std::string& out) {
  if (!writing_) {
    for (size_t c = 0; c < open_; ++c) widths_[c].push_back(run_max_[c] + kPadding);
    writing_ = true;
    open_ = 0;
    next_run_.assign(widths_.size(), 0);
    current_.assign(widths_.size(), 0);
  }
  forEachLine(lines, [this, &out](std::string_view line) {
    size_t n = 0;
    size_t cell_start = 0;
    for (size_t tab; (tab = line.find('\t', cell_start)) != std::string_view::npos; ++n) {
      std::string_view cell = line.substr(cell_start, tab - cell_start);
      if (n >= open_) current_[n] = widths_[n][next_run_[n]++];
      out += cell;
      out.append(current_[n] - width_(cell), ' ');
      cell_start = tab + 1;
    }
    out += line.substr(cell_start);
    out += '\n';
    open_ = n;
  });
}

}  // namespace qv::output::table
