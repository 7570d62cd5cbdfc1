// A reader for comma-separated values: quoted fields with doubled quotes, CR LF line ends,
// leading blanks of a field skipped, empty lines skipped, and every record as wide as the first.
// One UTF-8 byte-order mark at the start (as spreadsheets save "CSV UTF-8") is not part of the
// text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "status/status.h"

namespace qv::shortcuts::csv {

using Record = std::vector<std::string>;

// Reads the records of a text one at a time, so that a long file is never held as records.
class Reader {
 public:
  explicit Reader(std::string_view text);

  // The next record into `record` and the line it starts on into `line`; false after the last.
  // A fault is described with the line it is on, e.g. "line 3: record has 2 fields, want 1".
  Result<bool> Next(Record& record, int& line);

 private:
  size_t lineEndAt(size_t pos) const;
  static Error fault(int line, const std::string& what);
  void skipLeadingSpace();
  void endLine();
  Status readRecord(Record& record);
  Result<std::string> readUnquoted();
  Result<std::string> readQuoted();

  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 1;
  size_t width_ = 0;  // of the first record; 0 before it
};

}  // namespace qv::shortcuts::csv
