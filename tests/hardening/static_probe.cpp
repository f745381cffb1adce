// What the static programs' hardening does at run time, shown by a program
// built by their recipe (its flags, start files and C library; the target
// b64_static_probe) and run by scripts/ci-release.sh on every target:
//
//   b64_static_probe canary    prints the stack canary in hex: nonzero, and
//                              another one each run (set from AT_RANDOM)
//   b64_static_probe overrun   overruns a local buffer up to and over its
//                              canary, leaving the return address whole;
//                              the stack protector must end it before the
//                              function returns
//   b64_static_probe relro     writes to the init array in the relro segment,
//                              which must be read-only by then
//                              (platform/io/static_relro.cpp)
//
// A run that is not ended where it should be prints why and exits with 1.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" {
extern uintptr_t __stack_chk_guard;     // musl's, set by __init_ssp
extern void (*__init_array_start[])();  // the linker's
}

namespace {

void Say(std::string_view text) { (void)!write(STDOUT_FILENO, text.data(), text.size()); }

// The value the protector's code compares with: on x86-64 the thread's own
// copy at %fs:0x28, elsewhere the global.
uintptr_t Canary() {
#if defined(__x86_64__)
  uintptr_t value;
  asm volatile("movq %%fs:0x28, %0" : "=r"(value));
  return value;
#else
  return __stack_chk_guard;
#endif
}

int PrintCanary() {
  char digits[2 * sizeof(uintptr_t) + 1];
  uintptr_t value = Canary();
  for (size_t index = 2 * sizeof(uintptr_t); index-- > 0; value >>= 4) {
    digits[index] = "0123456789abcdef"[value & 15];
  }
  digits[2 * sizeof(uintptr_t)] = '\n';
  Say(std::string_view(digits, sizeof digits));
  return 0;
}

// Writes past the end of a 16-byte buffer, byte by byte, up to the end of
// the first word above it that holds the canary, and no further; it looks
// no higher than the caller's local at CEILING, so that the word it finds
// is its own frame's. Returns whether it found the canary.
[[gnu::noinline]] bool OverrunOverCanary(const void* ceiling) {
  unsigned char buffer[16] = {};
  unsigned char* volatile laundered = buffer;  // the compiler may not reason about the overrun
  unsigned char* cursor = laundered;
  const uintptr_t canary = Canary();
  uintptr_t word = (reinterpret_cast<uintptr_t>(cursor) + sizeof buffer + sizeof canary - 1) & -sizeof canary;
  const uintptr_t limit = reinterpret_cast<uintptr_t>(ceiling);
  while (word + sizeof canary <= limit && *reinterpret_cast<volatile uintptr_t*>(word) != canary) {
    word += sizeof canary;
  }
  if (word + sizeof canary > limit) {
    return false;
  }
  for (unsigned char* overrun = cursor + sizeof buffer;
       overrun < reinterpret_cast<unsigned char*>(word + sizeof canary); ++overrun) {
    *static_cast<volatile unsigned char*>(overrun) = 0x5a;
  }
  return true;
}

// Unprotected itself, so that the only canary between the buffer and its
// own local is the one of the function that overruns. The frame of that
// function, its return address and saved registers included, lies below
// this one's locals: only its protector can end the program here.
__attribute__((no_stack_protector)) int Overrun() {
  if (Canary() == 0) {  // never set: the scan would take any zero word for it
    Say("overrun: the canary is zero\n");
    return 1;
  }
  volatile char ceiling = 0;
  if (!OverrunOverCanary(const_cast<const char*>(&ceiling))) {
    Say("overrun: no canary between the buffer and its caller's frame\n");
    return 1;
  }
  Say("overrun: the function returned over a broken canary\n");
  return 1;
}

// Run from the init array, so that it is never empty (volatile: the
// compiler would set the flag at compile time and drop the function).
volatile bool constructed = false;
[[gnu::constructor]] void Construct() { constructed = true; }

// The init array lies in the relro segment.
int WriteRelro() {
  if (!constructed) {
    Say("relro: the init array did not run\n");
    return 1;
  }
  auto* first = reinterpret_cast<volatile unsigned char*>(__init_array_start);
  *first = *first;  // the same value: harmless where it is let through
  Say("relro: the init array took a write\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc == 2 ? argv[1] : "";
  if (mode == "canary") {
    return PrintCanary();
  }
  if (mode == "overrun") {
    return Overrun();
  }
  if (mode == "relro") {
    return WriteRelro();
  }
  Say("usage: b64_static_probe canary|overrun|relro\n");
  return 2;
}
