// Makes a static program's relro segment read-only before main, as a
// dynamic loader does for the programs it loads: musl applies relro in its
// loader only, which a static program has none of, so without this the
// segment would be marked and still writable. It holds what the start-up
// relocates and nothing writes later: the GOT, the init and fini arrays and
// .data.rel.ro (vtables, tables of pointers). Linked into the static
// programs that claim relro (cmake/hardening.cmake).
#include <elf.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

// The program's dynamic section, which a position-independent one has: its
// link-time address against its address now gives where it was loaded. The
// linker's name, weak: a program at fixed addresses has none.
extern "C" [[gnu::weak, gnu::visibility("hidden")]] ElfW(Dyn) _DYNAMIC[];  // NOLINT(bugprone-reserved-identifier)

namespace {

// Whole pages only, as loaders round them: the one the segment ends in may
// hold writable data after it.
[[gnu::constructor]] void ProtectRelro() {
  // The kernel hands the program headers' address as a number.
  const auto* segments = reinterpret_cast<const ElfW(Phdr)*>(getauxval(AT_PHDR));  // NOLINT(performance-no-int-to-ptr)
  const size_t count = getauxval(AT_PHNUM);
  const uintptr_t page = getauxval(AT_PAGESZ);
  uintptr_t load_address = 0;  // a program at fixed addresses
  const ElfW(Phdr)* relro = nullptr;
  for (size_t index = 0; index < count; ++index) {
    if (segments[index].p_type == PT_DYNAMIC && _DYNAMIC != nullptr) {
      load_address = reinterpret_cast<uintptr_t>(_DYNAMIC) - segments[index].p_vaddr;
    } else if (segments[index].p_type == PT_GNU_RELRO) {
      relro = &segments[index];
    }
  }
  if (relro == nullptr) {
    return;
  }
  const uintptr_t start = (load_address + relro->p_vaddr) & -page;
  const uintptr_t end = (load_address + relro->p_vaddr + relro->p_memsz) & -page;
  // The pages are the program's own and mapped: a kernel that refuses this
  // leaves nothing safe to go on with.
  if (end > start &&
      mprotect(reinterpret_cast<void*>(start), end - start, PROT_READ) != 0) {  // NOLINT(performance-no-int-to-ptr)
    std::abort();
  }
}

}  // namespace
