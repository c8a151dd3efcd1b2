#pragma once
// ListProgress lets a second thread follow the list of records of one type while a
// document is being decoded into it: the list decoder reports each stretch of finished
// elements, and the reader works on them (describes them) as they come instead of after
// the whole document. When the list has to change under the reader (the document gives
// it twice, or it outgrows the room reserved for it), the reader lets go of it before the
// change and learns that it did not see the list as decoded.
//
//   ListProgress progress(ListProgress::Of<Job>{});
//   auto reading = std::async(std::launch::async, [&] {
//     return progress.Follow<Job>([&](const Job& job) { describe(job); });
//   });
//   Status st = DecodeJSONInto(text, response, &progress);  // reports as it fills
//   progress.Finish();
//   bool sawAll = reading.get();
//
// The reported elements stay where they are until the decoder reports a change or the
// reader has returned, so the record they belong to must outlive the reader.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace orvanta::record {

namespace detail {
// kElementTag gives each element type an address of its own, which names the type.
template <class T>
inline constexpr char kElementTag = 0;
}  // namespace detail

class ListProgress {
 public:
  template <class T>
  struct Of {};

  // ListProgress follows the lists of records of type T.
  template <class T>
  explicit ListProgress(Of<T>) : element_(&detail::kElementTag<T>) {}
  ListProgress(const ListProgress&) = delete;
  ListProgress& operator=(const ListProgress&) = delete;

  // The decoder's side.

  // Follows tells whether lists of T are the ones followed.
  template <class T>
  bool Follows() const {
    return element_ == &detail::kElementTag<T>;
  }
  // Starting comes before a followed list is emptied to be filled (or left empty); for a
  // list started before, it is a change under the reader.
  void Starting();
  // Filled reports that the count elements from first on are complete and stay where they
  // are until Changing. They reach the reader in stretches, or all at once with now.
  void Filled(const void* first, std::size_t count, bool now = false);
  // Changing comes before the reported elements move or change: it returns once the
  // reader has let go of them, and the list is followed no further.
  void Changing();
  // Finish tells the reader that no more elements come (the decoding ended, well or not).
  void Finish();

  // The reader's side.

  // Follow calls read with each element of the list, in order, as the decoder reports
  // them, until the decoding has finished. It gives true when read saw the whole list as
  // decoded, false when the list changed under it.
  template <class T, class Read>
  bool Follow(Read&& read);

 private:
  // kStretch is how many elements are reported at once: waking the reader for every
  // element would cost more than reading it.
  static constexpr std::size_t kStretch = 64;

  const void* const element_;
  // Kept by the decoder alone.
  bool started_ = false;
  std::size_t reported_ = 0;

  std::mutex mutex_;
  std::condition_variable changed_;
  const void* first_ = nullptr;
  std::size_t ready_ = 0;
  bool finished_ = false;
  bool abandoned_ = false;
  bool reading_ = false;
  // abandoned_, for the reader to see between elements without the lock.
  std::atomic<bool> stop_{false};
};

template <class T, class Read>
bool ListProgress::Follow(Read&& read) {
  std::size_t done = 0;
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return abandoned_ || finished_ || ready_ > done; });
    if (abandoned_) return false;
    if (ready_ == done) return true;  // finished, and every element was read
    const T* first = static_cast<const T*>(first_);
    const std::size_t ready = ready_;
    reading_ = true;
    lock.unlock();
    try {
      for (; done < ready && !stop_.load(std::memory_order_acquire); ++done) read(first[done]);
    } catch (...) {
      // A reader that fails lets go of the list, so that the decoder never waits for it.
      lock.lock();
      reading_ = false;
      abandoned_ = true;
      changed_.notify_all();
      throw;
    }
    lock.lock();
    reading_ = false;
    changed_.notify_all();
  }
}

}  // namespace orvanta::record
