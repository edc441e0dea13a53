#pragma once
// Reading a benchmark file takes seconds for a large one, and as long as
// one likes for a hostile one, so the readers let their caller stop them:
// they count the bytes of text they handle and call the caller's hook once
// per kPollBytes of it; the hook stops the read by throwing. Every reader
// holds its file, decoder and buffers in owners that free them as the
// exception passes, so a stopped read leaks nothing. What the hook checks
// (the extension's: a pending Ctrl-C) is none of the library's business.
#include <cstddef>

namespace vossel {

using ReadHook = void (*)();

class ReadPoll {
 public:
  // No hook: never stopped.
  explicit ReadPoll(ReadHook hook) noexcept : hook_(hook) {}

  // Counts `bytes` more bytes of work; the hook is called once for a piece
  // that passes one or more multiples of kPollBytes.
  void add(std::size_t bytes) {
    if (bytes < left_) {
      left_ -= bytes;
      return;
    }
    left_ = kPollBytes - (bytes - left_) % kPollBytes;
    if (hook_ != nullptr) hook_();
  }

 private:
  // A megabyte of text is read in a few milliseconds, and one call of the
  // hook costs far less than that.
  static constexpr std::size_t kPollBytes = std::size_t{1} << 20;
  ReadHook hook_;
  std::size_t left_ = kPollBytes;
};

}  // namespace vossel
