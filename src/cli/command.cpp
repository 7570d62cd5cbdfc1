#include "cli/command.h"

#include <algorithm>
#include <utility>

#include "cli/frame_internal.h"

namespace qv::cli {

namespace {

std::unique_ptr<Command::FlagState> newFlagState(Flag spec) {
  auto state = std::make_unique<Command::FlagState>();
  state->spec = std::move(spec);
  state->value = state->spec.default_value;
  if (state->spec.kind == Flag::List) {
    state->values = internal::SplitList(state->spec.default_value);
  }
  return state;
}

}  // namespace

Command::Command(std::string use_words, std::string short_text)
    : use(std::move(use_words)), short_help(std::move(short_text)) {}

// Defined here because the unique_ptr members need the complete FlagState to delete it, and the
// class body only declares that type.
Command::~Command() = default;

std::string Command::Name() const {
  size_t end = use.find(' ');
  return end == std::string::npos ? use : use.substr(0, end);
}

std::FILE* Command::Out() const {
  const Command* top = this;
  while (top->parent_ != nullptr) top = top->parent_;
  return top->out_;
}

std::string Command::CommandPath() const {
  if (parent_ == nullptr) return Name();
  return parent_->CommandPath() + " " + Name();
}

Command& Command::AddCommand(std::unique_ptr<Command> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  // The reference survives later additions: a growing vector moves the pointers, not the commands.
  return *children_.back();
}

bool Command::Answers(std::string_view word) const {
  return Name() == word || std::find(aliases.begin(), aliases.end(), word) != aliases.end();
}

void Command::BuildChildrenWith(std::function<void(Command&)> build) {
  build_children_ = std::move(build);
}

void Command::ensureChildren() const {
  if (!build_children_) return;
  // Taken out first: what it adds goes through AddCommand, which asks for nothing here.
  std::function<void(Command&)> build = std::move(build_children_);
  build_children_ = nullptr;
  build(const_cast<Command&>(*this));
}

const std::vector<std::unique_ptr<Command>>& Command::Commands() const {
  ensureChildren();
  return children_;
}

Command* Command::FindChild(std::string_view name) const {
  ensureChildren();
  for (const auto& child : children_) {
    if (child->Name() == name) return child.get();
  }
  for (const auto& child : children_) {
    if (child->Answers(name)) return child.get();
  }
  return nullptr;
}

void Command::AddFlag(Flag spec) { local_.push_back(newFlagState(std::move(spec))); }

void Command::AddPersistentFlag(Flag spec) { persistent_.push_back(newFlagState(std::move(spec))); }

const Command::FlagState* Command::LookupFlag(std::string_view name) const {
  for (const auto& flag : local_) {
    if (flag->spec.name == name) return flag.get();
  }
  // Starts at this command itself, so the nearest persistent flag wins. Local flags of ancestors
  // are not considered.
  for (const Command* cmd = this; cmd != nullptr; cmd = cmd->parent_) {
    for (const auto& flag : cmd->persistent_) {
      if (flag->spec.name == name) return flag.get();
    }
  }
  return nullptr;
}

const Command::FlagState* Command::GlobalFlag(std::string_view name) const {
  const Command* top = this;
  while (top->parent_ != nullptr) top = top->parent_;
  for (const auto& flag : top->persistent_) {
    if (flag->spec.name == name) return flag.get();
  }
  return nullptr;
}

std::string Command::GetString(std::string_view name) const {
  const FlagState* flag = LookupFlag(name);
  return flag == nullptr ? std::string() : flag->value;
}

bool Command::GetBool(std::string_view name) const {
  const FlagState* flag = LookupFlag(name);
  return flag != nullptr && text::ParseBool(flag->value).value_or(false);
}

std::vector<std::string> Command::GetStringList(std::string_view name) const {
  const FlagState* flag = LookupFlag(name);
  return flag == nullptr ? std::vector<std::string>() : flag->values;
}

bool Command::Changed(std::string_view name) const {
  const FlagState* flag = LookupFlag(name);
  return flag != nullptr && flag->changed;
}

}  // namespace qv::cli
