#include "platform/line_reader.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "platform/memory.hpp"

namespace tolvik::platform {

namespace {

// A request of tens of megabytes is read without its buffer being copied as it grows: the
// buffer is a mapping of its own, first address space for that much, filled on huge pages where
// the system has them, and moved rather than copied when a longer line needs more.
constexpr std::size_t kFirstCapacity = std::size_t{64} << 20;

}  // namespace

LineReader::LineReader(std::FILE* stream) : fd_(::fileno(stream)) {}

LineReader::~LineReader() {
  if (buffer_) ::munmap(buffer_, capacity_);
}

std::optional<std::string_view> LineReader::next() {
  while (true) {
    const std::size_t unsearched = end_ - begin_ - scanned_;
    if (unsearched > 0) {
      const char* from = buffer_ + begin_ + scanned_;
      if (const void* feed = std::memchr(from, '\n', unsearched)) {
        const char* line_end = static_cast<const char*>(feed);
        std::string_view line(buffer_ + begin_,
                              static_cast<std::size_t>(line_end - (buffer_ + begin_)));
        begin_ = static_cast<std::size_t>(line_end - buffer_) + 1;
        scanned_ = 0;
        return line;
      }
      scanned_ += unsearched;
    }
    if (at_end_) {
      if (begin_ == end_) return std::nullopt;
      std::string_view last(buffer_ + begin_, end_ - begin_);
      begin_ = end_;
      scanned_ = 0;
      return last;
    }
    if (begin_ > 0) {
      std::memmove(buffer_, buffer_ + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    if (end_ == capacity_) {
      const std::size_t grown = capacity_ ? capacity_ * 2 : kFirstCapacity;
      void* more = buffer_ ? ::mremap(buffer_, capacity_, grown, MREMAP_MAYMOVE)
                           : ::mmap(nullptr, grown, PROT_READ | PROT_WRITE,
                                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (more == MAP_FAILED) throw std::bad_alloc();
      buffer_ = static_cast<char*>(more);
      capacity_ = grown;
      advise_huge_pages(buffer_, capacity_);
    }
    const ssize_t got = ::read(fd_, buffer_ + end_, capacity_ - end_);
    if (got > 0) {
      end_ += static_cast<std::size_t>(got);
    } else if (got == 0 || errno != EINTR) {
      at_end_ = true;
    }
  }
}

}  // namespace tolvik::platform
