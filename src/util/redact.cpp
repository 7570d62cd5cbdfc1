#include "util/redact.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <shared_mutex>

#include "text/text.h"

namespace qv::util::redact {

namespace {

constexpr std::string_view kMask = "***";
constexpr size_t kMinDerivedLength = 4;

// The remembered secrets, and the lock that lets the workers of a concurrent batch redact their
// texts while another thread remembers a credential.
struct Remembered {
  std::shared_mutex mu;
  std::vector<std::string> secrets;
};

Remembered& remembered() {
  static Remembered r;
  return r;
}

// What learns the process's secrets, and the one time it runs.
std::atomic<void (*)()> g_learn{nullptr};
std::once_flag g_learned;

void add(std::vector<std::string>& secrets, std::string form, bool derived) {
  if (form.empty() || (derived && form.size() < kMinDerivedLength)) return;
  if (std::find(secrets.begin(), secrets.end(), form) == secrets.end()) {
    secrets.push_back(std::move(form));
  }
}

// The end of the authority that starts at `from` (after "://").
size_t authorityEnd(std::string_view text, size_t from) {
  size_t end = from;
  while (end < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[end]);
    if (c == '/' || c == '?' || c == '#' || c <= ' ' || c == '"' || c == '\'' || c == '<' ||
        c == '>' || c == '\\' || c == 0x7f) {
      break;
    }
    end++;
  }
  return end;
}

}  // namespace

void RememberSecret(std::string_view secret) {
  if (secret.empty()) return;
  std::vector<std::string> parts{std::string(secret)};
  constexpr std::string_view kCookiePrefix = "cookie:";
  if (secret.starts_with(kCookiePrefix)) {
    std::string_view pairs = secret.substr(kCookiePrefix.size());
    parts.emplace_back(pairs);
    while (!pairs.empty()) {
      size_t end = pairs.find(';');
      std::string_view pair = pairs.substr(0, end);
      if (size_t eq = pair.find('='); eq != std::string_view::npos) {
        parts.emplace_back(pair.substr(eq + 1));
      }
      if (end == std::string_view::npos) break;
      pairs.remove_prefix(end + 1);
      while (!pairs.empty() && pairs.front() == ' ') pairs.remove_prefix(1);
    }
  }
  Remembered& r = remembered();
  std::unique_lock lock(r.mu);
  std::vector<std::string>& secrets = r.secrets;
  for (size_t i = 0; i < parts.size(); i++) {
    add(secrets, parts[i], i > 0);
    add(secrets, text::PercentEncode(parts[i], true), true);
    add(secrets, text::PercentEncode(parts[i], false), true);
  }
}

void ForgetSecrets() {
  Remembered& r = remembered();
  std::unique_lock lock(r.mu);
  r.secrets.clear();
}

void LearnSecretsWith(void (*learn)()) { g_learn = learn; }

void LearnSecrets() {
  std::call_once(g_learned, [] {
    if (void (*learn)() = g_learn.load()) learn();
  });
}

std::string Redact(std::string_view text) {
  LearnSecrets();
  Remembered& r = remembered();
  std::shared_lock lock(r.mu);
  return RedactWith(text, r.secrets);
}

std::string RedactWith(std::string_view text, const std::vector<std::string>& secrets) {
  // Longest first, so that a secret that begins with another one is hidden whole.
  std::vector<std::string_view> ordered;
  for (const std::string& s : secrets) {
    if (!s.empty()) ordered.emplace_back(s);
  }
  std::sort(ordered.begin(), ordered.end(),
            [](std::string_view a, std::string_view b) { return a.size() > b.size(); });

  // Bytes at which something may start: a secret's first byte, or the ":" of "://".
  bool starts[256] = {};
  starts[static_cast<unsigned char>(':')] = true;
  for (std::string_view s : ordered) starts[static_cast<unsigned char>(s.front())] = true;

  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (!starts[static_cast<unsigned char>(text[i])]) {
      out.push_back(text[i++]);
      continue;
    }
    // A URL's userinfo: "scheme://user:password@" keeps the user and hides the password.
    if (text.compare(i, 3, "://") == 0) {
      size_t start = i + 3;
      size_t end = authorityEnd(text, start);
      size_t at = text.rfind('@', end == start ? start : end - 1);
      if (at != std::string_view::npos && at >= start && at < end) {
        size_t colon = text.find(':', start);
        if (colon < at) {
          out.append(text.substr(i, colon + 1 - i));
          out.append(kMask);
          i = at;  // the "@" and what follows are read as usual
          continue;
        }
      }
    }
    bool hidden = false;
    for (std::string_view s : ordered) {
      if (text.compare(i, s.size(), s) == 0) {
        out.append(kMask);
        i += s.size();  // past the secret: what was just written is never searched again
        hidden = true;
        break;
      }
    }
    if (!hidden) out.push_back(text[i++]);
  }
  return out;
}

}  // namespace qv::util::redact
