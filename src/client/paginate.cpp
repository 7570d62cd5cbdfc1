/*
 * Joins the pages of a list into the envelope of the first one and decides when the list has
 * ended. The constructor finds which member holds the list and takes the limit and total from the
 * first page; each Add then appends a page's items, and Check sets done_ anew. Pages must be added
 * in order, since each is numbered by next_page_ and compared with the one before.
 */
#include "client/paginate.h"

#include <cmath>

#include "output/table.h"
#include "text/text.h"

namespace qv::client {

namespace {

// A positive whole number held by `v` (a number, or a text of digits), else 0.
int64_t countOf(const Value* v) {
  if (v == nullptr) return 0;
  if (v->IsNumber()) {
    double d = v->AsNumber();
    // NaN fails both comparisons and gives 0, and the upper bound keeps the cast within int64_t.
    return d > 0 && d < 9.0e18 ? static_cast<int64_t>(std::trunc(d)) : 0;
  }
  if (v->IsString()) {
    std::optional<long long> n = text::ParseInt64(v->AsString());
    return n && *n > 0 ? *n : 0;
  }
  return 0;
}

// The member of `data` that the table form would show, by name; "" when there is none.
std::string listKey(const Value& data) {
  const Value* list = data.IsObject() ? output::table::FindSliceInMap(data) : nullptr;
  if (list == nullptr) return "";
  for (const auto& [key, value] : data.Members()) {
    // Compares addresses, not contents, so an equal list under another key is not mistaken for it.
    if (&value == list) return std::string(key);
  }
  return "";
}

}  // namespace

Pagination::Pagination(Envelope first, const std::string& query_limit) : first_(std::move(first)) {
  const Value* data = first_.data ? &*first_.data : nullptr;
  if (data != nullptr) key_ = listKey(*data);
  if (key_.empty()) {
    done_ = true;
    return;
  }
  limit_ = countOf(data->Find("limit"));
  const Value* answer_limit = data->Find("limit");
  bool limit_given = answer_limit != nullptr && answer_limit->IsNumber() && limit_ > 0;
  if (limit_ == 0) limit_ = text::ParseInt64(query_limit).value_or(0);
  if (const Value* total = data->Find("total_count"); total != nullptr && total->IsNumber()) {
    double d = std::trunc(total->AsNumber());
    total_ = d >= 9.0e18 ? INT64_MAX : d <= -9.0e18 ? INT64_MIN : static_cast<int64_t>(d);
  }
  // Rounds up without overflow: a total of 45 at 20 a page gives 44 / 20 + 1 = 3. A limit known
  // only from the query announces nothing.
  if (limit_given && total_ > 0) announced_pages_ = (total_ - 1) / limit_ + 1;
  const Value* list = data->Find(key_);
  previous_ = output::ToCompactJSON(*list);
  Check(list->Items().size(), nullptr);
}

void Pagination::Check(size_t page_items, const Value* page_limit) {
  collected_ += page_items;
  int64_t limit = countOf(page_limit);
  // The page's own limit goes first; the one from the first page or the query is the fallback.
  if (limit == 0) limit = limit_;
  bool short_page = limit > 0 && page_items < static_cast<size_t>(limit);
  // A negative total never ends the paging here; an empty or short page still does.
  bool reached_total = total_ >= 0 && collected_ >= static_cast<size_t>(total_);
  done_ = page_items == 0 || short_page || reached_total;
}

Status Pagination::Add(const Envelope& page) {
  const Value* data = page.data ? &*page.data : nullptr;
  const Value* list = data != nullptr ? data->Find(key_) : nullptr;
  int64_t number = next_page_++;
  if (list == nullptr || !list->IsList() || list->Items().empty()) {
    done_ = true;
    return {};
  }
  std::string text = output::ToCompactJSON(*list);
  // Without this, a forge that sends the same full page each time would fill the result with
  // duplicates.
  if (text == previous_) {
    return Fail("--paginate: page " + std::to_string(number) + " repeats page " +
                std::to_string(number - 1) + "; the forge seems to ignore the page parameter");
  }
  previous_ = std::move(text);
  List& items = first_.data->Find(key_)->MutableItems();
  for (const Value& item : list->Items()) items.push_back(item);
  Check(list->Items().size(), data->Find("limit"));
  return {};
}

}  // namespace qv::client
