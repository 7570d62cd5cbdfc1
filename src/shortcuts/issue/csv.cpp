#include "shortcuts/issue/csv.h"

#include <utility>

#include "text/text.h"

namespace qv::shortcuts::csv {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {
    if (text_.starts_with(kByteOrderMark)) pos_ = kByteOrderMark.size();
  }

  Result<std::vector<Record>> ReadAll(std::vector<int>* lines) {
    std::vector<Record> records;
    while (pos_ < text_.size()) {
      if (size_t n = lineEndAt(pos_)) {  // an empty line holds no record
        pos_ += n;
        ++line_;
        continue;
      }
      int recordLine = line_;
      auto record = readRecord();
      if (!record) return record.error();
      if (!records.empty() && record->size() != records.front().size()) {
        return fault(recordLine, "record has " + std::to_string(record->size()) + " fields, want " +
                                     std::to_string(records.front().size()));
      }
      records.push_back(std::move(record.value()));
      if (lines) lines->push_back(recordLine);
    }
    return records;
  }

 private:
  // Length of the line end at `pos`: "\n", "\r\n", or a "\r" that ends the text; else 0.
  size_t lineEndAt(size_t pos) const {
    if (pos >= text_.size()) return 0;
    if (text_[pos] == '\n') return 1;
    if (text_[pos] == '\r') {
      if (pos + 1 == text_.size()) return 1;
      if (text_[pos + 1] == '\n') return 2;
    }
    return 0;
  }

  static Error fault(int line, const std::string& what) {
    return Fail("line " + std::to_string(line) + ": " + what);
  }

  void skipLeadingSpace() {
    while (pos_ < text_.size() && lineEndAt(pos_) == 0) {
      size_t n = text::SpaceAt(text_, pos_);
      if (n == 0) return;
      pos_ += n;
    }
  }

  // Consumes the line end at the current position, if any.
  void endLine() {
    if (size_t n = lineEndAt(pos_)) {
      pos_ += n;
      ++line_;
    }
  }

  Result<Record> readRecord() {
    Record record;
    for (;;) {
      skipLeadingSpace();
      bool quoted = pos_ < text_.size() && text_[pos_] == '"';
      auto field = quoted ? readQuoted() : readUnquoted();
      if (!field) return field.error();
      record.push_back(std::move(field.value()));
      if (pos_ < text_.size() && text_[pos_] == ',') {
        ++pos_;
        continue;
      }
      endLine();
      return record;
    }
  }

  Result<std::string> readUnquoted() {
    size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != ',' && lineEndAt(pos_) == 0) {
      if (text_[pos_] == '"') return fault(line_, "bare quote in unquoted field");
      ++pos_;
    }
    return std::string(text_.substr(start, pos_ - start));
  }

  Result<std::string> readQuoted() {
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
    if (pos_ < text_.size() && text_[pos_] != ',' && lineEndAt(pos_) == 0) {
      return fault(line_, "unexpected text after closing quote");
    }
    return field;
  }

  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 1;
};

}  // namespace

Result<std::vector<Record>> Parse(std::string_view text, std::vector<int>* lines) {
  if (lines) lines->clear();
  return Reader(text).ReadAll(lines);
}

}  // namespace qv::shortcuts::csv
