#include "commands/topics.h"

#include <string>

#include "output/envelope.h"

namespace qv::commands {

namespace {

// One line of `help environment` per variable, with what it does on each system; null where that
// system's build does not read it.
struct Variable {
  const char* name;
  const char* posix;
  const char* windows;
};

constexpr Variable kVariables[] = {
    {"QUORVIK_TOKEN", "API token for every request, instead of the stored credential",
     "API token for every request, instead of the stored credential"},
    {"QUORVIK_REPO",
     "OWNER/REPO a command works on when the flags do not say (before the git remote)",
     "OWNER/REPO a command works on when the flags do not say (before the git remote)"},
    {"QUORVIK_PROFILE", "profile to work in when --profile is not given (see: profile list)",
     "profile to work in when --profile is not given (see: profile list)"},
    {"QUORVIK_CONFIG_DIR", "directory of config.yaml (default: ~/.config/quorvik-cli)",
     "directory of config.yaml (default: %USERPROFILE%\\.config\\quorvik-cli)"},
    {"HOME", "home directory: default configuration directory, credentials file", nullptr},
    {"USERPROFILE", nullptr, "home directory: default configuration directory, credentials file"},
    {"SSL_CERT_FILE", "file of trusted CA certificates for HTTPS, instead of the system's",
     "file of trusted CA certificates for HTTPS, instead of the system's"},
    {"SSL_CERT_DIR", "directory of trusted CA certificates, beside the system's",
     "no effect on Windows (SSL_CERT_FILE names the certificates to trust)"},
    {"HTTPS_PROXY", "proxy for HTTPS requests (never used for loopback addresses)",
     "proxy for HTTPS requests (never used for loopback addresses)"},
    {"https_proxy", "the same, when HTTPS_PROXY is not set",
     "the same, when HTTPS_PROXY is not set"},
    {"HTTP_PROXY", "proxy for plain HTTP requests (never used for loopback addresses)",
     "proxy for plain HTTP requests (never used for loopback addresses)"},
    {"http_proxy", "the same, when HTTP_PROXY is not set", "the same, when HTTP_PROXY is not set"},
    {"NO_PROXY", "hosts reached without a proxy (comma-separated)",
     "hosts reached without a proxy (comma-separated)"},
    {"no_proxy", "the same, when NO_PROXY is not set", "the same, when NO_PROXY is not set"},
    {"DBUS_SESSION_BUS_ADDRESS", "session bus of the system keyring, which keeps the credential",
     nullptr},
    {"XDG_RUNTIME_DIR", "where the session bus is, if DBUS_SESSION_BUS_ADDRESS is unset or empty",
     nullptr},
    {"PATH", "where git is found (owner and repository detection, repo +clone)",
     "where git is found (owner and repository detection, repo +clone)"},
    {"COLUMNS", "width a table is fitted to on a terminal (default: the terminal's)",
     "width a table is fitted to on a terminal (default: the terminal's)"},
    {"NO_COLOR", "not empty: no colour in the table form, whatever CLICOLOR_FORCE says",
     "not empty: no colour in the table form, whatever CLICOLOR_FORCE says"},
    {"CLICOLOR_FORCE", "not empty or 0: table form coloured in a pipe too (layout unchanged)",
     "not empty or 0: table form coloured in a pipe too (layout unchanged)"},
    {"PORT", "showcase: port of the dashboard (default: 9090)",
     "showcase: port of the dashboard (default: 9090)"},
};

const char kJQHelp[] =
    R"TXT(--jq EXPR runs a jq program on the envelope's JSON form and prints each result on its own
line as soon as it is produced: a string as its raw text, any other value as compact JSON
with the keys in the envelope's order. It works with the JSON form only (not with --format
yaml or table). An expression that does not compile fails before any request is sent; an
error while it runs fails the command, after the results that came before it. Integers
beyond 2^53 keep all their digits as long as the program passes them on unchanged; numbers
it computes are double-precision values. The program sees no environment ($ENV and env are
empty objects) and cannot load modules.

Examples:
  quorvik-cli issue +list --jq '.data.issues[] | "\(.id)\t\(.subject)"'
  quorvik-cli issue +list --state all --jq '.meta.total_count'
  quorvik-cli api GET /v1/OWNER/REPO/issues --paginate --jq '.data.issues | length'
  quorvik-cli issue +batch-close --from ids.txt --jq '.data.results[] | select(.status == "failed")'
)TXT";

const char kExitCodes[] =
    R"TXT(quorvik-cli ends with one of these exit statuses:

  0    the command did what it was asked; help, a version or a completion script was shown
       (also for a group given no command, such as "quorvik-cli issue")
  1    the command failed: the reason is one line on standard error. A wrong command line
       (an unknown command or flag, a value missing or outside what the flag takes), a local
       failure (configuration, files, git), or a request the forge refused or never answered
  130  interrupted (Ctrl-C): the run ends at once, with nothing more printed; a shell shows
       the signal as 128 + 2 (on Windows the status is that of a console break, 0xC000013A)

What each family of commands returns:

  shortcuts (issue, pr, repo, ...)  0 with the forge's answer printed; 1 when a request
                                    failed, with the forge's "[code] message" on standard
                                    error and nothing on standard output
  batches (+batch-close, ...)       the summary is printed first, then 1 when any item failed
                                    ("2 of 5 issue(s) failed to close"); 0 when every item
                                    succeeded, and for --dry-run
  api                               0 also when the forge refused the request: its failure is
                                    printed as an envelope whose "ok" is false (test it with
                                    --jq .ok); 1 only for a wrong command line, body or query,
                                    or when no answer came
  auth, config, profile, alias      0, or 1 with the reason on standard error ("auth token":
                                    1 when there is no credential)
  mcp serve                         0 once its input ends; a failed tool call is a result
                                    marked isError, not an exit status
)TXT";

// `help formatting`: the forms as output::Forms() describes them, then --jq.
std::string formattingText() {
  std::string text =
      "Every command that talks to the forge prints one envelope with the members ok, data,\n"
      "error and meta. --format chooses how it is written:\n\n";
  for (const output::Form& form : output::Forms()) {
    std::string name(form.name);
    std::string help(form.help);
    for (size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 1)) {
      help.insert(at + 1, std::string(9, ' '));
    }
    text += "  " + name + std::string(7 - name.size(), ' ') + help + "\n";
  }
  return text + "\n" + kJQHelp;
}

}  // namespace

std::string EnvironmentText(platform::System system) {
  std::string text = "Environment variables that quorvik-cli and showcase read:\n\n";
  for (const Variable& v : kVariables) {
    const char* what = system == platform::System::Windows ? v.windows : v.posix;
    if (what == nullptr) continue;
    std::string name = v.name;
    text += "  " + name + std::string(name.size() < 26 ? 26 - name.size() : 1, ' ') + what + "\n";
  }
  return text;
}

std::vector<cli::HelpTopic> HelpTopics() {
  return {
      {"environment", "Environment variables that the programs read",
       [] { return EnvironmentText(platform::ThisSystem()); }},
      {"exit-codes", "Exit statuses, and what each family of commands returns",
       [] { return std::string(kExitCodes); }},
      {"formatting", "Output formats, and filtering output with --jq", formattingText},
  };
}

}  // namespace qv::commands
