// The program's allocation and library-fault paths, linked into b64 only (the
// test suites keep the library's own). Built without exceptions, the program
// has nothing to catch them with; the library's versions would pull its
// exception unwinder and symbol demangler into the binary. Running out of
// memory ends the run with one line and status 1, like any other failure.

#include <unistd.h>

#include <cstdlib>
#include <new>

#include "platform/io/stderr.h"

namespace {

constexpr int kFailedStatus = 1;

[[noreturn]] void Fail(std::string_view text) {
  b64::WriteToStderr(text);
  ::_exit(kFailedStatus);
}

[[noreturn]] void OutOfMemory() { Fail("out of memory\n"); }

void* Allocate(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) OutOfMemory();
  return p;
}

}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t /*n*/) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t /*n*/) noexcept { std::free(p); }

// What the standard containers call on a size past what memory can hold, or
// on a broken precondition; the first is running out of memory too.
#if defined(_LIBCPP_VERSION)
// libc++ (the static programs), built without exceptions, sends every throw
// but bad_alloc's through one hook with a text naming what was thrown.
#include <string_view>

namespace std {
inline namespace _LIBCPP_ABI_NAMESPACE {
void __throw_bad_alloc() { OutOfMemory(); }
void __libcpp_verbose_abort(const char* format, ...) {
  const std::string_view what(format);
  if (what.starts_with("length_error") || what.starts_with("bad_array_new_length")) OutOfMemory();
  std::abort();
}
}  // namespace _LIBCPP_ABI_NAMESPACE
}  // namespace std
#else
namespace std {
void __throw_bad_alloc() { OutOfMemory(); }
void __throw_bad_array_new_length() { OutOfMemory(); }
void __throw_length_error(const char* /*what*/) { OutOfMemory(); }
void __throw_logic_error(const char* /*what*/) { std::abort(); }
void __throw_out_of_range_fmt(const char* /*what*/, ...) { std::abort(); }
}  // namespace std
#endif
