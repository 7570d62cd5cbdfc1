// The one redaction of every URL and forge text the program prints: error messages, --debug
// lines, the auth lines. Credentials the process holds are shown as "***", and so is the
// password of any URL's userinfo ("https://user:***@host/").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::util::redact {

// Remembers a credential the process holds or sends (the token, a cookie credential, a
// password), so that Redact hides it from now on: the whole text in any case; for a cookie
// credential also its pairs and each cookie value; each of these also as escaped in a URL query
// (form-style and with %20 for a blank). Derived forms shorter than four bytes are not hidden,
// so that a short cookie value does not blank out ordinary text.
void RememberSecret(std::string_view secret);
// Forgets every remembered secret (for tests).
void ForgetSecrets();

// Sets how the process learns the secrets it holds (`learn` calls RememberSecret for each), so
// that they are hidden from the first redacted byte on, also before anything else looked them
// up. `learn` runs once, at the first Redact or LearnSecrets: a process that never redacts a
// text never looks its credentials up. It must not call Redact.
void LearnSecretsWith(void (*learn)());
// Runs that once now unless it has run: for a process that must know them from its start.
void LearnSecrets();

// `text` with every remembered secret, and every URL userinfo password, replaced by "***". The
// text is read once from start to end and a replacement is never read again, so this ends for
// every secret, also for one made of asterisks; where two secrets start at the same place the
// longer one is hidden.
std::string Redact(std::string_view text);

// The same with the given secrets (taken as they are) instead of the remembered ones.
std::string RedactWith(std::string_view text, const std::vector<std::string>& secrets);

}  // namespace qv::util::redact
