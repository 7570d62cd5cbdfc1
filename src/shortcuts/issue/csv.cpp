/*
 * Walks one text with a single cursor. Next skips empty lines and lets readRecord gather fields
 * until one has no comma after it; the size of the first record becomes the width that later ones
 * must match. The field readers and endLine move the shared pos_, and code that consumes a line
 * end also raises line_, which keeps the line numbers in faults right. The reader holds only a
 * view, so the text must outlive it.
 */
#include "shortcuts/issue/csv.h"

#include <utility>

#include "text/text.h"

namespace qv::shortcuts::csv {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

Reader::Reader(std::string_view text) : text_(text) {
  if (text_.starts_with(kByteOrderMark)) pos_ = kByteOrderMark.size();
}

Result<bool> Reader::Next(Record& record, int& line) {
  while (pos_ < text_.size()) {
    if (size_t n = lineEndAt(pos_)) {  // an empty line holds no record
      pos_ += n;
      ++line_;
      continue;
    }
    line = line_;
    if (Status st = readRecord(record); !st.ok()) return st.error();
    // readRecord stores at least one field before it succeeds, so 0 can stand for "no record yet".
    if (width_ == 0) width_ = record.size();
    if (record.size() != width_) {
      return fault(line, "record has " + std::to_string(record.size()) + " fields, want " +
                             std::to_string(width_));
    }
    return true;
  }
  return false;
}

// Length of the line end at `pos`: "\n", "\r\n", or a "\r" that ends the text; else 0.
size_t Reader::lineEndAt(size_t pos) const {
  if (pos >= text_.size()) return 0;
  if (text_[pos] == '\n') return 1;
  if (text_[pos] == '\r') {
    if (pos + 1 == text_.size()) return 1;
    if (text_[pos + 1] == '\n') return 2;
  }
  return 0;
}

Error Reader::fault(int line, const std::string& what) {
  return Fail("line " + std::to_string(line) + ": " + what);
}

void Reader::skipLeadingSpace() {
  // Stopping at a line end keeps an empty last field from running on into the next record.
  while (pos_ < text_.size() && lineEndAt(pos_) == 0) {
    size_t n = text::SpaceAt(text_, pos_);
    if (n == 0) return;
    pos_ += n;
  }
}

// Consumes the line end at the current position, if any.
void Reader::endLine() {
  if (size_t n = lineEndAt(pos_)) {
    pos_ += n;
    ++line_;
  }
}

Status Reader::readRecord(Record& record) {
  record.clear();
  for (;;) {
    skipLeadingSpace();
    bool quoted = pos_ < text_.size() && text_[pos_] == '"';
    auto field = quoted ? readQuoted() : readUnquoted();
    if (!field) return field.error();
    record.push_back(std::move(field.value()));
    if (pos_ < text_.size() && text_[pos_] == ',') {
      // The loop runs again even at the end of the text: "a," gives two fields, the second empty.
      ++pos_;
      continue;
    }
    endLine();
    return {};
  }
}

Result<std::string> Reader::readUnquoted() {
  size_t start = pos_;
  while (pos_ < text_.size() && text_[pos_] != ',' && lineEndAt(pos_) == 0) {
    if (text_[pos_] == '"') return fault(line_, "bare quote in unquoted field");
    ++pos_;
  }
  return std::string(text_.substr(start, pos_ - start));
}

Result<std::string> Reader::readQuoted() {
  // Line ends inside the quotes advance line_, so the opening line is kept for the fault.
  int openLine = line_;
  ++pos_;  // the opening quote
  std::string field;
  for (;;) {
    if (pos_ >= text_.size()) return fault(openLine, "quoted field is not closed");
    if (size_t n = lineEndAt(pos_)) {
      field += '\n';
      pos_ += n;
      ++line_;
      continue;
    }
    char c = text_[pos_++];
    if (c != '"') {
      field += c;
      continue;
    }
    if (pos_ < text_.size() && text_[pos_] == '"') {  // a doubled quote stands for one
      field += '"';
      ++pos_;
      continue;
    }
    break;  // the closing quote
  }
  // Blanks are not skipped after the closing quote, so a blank before the comma is a fault.
  if (pos_ < text_.size() && text_[pos_] != ',' && lineEndAt(pos_) == 0) {
    return fault(line_, "unexpected text after closing quote");
  }
  return field;
}

}  // namespace qv::shortcuts::csv
