// Hands a printed form to its stream while the form is still being written, so that a long
// output is never held whole next to the values it is made from.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "status/status.h"

namespace qv::output {

// A writer appends to a text of its own and calls Pass between values; once the text holds a
// piece (64 KiB), what it holds up to its last line break is written out and leaves it. Pieces
// end at line breaks, or within a longer line at a character boundary, so that a console that
// is given characters rather than bytes never sees one cut in two. After a failed write nothing
// more is written, and Finish reports it.
class StreamWriter {
 public:
  static constexpr size_t kPiece = 64 * 1024;

  explicit StreamWriter(std::FILE* out) : out_(out) {}

  void Pass(std::string& text) {
    if (text.size() >= kPiece) send(text, /*whole=*/false);
  }
  // True once a write failed: a writer may stop early, as nothing more goes out.
  bool Failed() const { return failed_; }
  // Writes the rest of `text` and flushes the stream; a failure, now or earlier, reads
  // "write output: <cause>".
  Status Finish(std::string& text);

 private:
  void send(std::string& text, bool whole);

  std::FILE* out_;
  bool failed_ = false;
  int error_ = 0;  // errno of the failed write
};

// The error of a failed write with the given errno (0: a short write): "write output: <cause>".
Error WriteFailure(int err);

}  // namespace qv::output
