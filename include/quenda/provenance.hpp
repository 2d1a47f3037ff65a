// Where a run's samples come from, for every output to say: the transport that the loaded
// library serves the device with (the simulated card in the process, the card's driver, or
// another), and so whether the card is simulated.
//
// The 34 functions answer exactly as the card does, so this is told from the library itself:
// the library's build marks its file with the transports it has and its default (on Linux
// an ELF note, section .note.quenda, name "QUENDA", type 1; on Windows the string
// "QuendaTransport" of the DLL's version resource), as "default=sim;transports=sim,driver",
// and the environment variable QUENDA_DEVICE, read when the library is loaded, chooses
// another ("sim", "driver", "replay:FILE", "remote://HOST..."). A library without the mark,
// or a QUENDA_DEVICE naming a transport it does not have, leaves the transport unknown: it
// is never guessed.
//
// The Python package reads the same mark by the same rule (python/quenda/_provenance.py);
// tests/shared/measurement_cases.json holds the cases both are tested against.
#ifndef QUENDA_PROVENANCE_HPP
#define QUENDA_PROVENANCE_HPP

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#if defined(_WIN32)
#include <windows.h>
#else
#include <link.h>
#endif

#include "quenda.h"

namespace quenda {

enum class Simulated { no, yes, unknown };

// "true", "false" or "unknown": the word every output writes.
constexpr std::string_view simulated_word(Simulated s) noexcept {
  return s == Simulated::yes ? "true" : s == Simulated::no ? "false" : "unknown";
}

struct Provenance {
  std::string transport;  // "sim", "driver", "replay", "remote", or empty when unknown
  std::string chosen_by;  // "the library's default", "QUENDA_DEVICE", or empty
  Simulated simulated = Simulated::unknown;

  bool known() const noexcept { return !transport.empty(); }
  // "simulated card", "card driver", the transport's name, or "source unknown".
  std::string what() const {
    if (!known()) return "source unknown";
    return transport == "sim" ? "simulated card" : transport == "driver" ? "card driver" : transport;
  }
  // "simulated card (the library's default)", "card driver (QUENDA_DEVICE)", "unknown (...)".
  std::string describe() const {
    if (!known()) return "unknown (the library says nothing of its transport)";
    return what() + " (" + chosen_by + ")";
  }
};

namespace detail {

// The value of key in "key=value;key=value", or nothing.
inline std::optional<std::string_view> mark_value(std::string_view mark, std::string_view key) {
  while (!mark.empty()) {
    const std::size_t end = mark.find(';');
    std::string_view item = mark.substr(0, end);
    const std::size_t equals = item.find('=');
    if (equals != std::string_view::npos && item.substr(0, equals) == key) {
      return item.substr(equals + 1);
    }
    if (end == std::string_view::npos) break;
    mark.remove_prefix(end + 1);
  }
  return std::nullopt;
}

inline bool listed(std::string_view list, std::string_view name) {
  while (true) {
    const std::size_t end = list.find(',');
    if (list.substr(0, end) == name) return true;
    if (end == std::string_view::npos) return false;
    list.remove_prefix(end + 1);
  }
}

// The transport a QUENDA_DEVICE value names: "replay:FILE" is replay, "remote://..." remote.
inline std::string_view transport_named(std::string_view device) {
  const std::size_t colon = device.find(':');
  return colon == std::string_view::npos ? device : device.substr(0, colon);
}

}  // namespace detail

// The provenance that a library's mark and QUENDA_DEVICE give: mark nothing when the library
// has none, device nothing when QUENDA_DEVICE is not set (or empty).
inline Provenance provenance_from(std::optional<std::string_view> mark,
                                  std::optional<std::string_view> device) {
  Provenance p;
  if (!mark) return p;
  std::string_view transport;
  if (device && !device->empty()) {
    transport = detail::transport_named(*device);
    const std::optional<std::string_view> list = detail::mark_value(*mark, "transports");
    if (!list || !detail::listed(*list, transport)) return p;  // the library cannot serve it
    p.chosen_by = "QUENDA_DEVICE";
  } else {
    const std::optional<std::string_view> fallback = detail::mark_value(*mark, "default");
    if (!fallback || fallback->empty()) return p;
    transport = *fallback;
    p.chosen_by = "the library's default";
  }
  p.transport = std::string(transport);
  p.simulated = transport == "sim"      ? Simulated::yes
                : transport == "driver" ? Simulated::no
                                        : Simulated::unknown;  // replayed or remote: the source's
  return p;
}

namespace detail {

#if defined(_WIN32)

// The "QuendaTransport" string of the version resource of the module holding StartIntr.
inline std::optional<std::string> library_mark() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCSTR>(&StartIntr), &module)) {
    return std::nullopt;
  }
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(16));  // RT_VERSION
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const auto* bytes = static_cast<const unsigned char*>(loaded ? LockResource(loaded) : nullptr);
  if (bytes == nullptr) return std::nullopt;
  const std::size_t size = SizeofResource(module, found);
  // A String entry: its key in UTF-16 with its terminator, padding to 4 bytes, then the value.
  const std::u16string key = u"QuendaTransport";
  const std::size_t key_bytes = (key.size() + 1) * 2;
  for (std::size_t at = 0; at + key_bytes <= size; at += 2) {
    if (std::memcmp(bytes + at, key.c_str(), key_bytes) != 0) continue;
    std::size_t value = (at + key_bytes + 3) & ~std::size_t{3};
    std::string text;
    for (; value + 1 < size; value += 2) {
      const unsigned c = bytes[value] | bytes[value + 1] << 8;
      if (c == 0) return text;
      if (c > 0x7F) return std::nullopt;  // the mark is ASCII
      text += static_cast<char>(c);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

#else

// The descriptor of the QUENDA note (type 1) in the loaded segments of the module holding
// StartIntr.
inline std::optional<std::string> library_mark() {
  struct Search {
    std::uintptr_t function;
    std::optional<std::string> mark;
  } search{reinterpret_cast<std::uintptr_t>(&StartIntr), std::nullopt};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) -> int {
        auto* s = static_cast<Search*>(data);
        bool holds = false;
        for (int i = 0; i < info->dlpi_phnum && !holds; ++i) {
          const auto& h = info->dlpi_phdr[i];
          const std::uintptr_t start = info->dlpi_addr + h.p_vaddr;
          holds = h.p_type == PT_LOAD && s->function >= start && s->function < start + h.p_memsz;
        }
        if (!holds) return 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const auto& h = info->dlpi_phdr[i];
          if (h.p_type != PT_NOTE) continue;
          const auto* at = reinterpret_cast<const unsigned char*>(info->dlpi_addr + h.p_vaddr);
          const unsigned char* end = at + h.p_memsz;
          auto word = [](const unsigned char* p) {
            std::uint32_t w;
            std::memcpy(&w, p, 4);
            return w;
          };
          auto padded = [](std::uint32_t n) { return (std::size_t{n} + 3) & ~std::size_t{3}; };
          while (end - at >= 12) {
            const std::uint32_t name_size = word(at), desc_size = word(at + 4);
            const std::uint32_t type = word(at + 8);
            const unsigned char* name = at + 12;
            const unsigned char* desc = name + padded(name_size);
            if (padded(name_size) > std::size_t(end - name) ||
                padded(desc_size) > std::size_t(end - desc)) {
              break;
            }
            if (type == 1 && name_size == 7 && std::memcmp(name, "QUENDA", 7) == 0) {
              std::string text(reinterpret_cast<const char*>(desc), desc_size);
              s->mark = text.substr(0, text.find('\0'));
              return 1;
            }
            at = desc + padded(desc_size);
          }
        }
        return 1;  // the module holding StartIntr has no mark
      },
      &search);
  return search.mark;
}

#endif

}  // namespace detail

// The provenance of the loaded library, by its mark and QUENDA_DEVICE.
inline Provenance library_provenance() {
  const std::optional<std::string> mark = detail::library_mark();
  const char* device = std::getenv("QUENDA_DEVICE");
  return provenance_from(mark ? std::optional<std::string_view>(*mark) : std::nullopt,
                         device ? std::optional<std::string_view>(device) : std::nullopt);
}

}  // namespace quenda

#endif
