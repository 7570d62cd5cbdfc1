#include "output/jq_filter.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "output/encoding.h"
#include "output/forms.h"
#include "output/json_reader.h"
#include "platform/jq.h"
#include "platform/terminal.h"

namespace qv::output::jq {

namespace {

using platform::JqAPI;

// The program runs inside this prelude, which hides the process environment from it: $ENV and
// env are empty objects. It stays on the program's first line, so libjq's line numbers in error
// messages still count the user's lines.
constexpr std::string_view kPrelude = "def env: {}; {} as $ENV | ";

// jq holds every number as a double. A number is a small struct that jq copies by value wherever
// it passes the value on (into arrays and objects, through paths and filters); its `size` field
// is unused for numbers and zero in every number jq makes itself. So each integer of the
// envelope that a double cannot hold goes in as its nearest double, marked in `size` with its
// place in a table of digits (plus one). A result number that still carries the mark, and still
// holds that same double, was passed through unchanged and is written with the digits; every
// other number is written as its double.
class Numbers {
 public:
  jv Mark(const JqAPI& api, std::string_view digits) {
    double nearest = std::strtod(std::string(digits).c_str(), nullptr);
    jv n = api.jv_number(nearest);
    if (big_.size() < static_cast<size_t>(INT32_MAX)) {
      big_.push_back({std::string(digits), nearest});
      n.size = static_cast<int>(big_.size());
    }
    return n;
  }

  void Append(std::string& out, const JqAPI& api, jv n) const {
    double d = api.jv_number_value(n);
    if (n.size > 0 && static_cast<size_t>(n.size) <= big_.size()) {
      const Big& big = big_[static_cast<size_t>(n.size) - 1];
      if (big.nearest == d) {
        out += big.digits;
        return;
      }
    }
    if (std::isnan(d)) {
      out += "null";
    } else if (std::isinf(d)) {
      out += d > 0 ? "1.7976931348623157e+308" : "-1.7976931348623157e+308";  // as jq writes it
    } else {
      encoding::AppendJSONNumber(out, d);
    }
  }

 private:
  struct Big {
    std::string digits;
    double nearest;
  };
  std::vector<Big> big_;
};

jv stringValue(const JqAPI& api, std::string_view s) {
  return api.jv_string_sized(s.data(), static_cast<int>(s.size()));
}

// The value as jq sees it. The tree comes from the ordered reader: records (objects in the order
// of the text), lists and scalars. Walked with an explicit stack, as deep as the reader allows.
jv toJq(const JqAPI& api, const Value& root, Numbers& numbers) {
  auto scalar = [&](const Value& v) -> jv {
    switch (v.kind()) {
      case Value::Kind::Bool:
        return api.jv_bool(v.AsBool());
      case Value::Kind::Number:
        if (v.IsBigInteger() && encoding::IntegerTextExceedsDouble(v.BigDigits())) {
          return numbers.Mark(api, v.BigDigits());
        }
        return api.jv_number(v.AsNumber());
      case Value::Kind::String:
        return stringValue(api, v.AsString());
      default:
        return api.jv_null();
    }
  };
  auto isContainer = [](const Value& v) { return v.IsRecord() || v.IsList(); };
  if (!isContainer(root)) return scalar(root);

  struct Frame {
    const Value* value;
    size_t next;
    jv built;
  };
  std::vector<Frame> stack;
  auto open = [&](const Value& v) {
    stack.push_back({&v, 0, v.IsRecord() ? api.jv_object() : api.jv_array()});
  };
  // Adds a finished child to the container on top; the child is the one before `next`.
  auto attach = [&](jv child) {
    Frame& top = stack.back();
    if (top.value->IsRecord()) {
      const std::string& key = top.value->Fields()[top.next - 1].json_key;
      top.built = api.jv_object_set(top.built, stringValue(api, key), child);
    } else {
      top.built = api.jv_array_append(top.built, child);
    }
  };
  open(root);
  while (true) {
    Frame& top = stack.back();
    size_t count = top.value->IsRecord() ? top.value->Fields().size() : top.value->Items().size();
    if (top.next == count) {
      jv done = top.built;
      stack.pop_back();
      if (stack.empty()) return done;
      attach(done);
      continue;
    }
    const Value& child =
        top.value->IsRecord() ? top.value->Fields()[top.next].value : top.value->Items()[top.next];
    ++top.next;
    if (isContainer(child)) {
      open(child);  // `top` is stale from here
    } else {
      attach(scalar(child));
    }
  }
}

// Appends `value` (consumed) as compact JSON: keys in jq's order, the project's string escaping.
void appendJSON(std::string& out, const JqAPI& api, const Numbers& numbers, jv value) {
  struct Frame {
    jv container;
    bool object;
    int position;  // array index, or object iterator
    int length;    // arrays only
    bool any;
  };
  std::vector<Frame> stack;
  // Writes a scalar and frees it, or opens a container that the stack then owns.
  auto item = [&](jv v) {
    switch (api.jv_get_kind(v)) {
      case JV_KIND_NULL:
        out += "null";
        break;
      case JV_KIND_FALSE:
        out += "false";
        break;
      case JV_KIND_TRUE:
        out += "true";
        break;
      case JV_KIND_NUMBER:
        numbers.Append(out, api, v);
        break;
      case JV_KIND_STRING: {
        std::string_view text(api.jv_string_value(v),
                              static_cast<size_t>(api.jv_string_length_bytes(api.jv_copy(v))));
        encoding::AppendJSONString(out, text);
        break;
      }
      case JV_KIND_ARRAY:
        out += '[';
        stack.push_back({v, false, 0, api.jv_array_length(api.jv_copy(v)), false});
        return;
      case JV_KIND_OBJECT:
        out += '{';
        stack.push_back({v, true, api.jv_object_iter(v), 0, false});
        return;
      default:
        out += "null";
        break;
    }
    api.jv_free(v);
  };
  item(value);
  while (!stack.empty()) {
    Frame& top = stack.back();
    bool more = top.object ? api.jv_object_iter_valid(top.container, top.position) != 0
                           : top.position < top.length;
    if (!more) {
      out += top.object ? '}' : ']';
      api.jv_free(top.container);
      stack.pop_back();
      continue;
    }
    if (top.any) out += ',';
    top.any = true;
    jv child;
    if (top.object) {
      jv key = api.jv_object_iter_key(top.container, top.position);
      child = api.jv_object_iter_value(top.container, top.position);
      top.position = api.jv_object_iter_next(top.container, top.position);
      item(key);
      out += ':';
    } else {
      child = api.jv_array_get(api.jv_copy(top.container), top.position);
      ++top.position;
    }
    item(child);  // may push a frame; `top` is stale from here
  }
}

std::string errorText(const JqAPI& api, const Numbers& numbers, jv message) {
  if (api.jv_get_kind(message) == JV_KIND_STRING) {
    std::string text(api.jv_string_value(message),
                     static_cast<size_t>(api.jv_string_length_bytes(api.jv_copy(message))));
    api.jv_free(message);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  std::string text;
  appendJSON(text, api, numbers, message);
  return text + " (not a string)";
}

// True when the program starts with a module directive: loading modules would read files.
bool loadsModules(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (c == '#') {
      size_t end = text.find('\n', i);
      i = end == std::string_view::npos ? text.size() : end + 1;
    } else {
      break;
    }
  }
  size_t end = i;
  auto identChar = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  while (end < text.size() && identChar(text[end])) ++end;
  std::string_view word = text.substr(i, end - i);
  return word == "import" || word == "include" || word == "module";
}

// libjq reports each compile error as "jq: error: <what> at <where>:\n<program text>" and ends
// with "jq: N compile error(s)". Only the first line of each error is kept.
struct CompileMessages {
  const JqAPI* api;
  std::vector<std::string> lines;
};

void collectMessage(void* data, jv message) {
  auto* messages = static_cast<CompileMessages*>(data);
  const JqAPI& api = *messages->api;
  if (api.jv_get_kind(message) == JV_KIND_STRING) {
    std::string_view text = api.jv_string_value(message);
    if (text.starts_with("jq: error: ")) text.remove_prefix(11);
    text = text.substr(0, text.find('\n'));
    while (!text.empty() && (text.back() == ':' || text.back() == ' ')) text.remove_suffix(1);
    bool summary = text.starts_with("jq: ") && text.size() > 4 && text[4] >= '0' && text[4] <= '9';
    if (!summary && !text.empty()) messages->lines.emplace_back(text);
  }
  api.jv_free(message);
}

void ignoreMessage(void* data, jv message) { static_cast<const JqAPI*>(data)->jv_free(message); }

}  // namespace

struct Program::State {
  const JqAPI* api = nullptr;
  jq_state* jq = nullptr;
  ~State() {
    if (jq != nullptr) api->jq_teardown(&jq);
  }
};

Program::Program(std::unique_ptr<State> state) : state_(std::move(state)) {}
Program::Program(Program&&) noexcept = default;
Program& Program::operator=(Program&&) noexcept = default;
Program::~Program() = default;

Result<Program> Program::Compile(std::string_view text) {
  if (loadsModules(text)) {
    return Fail("invalid --jq expression: modules cannot be loaded (import, include, module)");
  }
  Result<const JqAPI*> loaded = platform::Jq();
  if (!loaded) return loaded.error();
  const JqAPI& api = **loaded;
  auto state = std::make_unique<State>();
  state->api = &api;
  state->jq = api.jq_init();
  if (state->jq == nullptr) return Fail("cannot start jq: out of memory");
  // libjq needs a module search path, even an empty one, to compile at all.
  api.jq_set_attr(state->jq, stringValue(api, "JQ_LIBRARY_PATH"), api.jv_array());
  CompileMessages messages{&api, {}};
  api.jq_set_error_cb(state->jq, collectMessage, &messages);
  std::string program = std::string(kPrelude) + std::string(text);
  bool compiled = api.jq_compile(state->jq, program.c_str()) != 0;
  // Nothing may write through `messages` once this function returns.
  api.jq_set_error_cb(state->jq, ignoreMessage, const_cast<JqAPI*>(&api));
  if (!compiled) {
    std::string why;
    for (const std::string& line : messages.lines) why += (why.empty() ? "" : "; ") + line;
    return Fail("invalid --jq expression: " + (why.empty() ? "compile error" : why));
  }
  return Program(std::move(state));
}

Status Program::Run(const Envelope& env, const std::function<Status(const Line&)>& each) const {
  Result<std::string> json = forms::RenderJSON(env);
  if (!json) return json.error();
  std::optional<Value> tree = ParseJSONOrdered(*json);
  if (!tree) return Fail("--jq failed: the envelope could not be read back");

  const JqAPI& api = *state_->api;
  jq_state* jq = state_->jq;
  Numbers numbers;
  api.jq_start(jq, toJq(api, *tree, numbers), 0);
  Line line;
  while (true) {
    jv result = api.jq_next(jq);
    jv_kind kind = api.jv_get_kind(result);
    if (kind == JV_KIND_INVALID) {
      if (api.jv_invalid_has_msg(api.jv_copy(result))) {
        return Fail("--jq failed: " + errorText(api, numbers, api.jv_invalid_get_msg(result)));
      }
      api.jv_free(result);
      break;
    }
    line.raw_string = kind == JV_KIND_STRING;
    line.text.clear();
    if (line.raw_string) {
      line.text.assign(api.jv_string_value(result),
                       static_cast<size_t>(api.jv_string_length_bytes(api.jv_copy(result))));
      api.jv_free(result);
    } else {
      appendJSON(line.text, api, numbers, result);
    }
    // A refusal stops the program where it is; the next jq_start begins afresh.
    if (Status written = each(line); !written.ok()) return written;
  }
  if (api.jq_halted(jq)) {
    // halt ends the output; halt_error with a status other than 0 fails the command.
    jv code = api.jq_get_exit_code(jq);
    bool failed = api.jv_get_kind(code) == JV_KIND_NUMBER && api.jv_number_value(code) != 0;
    api.jv_free(code);
    jv message = api.jq_get_error_message(jq);
    if (failed) return Fail("--jq failed: " + errorText(api, numbers, message));
    api.jv_free(message);
  }
  return {};
}

namespace {

// The text with C0 controls other than tab and line break, DEL and C1 controls as \u escapes.
void appendForTerminal(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < text.size();) {
    int32_t cp = 0;
    size_t n = encoding::DecodeUTF8(text, i, cp);
    bool control = (cp >= 0 && cp < 0x20 && cp != '\t' && cp != '\n') || (cp >= 0x7f && cp < 0xa0);
    if (control) {
      out += "\\u00";
      out += kHex[(cp >> 4) & 0xf];
      out += kHex[cp & 0xf];
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
}

}  // namespace

Status PrintFiltered(std::FILE* out, const Envelope& env, const Program& program) {
  // Elsewhere than on a terminal, lines go out in pieces of about this size: a write per line
  // would cost a system call each (on Windows more, to tell a console from a pipe).
  constexpr size_t kPiece = 64 * 1024;
  bool terminal = platform::TerminalColumns(out).has_value();
  std::string pending;
  Status ran = program.Run(env, [&](const Line& line) -> Status {
    if (line.raw_string && terminal) {
      appendForTerminal(pending, line.text);
    } else {
      pending += line.text;
    }
    pending += '\n';
    if (!terminal && pending.size() < kPiece) return {};
    Status written = WriteText(out, pending);
    pending.clear();
    return written;
  });
  // Whatever came before a failure of the program is written, ahead of its message.
  Status written = WriteText(out, pending);
  return ran.ok() ? written : ran;
}

}  // namespace qv::output::jq
