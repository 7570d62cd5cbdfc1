// The result envelope that every forge command prints, and its three printed forms.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "output/value.h"
#include "util/result.h"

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

// The three printed forms of an envelope.
enum class Format { JSON, Table, YAML };

// The form named exactly `name` ("json", "table" or "yaml"); none for any other text.
std::optional<Format> ParseFormat(std::string_view name);
// The form's name: "json", "table" or "yaml".
std::string_view FormatName(Format format);
// True for the names of the three forms: "json", "table" and "yaml".
bool IsFormatName(std::string_view name);

// Writes the envelope in the given form.
Status PrintTo(std::FILE* out, const Envelope& env, Format format);
Status Print(const Envelope& env, Format format);  // PrintTo standard output
// The same by name, for the benchmark and tests: "yaml", "table", anything else JSON.
Status PrintTo(std::FILE* out, const Envelope& env, std::string_view name);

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
