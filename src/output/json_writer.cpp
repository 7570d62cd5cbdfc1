#include "output/json_writer.h"

#include <cmath>
#include <memory>
#include <utility>

#include "output/encoding.h"

namespace qv::output::jsonw {

namespace {

// Compact mode adds nothing here, so callers need not test for it. When pretty, level 2 gives a
// line break and four blanks.
void NewLine(std::string& out, int level, const Options& opts) {
  if (!opts.pretty) return;
  out += '\n';
  out.append(static_cast<size_t>(level) * 2, ' ');
}

// One open object or list. Children are taken one at a time so that nesting is walked with
// this explicit stack instead of recursion.
struct Frame {
  const Value* value = nullptr;                  // the container, or null for borrowed members
  const std::vector<Member>* members = nullptr;  // borrowed members
  Object::const_iterator it;
  size_t index = 0;
  int level = 0;
  bool keyed = false;  // object-like: members carry keys
  bool any = false;    // a child was written
  // The item a made list made last, while it is written (held apart, so that it stays where it
  // is when the stack grows).
  std::unique_ptr<Value> made;

  static Frame Of(const Value& v, int level) {
    Frame f;
    f.value = &v;
    f.it = v.Members().begin();
    f.level = level;
    f.keyed = v.IsObject() || v.IsRecord();
    if (v.MakesItems()) f.made = std::make_unique<Value>();
    return f;
  }

  bool Next(std::string_view& key, const Value*& child) {
    if (members) {
      if (index >= members->size()) return false;
      key = (*members)[index].key;
      child = (*members)[index].value;
      ++index;
      return true;
    }
    switch (value->kind()) {
      case Value::Kind::Object:
        if (it == value->Members().end()) return false;
        key = it->first;
        child = &it->second;
        ++it;
        return true;
      case Value::Kind::Record: {
        const auto& fields = value->Fields();
        while (index < fields.size() && fields[index].omit_empty &&
               IsEmptyForOmit(fields[index].value)) {
          ++index;
        }
        if (index >= fields.size()) return false;
        key = fields[index].json_key;
        child = &fields[index].value;
        ++index;
        return true;
      }
      default: {
        if (made) {
          if (index >= value->ItemCount()) return false;
          child = &value->ItemAt(index++, *made);
          return true;
        }
        const auto& items = value->Items();
        if (index >= items.size()) return false;
        child = &items[index++];
        return true;
      }
    }
  }
};

class Writer {
 public:
  Writer(std::string& out, const Options& opts, std::string* error)
      : out_(out), opts_(opts), error_(error), stop_at_(Limit(out, opts)) {}

  bool Run(Frame root) {
    Open(std::move(root));
    while (!stack_.empty()) {
      if (out_.size() > stop_at_) return true;
      if (opts_.stream) {
        opts_.stream->Pass(out_);
        if (opts_.stream->Failed()) return true;  // nothing more goes out
      }
      Frame& top = stack_.back();
      std::string_view key;
      const Value* child = nullptr;
      if (!top.Next(key, child)) {
        if (top.any) NewLine(out_, top.level, opts_);
        out_ += top.keyed ? '}' : ']';
        stack_.pop_back();
        continue;
      }
      if (top.any) out_ += ',';
      top.any = true;
      int level = top.level + 1;
      NewLine(out_, level, opts_);
      if (top.keyed) {
        encoding::AppendJSONString(out_, key);
        out_ += opts_.pretty ? ": " : ":";
      }
      if (!Item(*child, level)) return false;  // may push a frame; `top` is stale after this
    }
    return true;
  }

  // Writes a scalar or embedded text at once, or opens a container.
  bool Item(const Value& v, int level) {
    switch (v.kind()) {
      case Value::Kind::Null:
        out_ += "null";
        return true;
      case Value::Kind::Bool:
        out_ += v.AsBool() ? "true" : "false";
        return true;
      case Value::Kind::Number:
        return Number(v);
      case Value::Kind::String:
        encoding::AppendJSONString(out_, v.AsString());
        return true;
      case Value::Kind::RawJson:
        WriteRaw(out_, v.AsString(), level, opts_);
        return true;
      case Value::Kind::Object:
      case Value::Kind::Record:
      case Value::Kind::List:
      case Value::Kind::TypedList:
        Open(Frame::Of(v, level));
        return true;
    }
    return true;
  }

 private:
  // With 10 bytes already in `out` and a limit of 51, writing stops once the size passes 61. "No
  // limit" is kept apart because adding npos to a size would wrap around to a small number.
  static size_t Limit(const std::string& out, const Options& opts) {
    return opts.limit == std::string::npos ? std::string::npos : out.size() + opts.limit;
  }

  void Open(Frame f) {
    out_ += f.keyed ? '{' : '[';
    stack_.push_back(std::move(f));
  }

  bool Number(const Value& v) {
    // Must come before the double: 9007199254740993, for one, would be rounded to 9007199254740992
    // on the way.
    if (v.IsBigInteger()) {
      out_ += v.BigDigits();
      return true;
    }
    double d = v.AsNumber();
    if (std::isfinite(d)) {
      encoding::AppendJSONNumber(out_, d);
      return true;
    }
    if (opts_.nonfinite_as_null) {
      out_ += "null";
      return true;
    }
    if (error_) {
      std::string text;
      encoding::AppendShortNumber(text, d);
      *error_ = "unsupported number: " + text;
    }
    return false;
  }

  std::string& out_;
  const Options& opts_;
  std::string* error_;
  size_t stop_at_;
  std::vector<Frame> stack_;
};

}  // namespace

std::optional<std::string> UnwritableNumber(const Value& root) {
  // The values in the order Write writes them: members by key, fields but the omitted ones,
  // items in order (made ones made one at a time).
  std::vector<const Value*> pending{&root};
  while (!pending.empty()) {
    const Value& v = *pending.back();
    pending.pop_back();
    switch (v.kind()) {
      case Value::Kind::Number:
        if (!v.IsBigInteger() && !std::isfinite(v.AsNumber())) {
          std::string text;
          encoding::AppendShortNumber(text, v.AsNumber());
          return "unsupported number: " + text;
        }
        break;
      case Value::Kind::Object: {
        const Object& members = v.Members();
        for (auto it = members.end(); it != members.begin();) {
          --it;
          pending.push_back(&it->second);
        }
        break;
      }
      case Value::Kind::Record: {
        const auto& fields = v.Fields();
        for (size_t i = fields.size(); i-- > 0;) {
          if (fields[i].omit_empty && IsEmptyForOmit(fields[i].value)) continue;
          pending.push_back(&fields[i].value);
        }
        break;
      }
      case Value::Kind::List:
      case Value::Kind::TypedList:
        if (v.MakesItems()) {
          // Made items are checked as they come, each released before the next is made.
          for (size_t i = 0; i < v.ItemCount(); ++i) {
            Value scratch;
            if (auto bad = UnwritableNumber(v.ItemAt(i, scratch))) return bad;
          }
        } else {
          const List& items = v.Items();
          for (size_t i = items.size(); i-- > 0;) pending.push_back(&items[i]);
        }
        break;
      default:
        break;
    }
  }
  return std::nullopt;
}

bool IsEmptyForOmit(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      return true;
    case Value::Kind::Bool:
      return !v.AsBool();
    case Value::Kind::Number:
      // Negative zero equals 0 and so counts as empty; NaN does not.
      return v.AsNumber() == 0;
    case Value::Kind::String:
      return v.AsString().empty();
    case Value::Kind::Object:
      return v.Members().empty();
    case Value::Kind::List:
    case Value::Kind::TypedList:
      return v.Items().empty();
    // These are kept whatever they hold, even a record without fields.
    case Value::Kind::RawJson:
    case Value::Kind::Record:
      return false;
  }
  return false;
}

bool Write(std::string& out, const Value& v, int level, const Options& opts, std::string* error) {
  Writer w(out, opts, error);
  switch (v.kind()) {
    case Value::Kind::Object:
    case Value::Kind::Record:
    case Value::Kind::List:
    case Value::Kind::TypedList:
      return w.Run(Frame::Of(v, level));
    default:
      return w.Item(v, level);
  }
}

bool WriteMembers(std::string& out, const std::vector<Member>& members, int level,
                  const Options& opts, std::string* error) {
  Writer w(out, opts, error);
  Frame f;
  f.members = &members;
  f.level = level;
  f.keyed = true;
  return w.Run(std::move(f));
}

// Takes `raw` to be well-formed JSON and does not check it. At level 0, {"a":[]} becomes an
// opening brace, a line with two blanks and "a": [], then the closing brace on its own line.
void WriteRaw(std::string& out, std::string_view raw, int level, const Options& opts) {
  size_t stop_at = opts.limit == std::string::npos ? std::string::npos : out.size() + opts.limit;
  int depth = level;
  bool need_indent = false;  // an opener was written; its line break waits for the next token
  for (size_t i = 0; i < raw.size();) {
    char c = raw[i];
    // Drops the text's own layout. Blanks inside strings never get here, as the quote case
    // consumes those.
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
      continue;
    }
    if (out.size() > stop_at) return;
    if (need_indent && c != '}' && c != ']') {
      need_indent = false;
      NewLine(out, ++depth, opts);
    }
    switch (c) {
      case '{':
      case '[':
        need_indent = true;
        out += c;
        ++i;
        break;
      case '}':
      case ']':
        // A pending indent means the container was empty and `depth` was never raised for it, so
        // it must not be lowered either.
        if (need_indent) {
          need_indent = false;
        } else {
          NewLine(out, --depth, opts);
        }
        out += c;
        ++i;
        break;
      case ',':
        out += c;
        NewLine(out, depth, opts);
        ++i;
        break;
      case ':':
        out += opts.pretty ? ": " : ":";
        ++i;
        break;
      case '"':
        out += '"';
        ++i;
        // Moves past the string in one go; otherwise braces, commas and blanks inside it would be
        // treated as structure.
        i += encoding::AppendRawJSONStringBody(out, raw.substr(i));
        break;
      default:
        out += c;  // numbers and literals, as written
        ++i;
        break;
    }
  }
}

}  // namespace qv::output::jsonw

namespace qv::output {

Result<std::string> EncodeCompactJSON(const Value& v) {
  std::string out;
  std::string error;
  jsonw::Options opts;
  opts.pretty = false;
  if (!jsonw::Write(out, v, 0, opts, &error)) return Fail("encode json: " + error);
  return out;
}

std::string ToCompactJSON(const Value& v) {
  std::string out;
  jsonw::Options opts;
  opts.pretty = false;
  opts.nonfinite_as_null = true;
  // The result can be ignored: non-finite numbers are the one cause of failure, and here they
  // become null.
  jsonw::Write(out, v, 0, opts);
  return out;
}

}  // namespace qv::output
