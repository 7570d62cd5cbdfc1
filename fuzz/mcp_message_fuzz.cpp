// What the MCP server reads: bytes cut into lines, each line read as a JSON-RPC message, a tool
// call's arguments checked against the tool's schema. No line may pass the size limit or hold a
// line break, and every answer written must be one valid JSON text on one line. The id that the
// scanner of lines too long to keep finds is the one the message reader reads.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "mcp/jsonrpc.h"
#include "mcp/line_framer.h"
#include "mcp/tool_call.h"
#include "mcp/tools.h"
#include "output/value.h"

namespace {

constexpr size_t kLimit = 4096;

void checkLine(const std::string& line) {
  if (line.empty() || line.back() != '\n' || line.find('\n') != line.size() - 1) std::abort();
  if (!qv::output::IsValidJSON(std::string_view(line).substr(0, line.size() - 1))) std::abort();
}

// The scanner's id, fed the line in two pieces, against the reader's, for a line that is a JSON
// object: the same, but that the scanner keeps no id longer than its limit.
void compareIds(std::string_view text, const qv::mcp::Message& m) {
  std::optional<qv::Value> parsed = qv::output::ParseJSON(text);
  if (!parsed || !parsed->IsObject()) return;
  qv::mcp::IdScanner scanner;
  scanner.Feed(text.substr(0, text.size() / 2));
  scanner.Feed(text.substr(text.size() / 2));
  std::optional<std::string> found, read;
  if (scanner.Id()) found = qv::mcp::IdKey(*scanner.Id());
  if (m.id) read = qv::mcp::IdKey(*m.id);
  if (found && found != read) std::abort();
  // An id this short takes at most six bytes a character as written, within the limit.
  if (!found && read && read->size() <= 40) std::abort();
}

void handle(const qv::mcp::Catalogue& catalogue, const qv::mcp::LineFramer::Line& line) {
  if (line.text.size() > kLimit || line.text.find('\n') != std::string::npos) std::abort();
  if (line.too_long && !line.text.empty()) std::abort();
  if (line.too_long) {
    if (line.id && !line.id->IsString() && !line.id->IsNumber()) std::abort();
    checkLine(qv::mcp::ErrorLine(line.id, qv::mcp::kInvalidRequest, "too long"));
    return;
  }
  qv::mcp::Message m = qv::mcp::ParseMessage(line.text);
  compareIds(line.text, m);
  if (m.kind == qv::mcp::Message::Kind::Invalid) {
    checkLine(qv::mcp::ErrorLine(m.id, m.error_code, m.error_message));
    return;
  }
  if (m.kind != qv::mcp::Message::Kind::Request) return;
  checkLine(qv::mcp::ResultLine(*m.id, m.params));
  const qv::Value* name = m.params.Find("name");
  if (name == nullptr || !name->IsString()) return;
  auto tool = catalogue.Find(name->AsString());
  if (!tool) {
    checkLine(qv::mcp::ErrorLine(m.id, qv::mcp::kInvalidParams, tool.error().message));
    return;
  }
  const qv::Value* arguments = m.params.Find("arguments");
  auto read = qv::mcp::ReadArguments(**tool, arguments ? *arguments : qv::Value::Null());
  if (!read) {
    checkLine(qv::mcp::ErrorLine(m.id, qv::mcp::kInvalidParams, read.error().message));
    checkLine(qv::mcp::RawResultLine(*m.id, qv::mcp::RefusedCallResult(read.error().message)));
    return;
  }
  for (const auto& [flag, value] : read->flags) {
    bool declared = false;
    for (const auto& f : (*tool)->flags) declared |= f.name == flag;
    if (!declared) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const qv::mcp::Catalogue catalogue = *qv::mcp::Catalogue::Build({.allow_api = true});
  if (size == 0) return 0;
  // The first byte says where the input is cut into two reads.
  size_t cut = data[0] % size;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  cut = std::min(cut, bytes.size());
  qv::mcp::LineFramer framer(kLimit);
  framer.Feed(bytes.substr(0, cut));
  while (auto line = framer.Next()) handle(catalogue, *line);
  framer.Feed(bytes.substr(cut));
  framer.Finish();
  while (auto line = framer.Next()) handle(catalogue, *line);
  return 0;
}
