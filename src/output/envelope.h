// The result envelope that every forge command prints, and its printed forms.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "output/value.h"
#include "status/status.h"

namespace qv::output {

struct ErrorInfo {
  std::optional<Value> code;  // every envelope this program builds puts an integer here
  std::string message;
  std::string suggestion;
};

struct Meta {
  int64_t page = 0;
  int64_t limit = 0;
  int64_t total_count = 0;
  std::string identity;
};

struct Envelope {
  bool ok = false;
  std::optional<Value> data;
  std::optional<ErrorInfo> error;
  std::optional<Meta> meta;
};

Envelope SuccessEnvelope(std::optional<Value> data, std::optional<Meta> meta);
Envelope ErrorEnvelope(std::optional<Value> code, std::string message, std::string suggestion);

// The printed forms of an envelope.
enum class Format { JSON, Table, YAML };

// One printed form: the word --format names it by, what `help formatting` says of it (lines
// after the first continue the description), and its writer, which writes the form to `out` as
// it is made and may look at where the text goes (a terminal is given a table fitted to its
// width).
struct Form {
  Format format;
  std::string_view name;
  std::string_view help;
  Status (*write)(const Envelope& env, std::FILE* out);
};

// Every form, in the order `help formatting` lists them; what the --format flag, its
// completion, its error texts and the configuration's default_format read.
std::span<const Form> Forms();
// The form named exactly `name`; none for any other text.
std::optional<Format> ParseFormat(std::string_view name);
std::string_view FormatName(Format format);
// The forms' names in byte order, and joined for a text: "json, table, yaml", or with
// `last_separator` " or " before the last: "json, table or yaml".
std::vector<std::string> FormNames();
std::string JoinedFormNames(std::string_view last_separator = ", ");

// Writes the envelope in the given form.
Status PrintTo(std::FILE* out, const Envelope& env, Format format);

// Writes `text` and flushes; a failure reads "write output: <cause>".
Status WriteText(std::FILE* out, std::string_view text);

// The individual forms, for tests and benchmarks; empty when the JSON encoding fails (NaN).
std::string FormatJSON(const Envelope& env);
std::string FormatYAML(const Envelope& env);
std::string FormatTable(const Envelope& env);

}  // namespace qv::output

// Also named from the project namespace: the envelope every command answers with and its forms.
namespace qv {
using output::Envelope;
using output::ErrorInfo;
using output::Format;
using output::Meta;
}  // namespace qv
