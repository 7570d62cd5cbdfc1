// The YAML form: one block-style document, four blanks per level. Mapping values start four
// columns further in (rounded to the next multiple of four); the content of a sequence item
// starts two columns after its dash, and a mapping or sequence item continues the dash's line.
#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "output/encoding.h"
#include "output/forms.h"
#include "output/json_reader.h"
#include "output/stream_writer.h"
#include "output/yaml_scalar.h"

namespace qv::output::forms {

namespace {

struct Entry {
  std::string_view key;
  const Value* value;
};

// One open mapping or sequence.
struct Frame {
  std::vector<Entry> entries;   // a mapping's
  const Value* list = nullptr;  // a sequence's list
  // The item a made list made last, while it is written (held apart, so that it stays where it
  // is when the stack grows).
  std::unique_ptr<Value> made;
  size_t count = 0;  // entries or items
  size_t index = 0;
  int indent = 0;  // column of its keys or dashes
  bool sequence = false;
  bool continues_dash = false;  // its first entry goes on the line of the parent's dash

  Entry Next() {
    size_t i = index++;
    if (!sequence) return entries[i];
    if (list->MakesItems()) return {{}, &list->ItemAt(i, *made)};
    return {{}, &list->Items()[i]};
  }
};

int MappingChildIndent(int parent) { return 4 * ((parent + 4) / 4); }

class YAMLWriter {
 public:
  YAMLWriter(std::string& out, StreamWriter* stream) : out_(out), stream_(stream) {}

  void WriteDocument(std::vector<Entry> root) {
    Frame& f = Push();
    f.entries = std::move(root);
    f.count = f.entries.size();
    line_start_ = true;
    while (depth_ > 0) {
      if (stream_) {
        stream_->Pass(out_);
        if (stream_->Failed()) return;  // nothing more goes out
      }
      Frame& top = stack_[depth_ - 1];
      if (top.index == top.count) {
        --depth_;
        continue;
      }
      Entry e = top.Next();
      bool sequence = top.sequence;
      int indent = top.indent;
      if (top.index == 1 && top.continues_dash) {
        out_ += ' ';
      } else {
        NewLine(indent);
      }
      line_start_ = false;
      if (sequence) {
        out_ += '-';
      } else {
        yaml::AppendString(out_, e.key, /*is_key=*/true, 0);
        out_ += ':';
      }
      // `top` may be invalidated from here on.
      Node(*e.value, sequence ? indent + 2 : MappingChildIndent(indent), sequence);
    }
    if (!line_start_) out_ += '\n';
  }

 private:
  // A new innermost frame; frames keep the capacity of their entries from one use to the next.
  Frame& Push() {
    if (depth_ == stack_.size()) stack_.emplace_back();
    Frame& f = stack_[depth_++];
    f.entries.clear();
    f.list = nullptr;
    f.count = 0;
    f.index = 0;
    f.indent = 0;
    f.sequence = false;
    f.continues_dash = false;
    return f;
  }

  void NewLine(int indent) {
    if (!line_start_) out_ += '\n';
    out_.append(static_cast<size_t>(indent), ' ');
  }

  // Writes a value after "key:" or "-": scalars and empty collections on the same line,
  // other collections as a new frame whose entries start at `indent`.
  void Node(const Value& v, int indent, bool in_sequence) {
    const Value* node = &v;
    if (v.IsRawJson()) node = &Embedded(v);
    switch (node->kind()) {
      case Value::Kind::Object:
      case Value::Kind::Record:
      case Value::Kind::List:
      case Value::Kind::TypedList:
        break;
      default:
        out_ += ' ';
        Scalar(*node, indent);
        return;
    }
    Frame& f = Push();
    f.indent = indent;
    f.continues_dash = in_sequence;
    switch (node->kind()) {
      case Value::Kind::Object: {
        f.entries.reserve(node->Members().size());
        for (const auto& [key, member] : node->Members()) f.entries.push_back({key, &member});
        auto less = [](const Entry& a, const Entry& b) { return yaml::NaturalLess(a.key, b.key); };
        // Keys arrive in byte order, which is usually the natural order already.
        if (!std::is_sorted(f.entries.begin(), f.entries.end(), less)) {
          std::stable_sort(f.entries.begin(), f.entries.end(), less);
        }
        break;
      }
      case Value::Kind::Record:
        for (const Field& field : node->Fields())
          f.entries.push_back({field.yaml_key, &field.value});
        break;
      case Value::Kind::List:
      case Value::Kind::TypedList:
        f.sequence = true;
        f.list = node;
        if (node->MakesItems() && !f.made) f.made = std::make_unique<Value>();
        break;
      default:
        break;
    }
    f.count = f.sequence ? node->ItemCount() : f.entries.size();
    if (f.count == 0) {
      out_ += f.sequence ? " []" : " {}";
      --depth_;
    }
  }

  void Scalar(const Value& v, int block_indent) {
    switch (v.kind()) {
      case Value::Kind::Null:
        out_ += "null";
        break;
      case Value::Kind::Bool:
        out_ += v.AsBool() ? "true" : "false";
        break;
      case Value::Kind::Number:
        Number(v);
        break;
      default:
        if (yaml::AppendString(out_, v.AsString(), /*is_key=*/false, block_indent)) {
          line_start_ = true;  // a literal block that ends in a line break
        }
        break;
    }
  }

  void Number(const Value& v) {
    if (v.IsBigInteger()) {
      out_ += v.BigDigits();
      return;
    }
    double d = v.AsNumber();
    if (std::isnan(d)) {
      out_ += ".nan";
    } else if (std::isinf(d)) {
      out_ += d > 0 ? ".inf" : "-.inf";
    } else {
      encoding::AppendShortNumber(out_, d);
    }
  }

  // An embedded JSON text is written as the structure it holds, in its own key order. A text
  // that does not parse (deeper than the nesting limit) stays a string.
  const Value& Embedded(const Value& raw) {
    std::optional<Value> parsed = ParseJSONOrdered(raw.AsString());
    embedded_.push_back(parsed ? std::move(*parsed) : Value::String(raw.AsString()));
    return embedded_.back();
  }

  std::string& out_;
  StreamWriter* stream_;
  std::vector<Frame> stack_;  // stack_[0, depth_) are open
  size_t depth_ = 0;
  std::deque<Value> embedded_;
  bool line_start_ = true;
};

}  // namespace

void AppendYAML(std::string& out, const Envelope& env, StreamWriter* stream) {
  const Value ok = Value::Bool(env.ok);
  const Value null;
  Value error = env.error ? ErrorRecord(*env.error) : Value();
  Value meta = env.meta ? MetaRecord(*env.meta) : Value();
  YAMLWriter writer(out, stream);
  writer.WriteDocument(
      {{"ok", &ok}, {"data", env.data ? &*env.data : &null}, {"error", &error}, {"meta", &meta}});
}

Result<std::string> RenderYAML(const Envelope& env) {
  std::string out;
  AppendYAML(out, env, nullptr);
  return out;
}

Status WriteYAML(const Envelope& env, std::FILE* out) {
  StreamWriter stream(out);
  std::string text;
  AppendYAML(text, env, &stream);
  return stream.Finish(text);
}

}  // namespace qv::output::forms
