// The command frame on a small tree built here: flag forms, parser errors, help layout,
// suggestions, completion candidates and the manual's pages.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/manual.h"

namespace qv::cli {
namespace {

// What the last action saw.
struct Seen {
  // CommandPath of the command whose action ran, such as "app group +list". It stays empty until
  // an action runs, and the error and help tests rely on that to show that none did.
  std::string command;
  // The positional words as the action got them: flags and their values are gone, words after "--"
  // are kept even if they look like flags, and a word taken by a primary flag is missing.
  std::vector<std::string> args;
};

// app
//   --owner (persistent), --debug (persistent bool)
//   echo              runs with any words
//   set <key> <value> exactly two words
//   group             no action
//     +list           also typed "list"; --state (default "open"), -l/--limit (default "20"),
//                     -a/--all, --verbose (default true)
//     +create         --title and --body required
//     +show           --id required, also given as the one positional word
//   search            no action
//     +issues         its own -o/--owner shadows the global one
//   api               --header string list
struct Fixture {
  // Owns the whole tree. The references that leaf() and find() hand out point into it, so they
  // must not outlive the fixture.
  std::unique_ptr<Command> root = std::make_unique<Command>("app", "App does things");
  // The global flags' values as the frame left them on the root.
  std::string owner() const { return root->GlobalFlag("owner")->value; }
  // Flag values are kept as text, bools included, so a bare --debug has to leave "true" here. The
  // pointer from GlobalFlag is used unchecked, which works because the constructor registers both
  // flags on the root.
  bool debug() const { return root->GlobalFlag("debug")->value == "true"; }
  Seen seen;

  // Commands and flags are added out of alphabetical order on purpose of the checks below: api
  // comes last here but first in kRootHelp, and +list is added before +create but listed after it.
  Fixture() {
    // Takes the place of the short text at the top of the root's help: kRootHelp opens with this
    // sentence and "App does things" does not appear in it.
    root->long_help = "app is a tool for testing the frame.";
    root->AddPersistentFlag({.name = "owner", .usage = "Owner to use"});
    root->AddPersistentFlag({.name = "debug",
                             .usage = "Enable debug output",
                             .default_value = "false",
                             .kind = Flag::Bool});
    leaf(*root, "echo", "Print the words");
    // The count comes from exact_args, not from the placeholders in the use text. "set a"
    // therefore fails with "accepts 2 arg(s), received 1", while api below names two words as well
    // but sets no count.
    leaf(*root, "set <key> <value>", "Set a value").exact_args = 2;

    // With no action of its own, a bare "group" prints its help and succeeds, and a word after it
    // that names no child is an unknown command rather than an argument.
    auto& group = root->AddCommand(std::make_unique<Command>("group", "Group of things"));
    auto& list = leaf(group, "+list", "List things");
    // An alias leads to the same Command, so an action reached through "group list" still reports
    // "app group +list".
    list.aliases = {"list"};
    list.AddFlag({.name = "state", .usage = "State filter", .default_value = "open"});
    // A plain string flag despite its numeric default: the frame does not check the value, so
    // "--limit group" stores "group".
    list.AddFlag({.name = "limit", .shorthand = "l", .usage = "Page size", .default_value = "20"});
    list.AddFlag({.name = "all",
                  .shorthand = "a",
                  .usage = "All pages",
                  .default_value = "false",
                  .kind = Flag::Bool});
    // A bool that starts out true lets the tests see --verbose=false turn one off, and shows how
    // help prints a true default, while the false default of --all is left out.
    list.AddFlag(
        {.name = "verbose", .usage = "Say more", .default_value = "true", .kind = Flag::Bool});
    auto& create = leaf(group, "+create", "Create a thing");
    // Title is registered before body, yet the error for both missing names "body" first, so the
    // message does not follow the order of registration.
    create.AddFlag({.name = "title", .usage = "Title", .required = true});
    create.AddFlag({.name = "body", .usage = "Body", .required = true});
    // The command's name is the first word of the use text: find() looks this one up as "+show",
    // and the rest serves as the usage line.
    auto& show = leaf(group, "+show [<ID>]", "Show a thing");
    show.AddFlag({.name = "id", .shorthand = "i", .usage = "Thing id", .required = true});
    // The word must be moved into the flag before required flags are checked; otherwise "+show 12"
    // would fail with "id" not set.
    show.primary = "id";

    auto& search = root->AddCommand(std::make_unique<Command>("search", "Search things"));
    leaf(search, "+issues", "Search issues")
        .AddFlag({.name = "owner", .shorthand = "o", .usage = "Owner filter"});

    auto& api = leaf(*root, "api <METHOD> <PATH>", "Make raw requests");
    // The text ends in its own line break, and kAPIHelp expects a single blank line after it, so
    // the layout must not add a second one.
    api.example = "  app api GET /users/me\n  app api GET /projects\n";
    api.AddFlag({.name = "header", .usage = "Extra headers", .kind = Flag::List});
  }

  // Adds a command whose action records itself in seen, and returns the command owned by the
  // parent so that the caller can go on to set flags, aliases or argument counts.
  Command& leaf(Command& parent, const std::string& use, const std::string& short_help) {
    auto& cmd = parent.AddCommand(std::make_unique<Command>(use, short_help));
    // The action holds a pointer to this fixture, so a Fixture must stay where it was built:
    // moving it would leave the actions writing to the old object.
    cmd.run = [this](Command& self, const std::vector<std::string>& args) -> Status {
      seen = {self.CommandPath(), args};
      return {};
    };
    return cmd;
  }

  // Walks down one name at a time; an empty path gives the root. Each name must exist, because the
  // result of one step is used directly as the parent of the next.
  Command& find(const std::vector<std::string>& path) {
    Command* cmd = root.get();
    for (const auto& name : path) cmd = cmd->FindChild(name);
    return *cmd;
  }
};

// The two streams are kept apart so that a test can require text on one and nothing on the other.
struct Outcome {
  bool failed = false;
  std::string out;
  std::string err;
};

// Runs the frame in-process on the words after the program name. Values stay on the tree
// afterwards, so callers can read flags from the same root once this returns.
Outcome run(Command& root, const std::vector<std::string>& args) {
  char* out_buf = nullptr;
  char* err_buf = nullptr;
  size_t out_len = 0;
  size_t err_len = 0;
  // The stream allocates the buffer and grows it as text is written. Buffer pointer and length can
  // be relied on after a flush or close, not while writing goes on.
  std::FILE* out = open_memstream(&out_buf, &out_len);
  std::FILE* err = open_memstream(&err_buf, &err_len);
  Status status = Execute(root, args, out, err);
  // Both streams are closed before the buffers are read, since closing is what brings the pointers
  // and lengths up to date.
  std::fclose(out);
  std::fclose(err);
  // Copies the text with its explicit length, so a zero byte in the output would not cut it short.
  // The copies are made before the buffers are freed below.
  Outcome outcome{!status.ok(), std::string(out_buf, out_len), std::string(err_buf, err_len)};
  std::free(out_buf);
  std::free(err_buf);
  return outcome;
}

// Brackets make word borders and empty words visible in a failure: {"group", ""} becomes
// "[group][]".
std::string describe(const std::vector<std::string>& args) {
  std::string text;
  for (const auto& a : args) text += "[" + a + "]";
  return text;
}

TEST(FrameParserErrors, ExactTextsOnOneErrorLine) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Some rows fix which error wins. With "--owner x nosuch --bogus" the unknown command is
  // reported, not the unknown flag. In "-az" the letter a is a valid bool and is passed over, so
  // the message names just "-z". After "--" the word "-c" counts as an argument, which makes three
  // for set.
  const Case cases[] = {
      {{"nosuch"}, "unknown command \"nosuch\" for \"app\""},
      {{"--owner", "x", "nosuch", "--bogus"}, "unknown command \"nosuch\" for \"app\""},
      {{"grup"}, "unknown command \"grup\" for \"app\"\n\nDid you mean this?\n\tgroup\n"},
      {{"x\"y\"z"}, "unknown command \"x\\\"y\\\"z\" for \"app\""},
      {{"--version"}, "unknown flag: --version"},
      {{"echo", "--nope=1"}, "unknown flag: --nope"},
      {{"group", "+list", "-z"}, "unknown shorthand flag: \"z\" in -z"},
      {{"group", "+list", "-az"}, "unknown shorthand flag: \"z\" in -z"},
      {{"group", "+list", "--state"}, "flag needs an argument: --state"},
      {{"group", "+list", "-l"}, "flag needs an argument: \"l\" in -l"},
      {{"--owner"}, "flag needs an argument: --owner"},
      {{"group", "+create"}, "required flag(s) \"body\", \"title\" not set"},
      {{"group", "+create", "--title", "t"}, "required flag(s) \"body\" not set"},
      {{"set", "a"}, "accepts 2 arg(s), received 1"},
      {{"set", "a", "b", "c"}, "accepts 2 arg(s), received 3"},
      {{"set", "--", "a", "b", "-c"}, "accepts 2 arg(s), received 3"},
      {{"--debug=maybe", "echo"}, "invalid argument \"maybe\" for \"--debug\" flag: not a boolean"},
      {{"echo", "---x"}, "bad flag syntax: ---x"},
      {{"echo", "--=x"}, "bad flag syntax: --=x"},
      {{"help", "nosuch"}, "unknown help topic \"nosuch\" for \"app\""},
      {{"help", "grup"},
       "unknown help topic \"grup\" for \"app\"\n\nDid you mean this?\n\tgroup\n"},
      {{"completion", "bash", "extra"}, "accepts 0 arg(s), received 1"},
      // A word that names no command is refused at every level, with the close names.
      {{"group", "nosuch"}, "unknown command \"nosuch\" for \"app group\""},
      {{"group", "lst", "--state", "x"},
       "unknown command \"lst\" for \"app group\"\n\nDid you mean this?\n\t+list\n"},
      {{"completion", "tcsh"},
       "unknown command \"tcsh\" for \"app completion\"\n\nDid you mean "
       "this?\n\tbash\n\tfish\n\tzsh\n"},
      {{"help", "group", "nosuch"}, "unknown command \"nosuch\" for \"app group\""},
      // The primary flag as a word: once, and not beside the flag.
      {{"group", "+show", "1", "2"}, "accepts at most 1 arg(s), received 2"},
      {{"group", "+show", "1", "--id", "2"}, "the argument \"1\" and --id cannot be used together"},
      {{"group", "+show", "-i", "2", "--", "1"},
       "the argument \"1\" and --id cannot be used together"},
  };
  for (const Case& c : cases) {
    // A new tree for each row, so that an empty seen.command below speaks for this run alone.
    Fixture f;
    Outcome o = run(*f.root, c.args);
    SCOPED_TRACE(describe(c.args));
    EXPECT_TRUE(o.failed);
    // The whole stream is compared, so extra usage text would fail too. Errors with suggestions
    // already end in a line break and get one more here.
    EXPECT_EQ(o.err, c.error + "\n");
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(f.seen.command, "") << "no action may run after a parser error";
  }
}

TEST(FrameParserErrors, ActionErrorIsPrintedOnceWithoutPrefix) {
  Fixture f;
  // Replaces the recording action with a failing one, which shows that an error from an action
  // takes the same way out as a parser error.
  f.find({"echo"}).run = [](Command&, const std::vector<std::string>&) -> Status {
    return Fail("fetch issue: [404] not found");
  };
  Outcome o = run(*f.root, {"echo"});
  EXPECT_TRUE(o.failed);
  EXPECT_EQ(o.err, "fetch issue: [404] not found\n");
  EXPECT_EQ(o.out, "");
}

TEST(FrameFlags, FormsPositionsAndShadowing) {
  struct Case {
    std::vector<std::string> args;
    std::string command;
    std::vector<std::string> positional;
    // Rows must give state and limit, since leaving them out would mean an empty value. The fields
    // after them may be left out and then stand for the fixture's defaults.
    std::string state, limit;
    bool all = false, verbose = true;
    std::string global_owner = "";
  };
  // A string flag takes the next word whatever it looks like: "--state -x" stores "-x", and in
  // "group --limit group +list" the second "group" is a value, not a command. A bool takes none,
  // so in "--all false" the word "false" stays positional. In "-al5" the letter a is set, then l
  // takes the rest, "5".
  const Case cases[] = {
      {{"group", "+list"}, "app group +list", {}, "open", "20"},
      {{"group", "+list", "--state", "closed"}, "app group +list", {}, "closed", "20"},
      {{"group", "+list", "--state=closed"}, "app group +list", {}, "closed", "20"},
      {{"group", "+list", "--state="}, "app group +list", {}, "", "20"},
      {{"group", "+list", "--state", "-x"}, "app group +list", {}, "-x", "20"},
      {{"--state", "closed", "group", "+list"}, "app group +list", {}, "closed", "20"},
      {{"group", "--limit", "group", "+list"}, "app group +list", {}, "open", "group"},
      {{"group", "+list", "-l", "5"}, "app group +list", {}, "open", "5"},
      {{"group", "list", "-l", "5"}, "app group +list", {}, "open", "5"},
      {{"group", "+list", "-l5"}, "app group +list", {}, "open", "5"},
      {{"group", "+list", "-l=5"}, "app group +list", {}, "open", "5"},
      {{"group", "+list", "-l="}, "app group +list", {}, "open", ""},
      {{"group", "+list", "-", "-l", "-"}, "app group +list", {"-"}, "open", "-"},
      {{"group", "+list", "-al5"}, "app group +list", {}, "open", "5", true},
      {{"group", "+list", "-a", "--all=false"}, "app group +list", {}, "open", "20", false},
      {{"group", "+list", "--verbose=false"}, "app group +list", {}, "open", "20", false, false},
      {{"group", "+list", "--all", "false"}, "app group +list", {"false"}, "open", "20", true},
      {{"group", "+list", "x", "--owner", "o", "y"},
       "app group +list",
       {"x", "y"},
       "open",
       "20",
       false,
       true,
       "o"},
      {{"--owner=o", "group", "+list", "--", "--state", "s", "-"},
       "app group +list",
       {"--state", "s", "-"},
       "open",
       "20",
       false,
       true,
       "o"},
  };
  for (const Case& c : cases) {
    Fixture f;
    Outcome o = run(*f.root, c.args);
    SCOPED_TRACE(describe(c.args));
    // Stops the test on a failed run, because the flag values read below mean something only after
    // a successful parse.
    ASSERT_FALSE(o.failed) << o.err;
    EXPECT_EQ(f.seen.command, c.command);
    EXPECT_EQ(f.seen.args, c.positional);
    Command& list = f.find({"group", "+list"});
    EXPECT_EQ(list.GetString("state"), c.state);
    EXPECT_EQ(list.GetString("limit"), c.limit);
    EXPECT_EQ(list.GetBool("all"), c.all);
    EXPECT_EQ(list.GetBool("verbose"), c.verbose);
    EXPECT_EQ(f.owner(), c.global_owner);
    // This shortcut works because no row types the default itself. "--state=" counts as changed:
    // its value is empty, which differs from "open".
    EXPECT_EQ(list.Changed("state"), c.state != "open");
  }
}

// The one positional word of a command with a primary flag is that flag's value, as if typed.
TEST(FrameFlags, PrimaryFlagTakenFromTheOneWord) {
  // Four spellings that must end in the same state: plain word, long flag, joined short form and a
  // word after "--".
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"group", "+show", "12"},
                                             {"group", "+show", "--id", "12"},
                                             {"group", "+show", "-i12"},
                                             {"group", "+show", "--", "12"}}) {
    Fixture f;
    SCOPED_TRACE(describe(args));
    Outcome o = run(*f.root, args);
    ASSERT_FALSE(o.failed) << o.err;
    EXPECT_EQ(f.seen.command, "app group +show");
    // The word has been consumed by the flag, so the action must not see it a second time as an
    // argument.
    EXPECT_TRUE(f.seen.args.empty());
    Command& show = f.find({"group", "+show"});
    EXPECT_EQ(show.GetString("id"), "12");
    EXPECT_TRUE(show.Changed("id"));
  }
  Fixture f;
  // With neither word nor flag, the ordinary required-flag error applies; the primary flag gets no
  // message of its own.
  EXPECT_EQ(run(*f.root, {"group", "+show"}).err, "required flag(s) \"id\" not set\n");
}

TEST(FrameFlags, GlobalsBeforeOrAfterCommandWords) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--debug", "--owner", "team", "echo", "w"},
           {"echo", "w", "--owner", "team", "--debug"},
           {"echo", "--debug", "w", "--owner=team"},
       }) {
    Fixture f;
    Outcome o = run(*f.root, args);
    SCOPED_TRACE(describe(args));
    ASSERT_FALSE(o.failed) << o.err;
    EXPECT_EQ(f.seen.command, "app echo");
    // In the row "--debug w" the bool must leave "w" alone; if it took the next word as its value,
    // this list would be empty.
    EXPECT_EQ(f.seen.args, std::vector<std::string>{"w"});
    EXPECT_EQ(f.owner(), "team");
    EXPECT_TRUE(f.debug());
  }
}

TEST(FrameFlags, LocalFlagShadowsGlobalOfSameName) {
  // In the last row --owner comes before the command words, where it looks like the global flag.
  // It still has to land on the flag of +issues, so the owner of a name depends on the command
  // finally chosen.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"search", "+issues", "-o", "team"},
           {"search", "+issues", "--owner", "team"},
           {"--owner", "team", "search", "+issues"},
       }) {
    Fixture f;
    Outcome o = run(*f.root, args);
    SCOPED_TRACE(describe(args));
    ASSERT_FALSE(o.failed) << o.err;
    EXPECT_EQ(f.find({"search", "+issues"}).GetString("owner"), "team");
    EXPECT_EQ(f.owner(), "") << "the shadowed global flag keeps its default";
  }
}

TEST(FrameFlags, StringListRepeatsAndSplitsAtCommas) {
  Fixture f;
  // One value with a comma gives two entries and the second use of the flag appends to them, so
  // the list ends with three entries in typed order.
  Outcome o = run(*f.root, {"api", "GET", "/x", "--header", "a:1,b:2", "--header=c:3"});
  ASSERT_FALSE(o.failed) << o.err;
  EXPECT_EQ(f.find({"api"}).GetStringList("header"),
            (std::vector<std::string>{"a:1", "b:2", "c:3"}));
}

TEST(FrameFlags, ValuesStartFromDefaultsOnEveryRun) {
  Fixture f;
  ASSERT_FALSE(run(*f.root, {"group", "+list", "--state", "closed", "-a"}).failed);
  // Runs on the same tree on purpose: the value, the bool and the changed mark left by the first
  // run must all be reset before this one is parsed.
  ASSERT_FALSE(run(*f.root, {"group", "+list"}).failed);
  Command& list = f.find({"group", "+list"});
  EXPECT_EQ(list.GetString("state"), "open");
  EXPECT_FALSE(list.GetBool("all"));
  EXPECT_FALSE(list.Changed("state"));
}

// The completion and help commands and the -h flag come from the frame, not from the fixture, and
// are sorted in with the rest. Flags without a letter are indented by the width of "-h, " so the
// long names line up.
const char kRootHelp[] =
    "app is a tool for testing the frame.\n"
    "\n"
    "Usage:\n"
    "  app [command]\n"
    "\n"
    "Available Commands:\n"
    "  api         Make raw requests\n"
    "  completion  Generate the autocompletion script for the specified shell\n"
    "  echo        Print the words\n"
    "  group       Group of things\n"
    "  help        Help about any command\n"
    "  search      Search things\n"
    "  set         Set a value\n"
    "\n"
    "Flags:\n"
    "      --debug          Enable debug output\n"
    "  -h, --help           help for app\n"
    "      --owner string   Owner to use\n"
    "\n"
    "Use \"app [command] --help\" for more information about a command.\n";

// Shows how defaults are printed: strings in quotes, a true bool bare, a false bool or an empty
// string not at all. The root's persistent flags move to a section of their own below the local
// ones.
const char kListHelp[] =
    "List things\n"
    "\n"
    "Usage:\n"
    "  app group +list [flags]\n"
    "\n"
    "Aliases:\n"
    "  +list, list\n"
    "\n"
    "Flags:\n"
    "  -a, --all            All pages\n"
    "  -h, --help           help for +list\n"
    "  -l, --limit string   Page size (default \"20\")\n"
    "      --state string   State filter (default \"open\")\n"
    "      --verbose        Say more (default true)\n"
    "\n"
    "Global Flags:\n"
    "      --debug          Enable debug output\n"
    "      --owner string   Owner to use\n";

// Each flag section is aligned on its own: "--header strings" is one character longer than
// "--owner string", so the descriptions here start one column further right than those under
// Global Flags.
const char kAPIHelp[] =
    "Make raw requests\n"
    "\n"
    "Usage:\n"
    "  app api <METHOD> <PATH> [flags]\n"
    "\n"
    "Examples:\n"
    "  app api GET /users/me\n"
    "  app api GET /projects\n"
    "\n"
    "Flags:\n"
    "      --header strings   Extra headers\n"
    "  -h, --help             help for api\n"
    "\n"
    "Global Flags:\n"
    "      --debug          Enable debug output\n"
    "      --owner string   Owner to use\n";

// The descriptions start in the same column as in the root help although the longest name here has
// 7 characters instead of 10, so the column is not simply fitted to the longest name.
const char kGroupHelp[] =
    "Group of things\n"
    "\n"
    "Usage:\n"
    "  app group [command]\n"
    "\n"
    "Available Commands:\n"
    "  +create     Create a thing\n"
    "  +list       List things\n"
    "  +show       Show a thing\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for group\n"
    "\n"
    "Global Flags:\n"
    "      --debug          Enable debug output\n"
    "      --owner string   Owner to use\n"
    "\n"
    "Use \"app group [command] --help\" for more information about a command.\n";

TEST(FrameHelpLayout, EveryWayToAskShowsTheSameTextOnStandardOutput) {
  struct Case {
    std::vector<std::string> args;
    const char* help;
  };
  // Help that was asked for, and help shown because a command has no action, both succeed and
  // write to standard output. A flag with a value may stand before or after the request without
  // changing the text.
  const Case cases[] = {
      {{}, kRootHelp},
      {{"--help"}, kRootHelp},
      {{"-h"}, kRootHelp},
      {{"help"}, kRootHelp},
      {{"--owner", "x", "--help"}, kRootHelp},
      {{"group", "+list", "--help"}, kListHelp},
      {{"group", "+list", "-h", "--state", "x"}, kListHelp},
      {{"help", "group", "+list"}, kListHelp},
      {{"--help", "group", "+list"}, kListHelp},
      {{"-h", "group"}, kGroupHelp},  // -h takes no value, also before it is a flag
      {{"api", "-h"}, kAPIHelp},
      {{"group"}, kGroupHelp},
      {{"help", "group"}, kGroupHelp},
  };
  for (const Case& c : cases) {
    Fixture f;
    Outcome o = run(*f.root, c.args);
    SCOPED_TRACE(describe(c.args));
    EXPECT_FALSE(o.failed) << o.err;
    EXPECT_EQ(o.out, c.help);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(f.seen.command, "") << "help never runs the action";
  }
}

TEST(FrameHelpLayout, LetterHTakenByLocalFlagLeavesHelpLongOnly) {
  Fixture f;
  Command& list = f.find({"group", "+list"});
  // Added after the tree is built but before the run, so the frame has to settle who owns the
  // letter h when it executes, not when the command is created.
  list.AddFlag({.name = "head", .shorthand = "h", .usage = "Head"});
  // Here -h is a string flag that takes "x". Were it still help, the run would succeed as well,
  // which is why the value is checked next.
  ASSERT_FALSE(run(*f.root, {"group", "+list", "-h", "x"}).failed);
  EXPECT_EQ(list.GetString("head"), "x");
  Outcome o = run(*f.root, {"group", "+list", "--help"});
  // The leading line break and six spaces pin the whole start of the line, so a leftover "-h, "
  // before --help would not match.
  EXPECT_NE(o.out.find("\n      --help           help for +list\n"), std::string::npos) << o.out;
}

TEST(FrameSuggestions, CloseNamesByDistanceOrPrefix) {
  struct Case {
    std::string typed;
    std::string block;  // the part after the first line
  };
  // "sea" shows both rules at once: search matches as a prefix, set by a distance of 1. "GROUP"
  // must be compared without regard to case, since letter by letter it is 5 away from "group".
  const Case cases[] = {
      {"grop", "\n\nDid you mean this?\n\tgroup\n"},
      {"gruop", "\n\nDid you mean this?\n\tgroup\n"},  // distance 2: still close
      {"gxxxp", ""},                                   // distance 3: not
      {"GROUP", "\n\nDid you mean this?\n\tgroup\n"},
      {"sea", "\n\nDid you mean this?\n\tsearch\n\tset\n"},
      {"st", "\n\nDid you mean this?\n\tset\n"},
      {"ech", "\n\nDid you mean this?\n\techo\n"},
      {"zzzzzz", ""},
      {"hepl", ""},  // help is never offered: the word is not a command of the tree's own
  };
  for (const Case& c : cases) {
    Fixture f;
    Outcome o = run(*f.root, {c.typed});
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(o.err, "unknown command \"" + c.typed + "\" for \"app\"" + c.block + "\n");
  }
}

TEST(FrameCompletionCandidates, CandidatesForCommandWordsAndFlags) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // The last word is the one being typed, the words before it are settled. So a final "--" is the
  // start of a flag name and lists the flags, while in "echo -- -" it already ends the flags and
  // nothing is offered for "-".
  const Case cases[] = {
      {{"__complete", "gr"}, "group\tGroup of things\n"},
      {{"__complete", "s"}, "search\tSearch things\nset\tSet a value\n"},
      // A command once, by its name; by its alias when only that fits what is typed.
      {{"__complete", "group", ""},
       "+create\tCreate a thing\n+list\tList things\n+show\tShow a thing\n"},
      {{"__complete", "group", "l"}, "list\tList things\n"},
      {{"__complete", "group", "list", "--st"}, "--state\tState filter\n"},
      {{"__complete", "--owner", "x", "group", "+l"}, "+list\tList things\n"},
      {{"__complete", "group", "+list", "--st"}, "--state\tState filter\n"},
      {{"__complete", "echo", "--"},
       "--debug\tEnable debug output\n--help\thelp for echo\n--owner\tOwner to use\n"},
      {{"__complete", "group", "+list", "-l"}, "-l\tPage size\n"},
      // A value written into the one-letter form leaves nothing waiting for a value.
      {{"__complete", "group", "+list", "-l20", "--st"}, "--state\tState filter\n"},
      {{"__complete", "group", "+list", "-al20", "--st"}, "--state\tState filter\n"},
      // A flag waiting for its value: left to the shell's file completion.
      {{"__complete", "group", "+list", "--state", ""}, ""},
      {{"__complete", "group", "+list", "-al", ""}, ""},
      {{"__complete", "echo", "--", "-"}, ""},
      // A shell that cannot pass an empty word passes "" instead.
      {{"__complete", "group", "\"\""},
       "+create\tCreate a thing\n+list\tList things\n+show\tShow a thing\n"},
  };
  for (const Case& c : cases) {
    Fixture f;
    Outcome o = run(*f.root, c.args);
    SCOPED_TRACE(describe(c.args));
    EXPECT_FALSE(o.failed) << o.err;
    EXPECT_EQ(o.out, c.out);
  }
}

// Notes are for the manual: the root's under its usage, before the list of commands; a
// command's at the end of its section, after the examples.
TEST(FrameManual, NotesOfTheRootAndOfACommand) {
  Fixture f;
  f.root->notes = "Root notes.";
  f.find({"api"}).notes = "Api notes.";
  std::map<std::string, std::string> pages;
  // Pages are keyed by file name, so the checks do not depend on the order in which they are
  // generated. The loop variable is not const, which lets the text be moved out.
  for (ManualPage& page : GenerateManual(*f.root)) pages[page.file] = std::move(page.text);
  // Looking up a page that was not generated inserts an empty string, so a missing page shows up
  // as a failed search here.
  EXPECT_NE(pages["app.md"].find("```\napp [command]\n```\n\nRoot notes.\n\n## Commands\n"),
            std::string::npos)
      << pages["app.md"];
  const std::string& api = pages["app_api.md"];
  size_t notes = api.find("\n\nApi notes.\n\n");
  // Must stop the test: npos is the largest size_t, so missing notes would otherwise pass the
  // comparison below. Missing examples fail there by themselves, since no position is greater than
  // npos.
  ASSERT_NE(notes, std::string::npos) << api;
  EXPECT_GT(notes, api.find("Examples:")) << api;
}

}  // namespace
}  // namespace qv::cli
