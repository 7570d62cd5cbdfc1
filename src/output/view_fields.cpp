/*
 * Chooses, for an item decoded from a forge answer, which members a view leads with and what text
 * a member shows as. A fixed table lists candidate member names for each lead in order of
 * preference, and FindLead walks it until a present member passes the test for that lead. That
 * test relies on ShownAs for people and times, so a member without a text never becomes such a
 * lead. LeadsOf and IsItem build on FindLead, while BodyOf looks up its two names directly.
 */
#include "output/view_fields.h"

#include "output/table.h"

namespace qv::output::view {

namespace {

struct Candidate {
  std::string_view key;
  std::string_view label;
};

struct LeadSpec {
  Lead lead;
  std::vector<Candidate> candidates;
};

// Order within each candidate list is preference, so moving an entry changes which member wins.
// The views point at string literals, so a LeadField copied from here stays valid after the item
// is gone.
const std::vector<LeadSpec>& leadSpecs() {
  static const std::vector<LeadSpec> specs = {
      {Lead::Number,
       {{"project_issues_index", "#"}, {"number", "#"}, {"id", "id"}, {"sha", "sha"}}},
      {Lead::Title,
       {{"title", "title"},
        {"subject", "title"},
        {"full_name", "full_name"},
        {"name", "name"},
        {"tag_name", "tag_name"},
        {"login", "login"},
        {"filename", "filename"},
        {"repository", "repository"},
        {"message", "message"}}},
      {Lead::State, {{"state", "state"}, {"status_name", "state"}, {"status", "status"}}},
      {Lead::Author, {{"author", "author"}, {"user", "author"}, {"owner", "owner"}}},
      {Lead::Assignee,
       {{"assigned_to", "assignee"}, {"assignee", "assignee"}, {"assignees", "assignees"}}},
      {Lead::Updated, {{"updated_at", "updated"}}},
  };
  return specs;
}

bool isScalar(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Bool:
    case Value::Kind::Number:
    case Value::Kind::String:
      return true;
    default:
      return false;
  }
}

// Whether `v` may stand for `lead`.
bool fits(Lead lead, const Value& v) {
  switch (lead) {
    case Lead::Number:
    case Lead::Title:
      return isScalar(v);
    case Lead::State:
      return v.IsString();
    default:
      // Null is ruled out first because ShownAs gives null a text through its default case.
      return !v.IsNull() && ShownAs(v).has_value();
  }
}

// An embedded JSON text that holds an object or a list.
bool holdsStructure(const Value& v) {
  std::string_view text = v.AsString();
  size_t first = text.find_first_not_of(" \t\r\n");
  // RawJson holds only valid JSON, so the first character after the blanks settles its type.
  return first != std::string_view::npos && (text[first] == '{' || text[first] == '[');
}

}  // namespace

std::optional<LeadField> FindLead(const Value& item, Lead lead) {
  for (const LeadSpec& spec : leadSpecs()) {
    if (spec.lead != lead) continue;
    for (const Candidate& c : spec.candidates) {
      const Value* v = table::MemberOf(item, c.key);
      // A present member that doesn't fit is passed over: with `number` null and `id` 7, the
      // Number lead is `id`.
      if (v != nullptr && fits(lead, *v)) return LeadField{lead, c.key, c.label};
    }
  }
  return std::nullopt;
}

std::vector<LeadField> LeadsOf(const Value& item) {
  std::vector<LeadField> leads;
  for (Lead lead : kLeads) {
    if (auto field = FindLead(item, lead)) leads.push_back(*field);
  }
  return leads;
}

std::optional<std::string> ShownAs(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Object:
    case Value::Kind::Record:
      for (std::string_view key : {"login", "name"}) {
        const Value* named = table::MemberOf(v, key);
        if (named != nullptr && named->IsString()) return table::FormatValue(named);
      }
      return std::nullopt;
    case Value::Kind::List:
    case Value::Kind::TypedList: {
      std::string text;
      for (const Value& item : v.Items()) {
        // A list inside a list has no text: the walk stays two levels deep.
        if (item.IsList() || item.IsTypedList()) return std::nullopt;
        std::optional<std::string> shown = ShownAs(item);
        // One item without a text voids the whole list, rather than showing it with a gap.
        if (!shown) return std::nullopt;
        if (!text.empty()) text += ", ";
        text += *shown;
      }
      // An empty list gives an empty text, not nullopt, so an empty `assignees` still counts as a
      // lead.
      return text;
    }
    case Value::Kind::RawJson:
      if (holdsStructure(v)) return std::nullopt;
      return table::FormatValue(&v);
    default:
      return table::FormatValue(&v);
  }
}

bool IsItem(const Value& v) {
  if (!v.IsObject()) return false;
  if (FindLead(v, Lead::Number)) return true;
  std::optional<LeadField> title = FindLead(v, Lead::Title);
  // These two names stand last among the Title candidates, so getting one means no better title
  // exists: {"message": "Not Found"} is no item, but adding a `sha` makes it one through the
  // Number lead above.
  return title && title->key != "message" && title->key != "repository";
}

std::optional<table::Member> BodyOf(const Value& item) {
  for (std::string_view key : {"body", "description"}) {
    const Value* v = table::MemberOf(item, key);
    // A `body` that is null or otherwise not a string falls through to `description`.
    if (v != nullptr && v->IsString()) return table::Member{key, v};
  }
  return std::nullopt;
}

}  // namespace qv::output::view
