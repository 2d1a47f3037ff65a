// SPDX-License-Identifier: MIT
// The transport mark of the loaded library on Linux: the QUENDA note (type 1) in the loaded
// segments of the module that holds StartIntr, read from memory (the file on disk may have
// been replaced since the load).
#include <link.h>

#include <cstdint>
#include <cstring>

#include "quenda.h"
#include "quenda/provenance.hpp"

namespace quenda::detail {
namespace {

struct Search {
  std::uintptr_t function;
  std::optional<std::string> mark;
};

std::uint32_t word_at(const unsigned char* p) {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

std::size_t padded(std::uint32_t n) {
  return (std::size_t{n} + 3) & ~std::size_t{3};
}

// The descriptor of the first QUENDA note of type 1 in the notes from at to end.
std::optional<std::string> quenda_note(const unsigned char* at, const unsigned char* end) {
  while (end - at >= 12) {
    const std::uint32_t name_size = word_at(at), desc_size = word_at(at + 4);
    const unsigned char* name = at + 12;
    if (padded(name_size) > std::size_t(end - name)) break;
    const unsigned char* desc = name + padded(name_size);
    if (padded(desc_size) > std::size_t(end - desc)) break;
    if (word_at(at + 8) == 1 && name_size == 7 && std::memcmp(name, "QUENDA", 7) == 0) {
      std::string text(reinterpret_cast<const char*>(desc), desc_size);
      return text.substr(0, text.find('\0'));
    }
    at = desc + padded(desc_size);
  }
  return std::nullopt;
}

int visit(dl_phdr_info* info, std::size_t, void* data) {
  auto* search = static_cast<Search*>(data);
  bool holds = false;
  for (int i = 0; i < info->dlpi_phnum && !holds; ++i) {
    const ElfW(Phdr)& h = info->dlpi_phdr[i];
    const std::uintptr_t start = info->dlpi_addr + h.p_vaddr;
    holds = h.p_type == PT_LOAD && search->function >= start &&
            search->function < start + h.p_memsz;
  }
  if (!holds) return 0;
  for (int i = 0; i < info->dlpi_phnum && !search->mark; ++i) {
    const ElfW(Phdr)& h = info->dlpi_phdr[i];
    if (h.p_type != PT_NOTE) continue;
    const auto* at = reinterpret_cast<const unsigned char*>(info->dlpi_addr + h.p_vaddr);
    search->mark = quenda_note(at, at + h.p_memsz);
  }
  return 1;  // the module holding StartIntr, with its mark or without
}

}  // namespace

std::optional<std::string> library_mark() {
  Search search{reinterpret_cast<std::uintptr_t>(&StartIntr), std::nullopt};
  dl_iterate_phdr(visit, &search);
  return search.mark;
}

}  // namespace quenda::detail
