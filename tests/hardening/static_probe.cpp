// What the static programs' hardening does at run time, shown by a program
// built by their recipe (its flags, start files and C library; the target
// b64_static_probe) and run by scripts/ci-release.sh on every target:
//
//   b64_static_probe canary    prints the stack canary in hex: nonzero, and
//                              another one each run (set from AT_RANDOM)
//   b64_static_probe overrun   overruns a local buffer up to and over its
//                              canary; the stack protector must end it
//                              before the function returns
//   b64_static_probe relro     writes to the relro segment, which must be
//                              read-only by then (platform/io/static_relro.cpp)
//
// A run that is not ended where it should be prints why and exits with 1.
#include <link.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" uintptr_t __stack_chk_guard;  // musl's, set by __init_ssp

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
// the first word above it that holds the canary, and no further: the return
// address stays whole, so only the protector can end the program here.
// Returns whether it found the canary within 64 bytes.
[[gnu::noinline]] bool OverrunOverCanary() {
  unsigned char buffer[16] = {};
  unsigned char* volatile laundered = buffer;  // the compiler may not reason about the overrun
  unsigned char* cursor = laundered;
  const uintptr_t canary = Canary();
  uintptr_t word = (reinterpret_cast<uintptr_t>(cursor) + sizeof buffer + sizeof canary - 1) & -sizeof canary;
  const uintptr_t limit = word + 64;
  for (; word < limit; word += sizeof canary) {
    if (*reinterpret_cast<volatile uintptr_t*>(word) == canary) {
      break;
    }
  }
  if (word == limit) {
    return false;
  }
  for (unsigned char* overrun = cursor + sizeof buffer; overrun < reinterpret_cast<unsigned char*>(word + sizeof canary);
       ++overrun) {
    *static_cast<volatile unsigned char*>(overrun) = 0x5a;
  }
  return true;
}

int Overrun() {
  if (!OverrunOverCanary()) {
    Say("overrun: no canary within 64 bytes above the buffer\n");
    return 1;
  }
  Say("overrun: the function returned over a broken canary\n");
  return 1;
}

int WriteRelroFirstPage(dl_phdr_info* object, size_t, void* written) {
  const uintptr_t page = getauxval(AT_PAGESZ);
  for (ElfW(Half) index = 0; index < object->dlpi_phnum; ++index) {
    const ElfW(Phdr)& segment = object->dlpi_phdr[index];
    const uintptr_t start = object->dlpi_addr + segment.p_vaddr;
    if (segment.p_type == PT_GNU_RELRO && (start & -page) < ((start + segment.p_memsz) & -page)) {
      auto* byte = reinterpret_cast<volatile unsigned char*>(start);
      *byte = *byte;  // the same value: harmless where it is let through
      *static_cast<bool*>(written) = true;
    }
  }
  return 1;
}

int WriteRelro() {
  bool written = false;
  dl_iterate_phdr(WriteRelroFirstPage, &written);
  Say(written ? "relro: the segment took a write\n" : "relro: no segment of a whole page\n");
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
