// Makes a static program's relro segment read-only before main, as a
// dynamic loader does for the programs it loads: musl applies relro in its
// loader only, which a static program has none of, so without this the
// segment would be marked and still writable. It holds what the start-up
// relocates and nothing writes later: the GOT, the init and fini arrays and
// .data.rel.ro (vtables, tables of pointers). Linked into the static
// programs that claim relro (cmake/hardening.cmake).
#include <link.h>
#include <sys/auxv.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace {

// Whole pages only, as loaders round them: the one the segment ends in may
// hold writable data after it.
int ProtectRelro(dl_phdr_info* object, size_t, void*) {
  const uintptr_t page = getauxval(AT_PAGESZ);
  for (ElfW(Half) index = 0; index < object->dlpi_phnum; ++index) {
    const ElfW(Phdr)& segment = object->dlpi_phdr[index];
    if (segment.p_type != PT_GNU_RELRO) {
      continue;
    }
    const uintptr_t start = (object->dlpi_addr + segment.p_vaddr) & -page;
    const uintptr_t end = (object->dlpi_addr + segment.p_vaddr + segment.p_memsz) & -page;
    // The pages are the program's own and mapped: a kernel that refuses
    // this leaves nothing safe to go on with.
    if (end > start && mprotect(reinterpret_cast<void*>(start), end - start, PROT_READ) != 0) {
      std::abort();
    }
  }
  return 1;  // a static program is the only object
}

[[gnu::constructor]] void ProtectRelroAtStart() { dl_iterate_phdr(ProtectRelro, nullptr); }

}  // namespace
