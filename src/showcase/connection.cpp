/*
 * Limits how many connections are served at once and how long and how much each may read. The
 * accepting thread reserves a place, then the connection's thread adds its socket, marks it as
 * serving once the request is in, and removes it before closing. The table's mutex guards the
 * count of places and the entries, which differ while a reserved connection is not yet added. A
 * thread-local pointer lets handlers find the connection they run for.
 */
#include "showcase/connection.h"

#include <algorithm>
#include <cstring>

#include "showcase/platform/system.h"

namespace showcase {

namespace {

// Time for an ended connection's thread to notice and leave; normally well under a millisecond.
constexpr std::chrono::seconds kMakeRoomWait{2};

thread_local const ServedConnection* t_current = nullptr;

// Rounds down, and a deadline already past gives 0 rather than a negative wait.
int toMilliseconds(std::chrono::steady_clock::duration d) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms <= 0 ? 0 : static_cast<int>(ms);
}

}  // namespace

bool ConnectionTable::Reserve() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (taken_ >= capacity_) {
    // Entries are in order of arrival, so the first match has waited longest. One already ended is
    // skipped, as its place is on the way to being freed.
    auto oldestWaiting = std::find_if(entries_.begin(), entries_.end(),
                                      [](const Entry& e) { return e.waiting && !e.ended; });
    if (oldestWaiting == entries_.end()) return false;
    oldestWaiting->ended = true;
    // Still open: Remove, which comes before the close, needs this lock.
    platform::ShutdownSocket(oldestWaiting->socket);
    // The wait releases the mutex, which lets the ended connection's thread get into Remove.
    freed_.wait_for(lock, kMakeRoomWait, [this] { return taken_ < capacity_; });
    if (taken_ >= capacity_) return false;
  }
  taken_++;
  return true;
}

void ConnectionTable::CancelReservation() {
  std::lock_guard<std::mutex> lock(mutex_);
  taken_--;
  freed_.notify_all();
}

void ConnectionTable::Add(std::uintptr_t socket) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back({socket, true, false});
}

void ConnectionTable::MarkServing(std::uintptr_t socket) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Entry& e : entries_) {
    if (e.socket == socket) e.waiting = false;
  }
}

void ConnectionTable::Remove(std::uintptr_t socket) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [socket](const Entry& e) { return e.socket == socket; });
  if (it != entries_.end()) entries_.erase(it);
  // Gives back the place taken by Reserve, so call this once for each added connection and never
  // together with CancelReservation.
  taken_--;
  freed_.notify_all();
}

ConnectionStream::ConnectionStream(std::uintptr_t socket)
    : socket_(socket), deadline_(std::chrono::steady_clock::now() + kRequestDeadline) {}

int ConnectionStream::msUntilDeadline() const {
  return toMilliseconds(deadline_ - std::chrono::steady_clock::now());
}

// Bytes already buffered count as readable even after the deadline; only waiting for new ones is
// bound by it.
bool ConnectionStream::is_readable() const {
  return buffer_start_ < buffer_end_ ||
         platform::WaitForSocket(socket_, false, msUntilDeadline()) == 1;
}

bool ConnectionStream::is_writable() const {
  return platform::WaitForSocket(socket_, true, toMilliseconds(kWriteStall)) == 1;
}

ssize_t ConnectionStream::read(char* ptr, size_t size) {
  if (buffer_start_ == buffer_end_) {
    constexpr size_t kLimit = kMaxRequestHeadBytes + kMaxRequestBodyBytes;
    if (read_so_far_ >= kLimit || !is_readable()) return -1;
    long long n = platform::ReceiveFromSocket(socket_, buffer_,
                                              std::min(sizeof buffer_, kLimit - read_so_far_));
    if (n <= 0) return static_cast<ssize_t>(n);
    read_so_far_ += static_cast<size_t>(n);
    buffer_start_ = 0;
    buffer_end_ = static_cast<size_t>(n);
  }
  // May return fewer bytes than asked for; the rest takes another call.
  size_t n = std::min(size, buffer_end_ - buffer_start_);
  std::memcpy(ptr, buffer_ + buffer_start_, n);
  buffer_start_ += n;
  return static_cast<ssize_t>(n);
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
  // Each write gets a fresh wait, so a long answer may take longer than kWriteStall in total.
  if (!is_writable()) return -1;
  return static_cast<ssize_t>(platform::SendToSocket(socket_, ptr, size));
}

// The library copies these into REMOTE_ADDR and similar headers, which nothing here reads.
void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  ip.clear();
  port = 0;
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
  ip.clear();
  port = 0;
}

const ServedConnection* CurrentConnection() { return t_current; }

ServedConnectionScope::ServedConnectionScope(ServedConnection connection)
    : connection_(connection), previous_(t_current) {
  // Points at the scope's own copy, so the pointer holds exactly as long as the scope; the
  // destructor puts the previous one back, which lets scopes nest.
  t_current = &connection_;
}

ServedConnectionScope::~ServedConnectionScope() { t_current = previous_; }

}  // namespace showcase
