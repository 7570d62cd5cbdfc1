// The pages of one list answer for `api --paginate`, joined into one envelope. The first page
// decides which member holds the list (the one the table form would show), the page size and
// the total; each later page is added in order and checked against the stop rules. Pages are
// handed over one at a time, so a caller may fetch several later pages at once and add them in
// page order, dropping those that come after the stop.
#pragma once

#include <cstdint>
#include <string>

#include "output/envelope.h"
#include "status/status.h"

namespace qv::client {

class Pagination {
 public:
  // `first` is the answer for page 1; `query_limit` the limit the request asked for ("" when
  // none), used when the answer does not say its own.
  Pagination(Envelope first, const std::string& query_limit);

  // True once no further page is needed: a page held fewer items than its limit, or none, or
  // the items reached the answer's total_count, or the first answer held no list.
  bool Done() const { return done_; }
  // The page to request next.
  int64_t NextPage() const { return next_page_; }
  // The number of pages the first answer announces, when it gives both its `total_count` and
  // its `limit` as numbers: what a caller may fetch ahead. 0 otherwise.
  int64_t AnnouncedPages() const { return announced_pages_; }

  // Adds the answer for page NextPage(). A page whose list is the same as the page before
  // fails: the forge ignores the page parameter, and the run would never end.
  Status Add(const Envelope& page);

  // The first page's envelope, its list holding the items of every page in order; `meta` and
  // the other members are those of the first page.
  const Envelope& Result() const { return first_; }

 private:
  void Check(size_t page_items, const Value* page_limit);

  Envelope first_;
  std::string key_;  // the list member
  int64_t limit_ = 0;
  int64_t total_ = -1;  // total_count, when the answer gives one as a number
  size_t collected_ = 0;
  std::string previous_;  // the previous page's list, as compact JSON
  int64_t next_page_ = 2;
  int64_t announced_pages_ = 0;
  bool done_ = false;
};

}  // namespace qv::client
