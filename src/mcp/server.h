// The MCP server: JSON-RPC 2.0 over standard input and output, one message per line, with the
// tools of the catalogue. Messages are read and answered on the reading thread; tool calls are
// taken in order by a few worker threads (ServerOptions::max_calls), each with a client and so a
// kept-alive connection of its own, and answered as they end, so that a ping, a tools/list or a
// cancellation is answered while calls are under way. The commands' own process-wide values are
// not touched: each call brings its settings (tool_call.h), and only the workers run command
// code.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "client/client.h"
#include "mcp/jsonrpc.h"
#include "mcp/line_framer.h"
#include "mcp/tool_call.h"
#include "mcp/tools.h"

namespace qv::mcp {

// The protocol revisions the server speaks, the newest first. A session speaks the one its
// initialize asked for, when it is one of these, else the newest (also before initialize).
inline constexpr const char* kProtocolRevisions[] = {"2025-11-25", "2025-06-18", "2025-03-26"};

// What the revisions differ in. From 2025-06-18 on a tool has an output schema and its result
// structured content; from 2025-11-25 on arguments that break a tool's schema are a failed tool
// result, which the model reads, rather than a protocol error, which the host may keep from it.
bool HasStructuredResults(std::string_view revision);
bool ArgumentErrorsAreResults(std::string_view revision);

inline constexpr int kDefaultMaxCalls = 4;
inline constexpr int kMaxCalls = 16;

struct ServerOptions {
  Limits limits;
  bool debug = false;
  std::string owner;  // the global --owner and --repo: for calls that name neither
  std::string repo;
  int max_calls = kDefaultMaxCalls;  // calls under way at once, 1 to kMaxCalls
  size_t max_result_bytes = kDefaultMaxResultBytes;
};

class Server {
 public:
  // `write` gets each outgoing message, one whole line; it is called from every thread, one
  // call at a time.
  using Writer = std::function<void(std::string_view line)>;
  Server(Catalogue catalogue, ServerOptions options, Writer write);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // One line of input (from the reading thread).
  void Handle(const LineFramer::Line& line);
  // The end of input: the calls accepted so far run and are answered; then the workers end.
  void Finish();

 private:
  struct Call;
  void handleRequest(const Message& message);
  void handleNotification(const Message& message);
  void acceptCall(const Message& message);
  void work();
  void send(const std::string& line);

  const Catalogue catalogue_;
  const ServerOptions options_;
  Writer write_;
  std::mutex write_mutex_;
  std::string revision_ = kProtocolRevisions[0];  // read and set by the reading thread only

  std::mutex mutex_;  // guards the members below
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Call>> queue_;
  std::map<std::string, std::shared_ptr<Call>> pending_;  // by IdKey: queued or running
  bool finishing_ = false;
  std::vector<std::thread> workers_;
};

// Serves on the process's standard input and output until the end of input.
Status Serve(const ServerOptions& options);

}  // namespace qv::mcp
