#include "mcp/line_framer.h"

namespace qv::mcp {

namespace {

bool onlyBlanks(std::string_view text) {
  return text.find_first_not_of(" \t\r") == std::string_view::npos;
}

}  // namespace

void LineFramer::Feed(std::string_view bytes) {
  while (!bytes.empty()) {
    size_t newline = bytes.find('\n');
    std::string_view piece = bytes.substr(0, newline);
    if (dropping_) {
      scanner_.Feed(piece);
    } else if (partial_.size() + piece.size() > max_) {
      // Dropped as soon as it passes the limit: a line that never ends costs no memory. It is
      // refused when it ends, with the id found by then.
      scanner_ = IdScanner();
      scanner_.Feed(partial_);
      scanner_.Feed(piece);
      partial_.clear();
      partial_.shrink_to_fit();
      dropping_ = true;
    } else {
      partial_.append(piece);
    }
    if (newline == std::string_view::npos) return;
    endLine();
    bytes.remove_prefix(newline + 1);
  }
}

void LineFramer::Finish() {
  if (!partial_.empty() || dropping_) endLine();
}

void LineFramer::endLine() {
  if (dropping_) {
    ready_.push_back(Line{.text = {}, .too_long = true, .id = scanner_.Id()});
  } else {
    if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
    if (!onlyBlanks(partial_)) ready_.push_back(Line{.text = std::move(partial_)});
  }
  partial_.clear();
  dropping_ = false;
}

std::optional<LineFramer::Line> LineFramer::Next() {
  if (ready_.empty()) return std::nullopt;
  Line line = std::move(ready_.front());
  ready_.pop_front();
  return line;
}

}  // namespace qv::mcp
