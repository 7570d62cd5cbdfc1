#include "output/style.h"

#include "platform/env.h"
#include "platform/terminal.h"

namespace qv::output::style {

namespace {

struct Word {
  std::string_view word;
  Tone tone;
};

constexpr Word kStates[] = {
    {"open", Tone::Green},  {"opening", Tone::Green},  {"closed", Tone::Red}, {"failed", Tone::Red},
    {"failure", Tone::Red}, {"merged", Tone::Magenta}, {"planned", Tone::Dim}};

std::string_view sequenceOf(Tone tone) {
  switch (tone) {
    case Tone::Green:
      return "\x1b[32m";
    case Tone::Red:
      return "\x1b[31m";
    case Tone::Magenta:
      return "\x1b[35m";
    case Tone::Dim:
      return "\x1b[2m";
    case Tone::Plain:
      break;
  }
  return "";
}

}  // namespace

Tone OfState(std::string_view word) {
  for (const Word& w : kStates) {
    if (w.word == word) return w.tone;
  }
  return Tone::Plain;
}

Tone OfOutcome(std::string_view word) {
  if (word == "failed") return Tone::Red;
  if (word == "planned") return Tone::Dim;
  return Tone::Green;
}

std::string Paint(std::string_view text, Tone tone) {
  std::string_view start = sequenceOf(tone);
  if (start.empty() || text.empty()) return std::string(text);
  std::string out;
  out.reserve(start.size() + text.size() + 4);
  out += start;
  out += text;
  out += "\x1b[0m";
  return out;
}

size_t SequenceAt(std::string_view text, size_t at) {
  if (at + 2 >= text.size() || text[at] != '\x1b' || text[at + 1] != '[') return 0;
  for (size_t i = at + 2; i < text.size(); ++i) {
    char c = text[i];
    if (c == 'm') return i + 1 - at;
    if ((c < '0' || c > '9') && c != ';') return 0;
  }
  return 0;
}

std::string Unpainted(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (size_t n = SequenceAt(text, i)) {
      i += n;
      continue;
    }
    out += text[i++];
  }
  return out;
}

bool IsStateMember(std::string_view key) {
  return key == "state" || key == "status_name" || key == "status";
}

bool ColourFor(std::FILE* out) {
  if (!platform::GetEnv("NO_COLOR").empty()) return false;
  // Asked first, so that a Windows console interprets the sequences also when colour is forced.
  bool interprets = platform::IsTerminal(out) && platform::EnableEscapeSequences(out);
  std::string force = platform::GetEnv("CLICOLOR_FORCE");
  return interprets || (!force.empty() && force != "0");
}

}  // namespace qv::output::style
