// What the MCP server reads: bytes cut into lines, each line read as a JSON-RPC message, a tool
// call's arguments checked against the tool's schema. No line may pass the size limit or hold a
// line break, and every answer written must be one valid JSON text on one line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mcp/jsonrpc.h"
#include "mcp/line_framer.h"
#include "mcp/tools.h"
#include "output/value.h"

namespace {

constexpr size_t kLimit = 4096;

void checkLine(const std::string& line) {
  if (line.empty() || line.back() != '\n' || line.find('\n') != line.size() - 1) std::abort();
  if (!qv::output::IsValidJSON(std::string_view(line).substr(0, line.size() - 1))) std::abort();
}

void handle(const qv::mcp::Catalogue& catalogue, const qv::mcp::LineFramer::Line& line) {
  if (line.text.size() > kLimit || line.text.find('\n') != std::string::npos) std::abort();
  if (line.too_long && !line.text.empty()) std::abort();
  qv::mcp::Message m = qv::mcp::ParseMessage(line.text);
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
