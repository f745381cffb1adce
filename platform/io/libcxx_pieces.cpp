// The parts of libc++ the program uses that live in the library rather than
// in its headers, for the static programs, which use libc++'s headers
// without linking the library (cmake/static-musl.cmake). Unused members are
// dropped at the link.
#include <charconv>
#include <string>

template class std::basic_string<char>;
template std::string std::operator+
    <char, std::char_traits<char>, std::allocator<char>>(const char*, const std::string&);

std::string std::to_string(int value) {
  char digits[12];  // "-2147483648"
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, end.ptr);
}

// The handle that the registration of static objects' destructors names
// the program by; the C library's start-up files do not define it.
extern "C" {
[[gnu::visibility("hidden")]] void* __dso_handle = &__dso_handle;
}
