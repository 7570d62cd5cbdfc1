#include "mcp/result_fit.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "output/table.h"

namespace qv::mcp {

namespace {

// How a value is reached from `data`: a member name or a list index.
struct Step {
  bool is_key = false;
  std::string key;
  size_t index = 0;
};
using Path = std::vector<Step>;

std::string pathText(const Path& path) {
  std::string text = "data";
  for (const Step& step : path) {
    text += step.is_key ? "." + step.key : "[" + std::to_string(step.index) + "]";
  }
  return text;
}

Value* member(Value& value, std::string_view key) {
  if (value.IsRecord()) {
    for (Field& field : value.MutableFields()) {
      if (field.json_key == key) return &field.value;
    }
    return nullptr;
  }
  return value.Find(key);
}

Value* at(Value& root, const Path& path) {
  Value* v = &root;
  for (const Step& step : path) {
    if (step.is_key) {
      v = member(*v, step.key);
    } else {
      v = step.index < v->Items().size() ? &v->MutableItems()[step.index] : nullptr;
    }
    if (v == nullptr) return nullptr;
  }
  return v;
}

// The longest string in `root`, walked with a stack of its own (values may nest thousands of
// levels deep), with its length; none when it holds no string.
std::optional<Path> longestText(const Value& root, size_t& length) {
  struct Node {
    const Value* value;
    size_t parent;  // index into `nodes`; npos for the root
    Step step;
  };
  constexpr size_t kRoot = static_cast<size_t>(-1);
  std::vector<Node> nodes{{&root, kRoot, {}}};
  std::vector<size_t> pending{0};
  std::optional<size_t> best;
  length = 0;
  while (!pending.empty()) {
    size_t index = pending.back();
    pending.pop_back();
    const Value& v = *nodes[index].value;
    if (v.IsString()) {
      if (!best || v.AsString().size() > length) {
        best = index;
        length = v.AsString().size();
      }
    } else if (v.IsObject()) {
      for (const auto& [key, child] : v.Members()) {
        nodes.push_back({&child, index, {.is_key = true, .key = std::string(key)}});
        pending.push_back(nodes.size() - 1);
      }
    } else if (v.IsRecord()) {
      for (const Field& field : v.Fields()) {
        nodes.push_back({&field.value, index, {.is_key = true, .key = field.json_key}});
        pending.push_back(nodes.size() - 1);
      }
    } else if (v.IsList() || v.IsTypedList()) {
      for (size_t i = 0; i < v.Items().size(); i++) {
        nodes.push_back({&v.Items()[i], index, {.index = i}});
        pending.push_back(nodes.size() - 1);
      }
    }
  }
  if (!best) return std::nullopt;
  Path path;
  for (size_t i = *best; nodes[i].parent != kRoot; i = nodes[i].parent) {
    path.insert(path.begin(), nodes[i].step);
  }
  return path;
}

// The list that `data` shows: `data` itself, or the member the table form shows.
std::optional<Path> listOf(const Value& data) {
  if (data.IsList() || data.IsTypedList()) return Path{};
  if (!data.IsObject()) return std::nullopt;
  const Value* list = output::table::FindSliceInMap(data);
  if (list == nullptr) return std::nullopt;
  for (const auto& [key, value] : data.Members()) {
    if (&value == list) return Path{{.is_key = true, .key = std::string(key)}};
  }
  return std::nullopt;
}

// What was cut, for the note.
struct Cuts {
  std::string list;  // the path of the list cut, or empty
  size_t shown = 0;
  size_t items = 0;
  struct Text {
    std::string path;
    size_t kept;
    size_t bytes;
  };
  std::vector<Text> texts;
  bool data_left_out = false;
};

std::string note(const Cuts& cuts, const FitLimit& limit) {
  std::string text = "This result was cut to fit the server's limit of " +
                     std::to_string(limit.max_bytes) + " bytes (mcp serve --max-result-bytes):";
  if (cuts.data_left_out) {
    return text + " data was left out, as even cut it does not fit.";
  }
  std::string parts;
  auto add = [&](const std::string& part) { parts += (parts.empty() ? " " : "; ") + part; };
  if (!cuts.list.empty()) {
    add(cuts.list + " holds the first " + std::to_string(cuts.shown) + " of its " +
        std::to_string(cuts.items) + " items (" + std::to_string(cuts.items - cuts.shown) +
        " left out)");
  }
  constexpr size_t kNamed = 4;
  for (size_t i = 0; i < cuts.texts.size() && i < kNamed; i++) {
    const Cuts::Text& cut = cuts.texts[i];
    add(cut.path + " holds the first " + std::to_string(cut.kept) + " of its " +
        std::to_string(cut.bytes) + " bytes");
  }
  if (cuts.texts.size() > kNamed) {
    add(std::to_string(cuts.texts.size() - kNamed) + " more texts were cut");
  }
  text += parts + ".";
  if (!cuts.list.empty()) {
    text += limit.pages ? " For the rest, ask for at most " + std::to_string(cuts.shown) +
                              " items at a time with limit, and for the next ones with page."
                        : " For the rest, narrow the request.";
  }
  return text;
}

}  // namespace

Fitted FitEnvelope(Value envelope, const FitLimit& limit) {
  Fitted fitted;
  auto fits = [&](const Value& candidate, const Cuts& cuts) {
    return limit.size(candidate, note(cuts, limit)) <= limit.max_bytes;
  };
  if (limit.size(envelope, "") <= limit.max_bytes) {
    fitted.envelope = std::move(envelope);
    return fitted;
  }
  Cuts cuts;
  Value* data = member(envelope, "data");

  // The most items of the list that fit, and at least one.
  std::optional<Path> listPath = data ? listOf(*data) : std::nullopt;
  if (listPath && !at(*data, *listPath)->Items().empty()) {
    Value& list = *at(*data, *listPath);
    List all = std::move(list.MutableItems());
    list.MutableItems().clear();
    cuts.list = pathText(*listPath);
    cuts.items = all.size();
    auto keep = [&](size_t n) {
      // The items go back and forth by moving, never copied.
      for (size_t i = 0; i < list.Items().size(); i++) all[i] = std::move(list.MutableItems()[i]);
      list.MutableItems().clear();
      for (size_t i = 0; i < n; i++) list.MutableItems().push_back(std::move(all[i]));
      cuts.shown = n;
    };
    size_t low = 1, high = all.size();  // `low` is kept whether or not it fits
    while (low < high) {
      size_t mid = low + (high - low + 1) / 2;
      keep(mid);
      if (fits(envelope, cuts)) {
        low = mid;
      } else {
        high = mid - 1;
      }
    }
    keep(low);
    if (cuts.shown == cuts.items) cuts.list.clear();  // the list is whole; its texts are not
  }

  // Then the longest texts, each cut by about what is still too much (a byte left out of a
  // text is left out of both forms of the result).
  constexpr size_t kShortest = 64;  // texts this short are left whole
  while (data != nullptr && !fits(envelope, cuts)) {
    size_t length = 0;
    std::optional<Path> textPath = longestText(*data, length);
    if (!textPath || length <= kShortest) {
      cuts.data_left_out = true;
      break;
    }
    size_t over = limit.size(envelope, note(cuts, limit)) - limit.max_bytes;
    size_t keep = length > kShortest + over / 2 + 16 ? length - over / 2 - 16 : kShortest;
    Value& text = *at(*data, *textPath);
    const std::string whole(text.AsString());
    while (keep > 0 && (static_cast<unsigned char>(whole[keep]) & 0xC0) == 0x80) keep--;
    std::string path = pathText(*textPath);
    auto known = std::find_if(cuts.texts.begin(), cuts.texts.end(),
                              [&](const Cuts::Text& cut) { return cut.path == path; });
    if (known == cuts.texts.end()) {
      cuts.texts.push_back({path, keep, length});
    } else {
      known->kept = keep;
    }
    text = Value::String(whole.substr(0, keep));
  }
  if (cuts.data_left_out) {
    std::vector<Field>& fields = envelope.MutableFields();
    std::erase_if(fields, [](const Field& field) { return field.json_key == "data"; });
  }
  fitted.note = note(cuts, limit);
  fitted.envelope = std::move(envelope);
  return fitted;
}

}  // namespace qv::mcp
