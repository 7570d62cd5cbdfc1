#include "output/json_writer.h"

#include <cmath>
#include <utility>

#include "output/encoding.h"

namespace qv::output::jsonw {

namespace {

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
    Open(root);
    while (!stack_.empty()) {
      if (out_.size() > stop_at_) return true;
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
      case Value::Kind::Object: {
        Frame f;
        f.value = &v;
        f.it = v.Members().begin();
        f.level = level;
        f.keyed = true;
        Open(f);
        return true;
      }
      case Value::Kind::Record: {
        Frame f;
        f.value = &v;
        f.level = level;
        f.keyed = true;
        Open(f);
        return true;
      }
      case Value::Kind::List:
      case Value::Kind::TypedList: {
        Frame f;
        f.value = &v;
        f.level = level;
        Open(f);
        return true;
      }
    }
    return true;
  }

 private:
  static size_t Limit(const std::string& out, const Options& opts) {
    return opts.limit == std::string::npos ? std::string::npos : out.size() + opts.limit;
  }

  void Open(const Frame& f) {
    out_ += f.keyed ? '{' : '[';
    stack_.push_back(f);
  }

  bool Number(const Value& v) {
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

size_t EstimateTextSize(const Value& root) {
  // Long lists are judged by an even sample of their items, so the estimate costs little next
  // to the writing.
  constexpr double kPerNode = 16;  // punctuation, indentation and short scalars
  constexpr size_t kSample = 16;
  double total = 0;
  std::vector<std::pair<const Value*, double>> pending{{&root, 1.0}};
  while (!pending.empty()) {
    auto [v, weight] = pending.back();
    pending.pop_back();
    total += weight * (kPerNode + static_cast<double>(v->AsString().size()));
    for (const auto& [key, member] : v->Members()) {
      total += weight * static_cast<double>(key.size());
      pending.emplace_back(&member, weight);
    }
    for (const Field& f : v->Fields()) {
      total += weight * static_cast<double>(f.json_key.size());
      pending.emplace_back(&f.value, weight);
    }
    const List& items = v->Items();
    if (items.size() <= 2 * kSample) {
      for (const Value& item : items) pending.emplace_back(&item, weight);
    } else {
      double share = weight * static_cast<double>(items.size()) / kSample;
      for (size_t k = 0; k < kSample; ++k) {
        pending.emplace_back(&items[k * items.size() / kSample], share);
      }
    }
  }
  return static_cast<size_t>(total * 1.25);  // a margin over the sample's error
}

bool IsEmptyForOmit(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      return true;
    case Value::Kind::Bool:
      return !v.AsBool();
    case Value::Kind::Number:
      return v.AsNumber() == 0;
    case Value::Kind::String:
      return v.AsString().empty();
    case Value::Kind::Object:
      return v.Members().empty();
    case Value::Kind::List:
    case Value::Kind::TypedList:
      return v.Items().empty();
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
    case Value::Kind::TypedList: {
      Frame f;
      f.value = &v;
      f.it = v.Members().begin();
      f.level = level;
      f.keyed = v.IsObject() || v.IsRecord();
      return w.Run(f);
    }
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
  return w.Run(f);
}

void WriteRaw(std::string& out, std::string_view raw, int level, const Options& opts) {
  size_t stop_at = opts.limit == std::string::npos ? std::string::npos : out.size() + opts.limit;
  int depth = level;
  bool need_indent = false;  // an opener was written; its line break waits for the next token
  for (size_t i = 0; i < raw.size();) {
    char c = raw[i];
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
  jsonw::Write(out, v, 0, opts);
  return out;
}

}  // namespace qv::output
