// What the terminal views read from an item: the fields they lead with, each the first present
// of a few member names (the forges' names for an issue's number, title, state, author,
// assignee and time of change differ between issues, pull requests, releases, repositories and
// the rest), and the text a member shows as.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/table.h"
#include "output/value.h"

namespace qv::output::view {

// The leading fields, in the order a view shows them.
enum class Lead { Number, Title, State, Author, Assignee, Updated };
inline constexpr Lead kLeads[] = {Lead::Number, Lead::Title,    Lead::State,
                                  Lead::Author, Lead::Assignee, Lead::Updated};

struct LeadField {
  Lead lead;
  std::string_view key;    // the member that holds it
  std::string_view label;  // what its column or line is called: "#", "title", "state", ...
};

// The member of `item` (a generic object or a record) that stands for `lead`: the first of its
// candidates that is present and shows as text (a state only as a string, a number only as a
// scalar); nullopt when none is.
//   Number:   project_issues_index "#", number "#", id, sha
//   Title:    title, subject (both "title"), full_name, name, tag_name, login, filename,
//             repository, message
//   State:    state, status_name (both "state"), status
//   Author:   author, user (both "author"), owner
//   Assignee: assigned_to, assignee (both "assignee"), assignees
//   Updated:  updated_at ("updated")
std::optional<LeadField> FindLead(const Value& item, Lead lead);
// Every lead `item` has, in the order of kLeads.
std::vector<LeadField> LeadsOf(const Value& item);

// The text `v` shows as in a view, its controls shown visibly: a scalar as its table cell, an
// object or record by its `login`, else its `name`, a list by its items' texts joined by ", ".
// nullopt for a value that has no such text (an object with neither member, a list holding
// one or a list, an embedded JSON object or list).
std::optional<std::string> ShownAs(const Value& v);

// Whether `v` is a generic object that stands for one item: it has a Number or a Title lead
// other than a `message` or `repository` (an answer around a list has neither, nor has a
// message alone).
bool IsItem(const Value& v);

// The member holding an item's own text: `body`, else `description`, when it is a string.
std::optional<table::Member> BodyOf(const Value& item);

}  // namespace qv::output::view
