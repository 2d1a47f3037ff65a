// SPDX-License-Identifier: MIT
// Where a run's samples come from, for every output to say: the transport that the loaded
// library serves the device with (the simulated card in the process, the card's driver, or
// another), and so whether the card is simulated.
//
// The 34 functions answer exactly as the card does, so this is told from the library itself:
// the library's build marks its file with the transports it has and its default (on Linux
// an ELF note, section .note.quenda, name "QUENDA", type 1, "default=sim;transports=sim";
// on Windows the strings QuendaTransport and QuendaTransports of the DLL's version resource;
// docs/architecture.md gives the format),
// and the environment variable QUENDA_DEVICE, read when the library is loaded, chooses
// another ("sim", "driver", "replay:FILE", "remote://HOST..."). A library without the mark,
// or a QUENDA_DEVICE naming a transport it does not have, leaves the transport unknown: it
// is never guessed.
//
// The Python package reads the same mark by the same rule (python/quenda/_provenance.py);
// tests/shared/measurement_cases.json holds the cases both are tested against.
#ifndef QUENDA_PROVENANCE_HPP
#define QUENDA_PROVENANCE_HPP

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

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

// The mark of the module holding StartIntr ("default=NAME;transports=NAME,..."), or nothing
// when it has none: from its ELF note on Linux, from the QuendaTransport and QuendaTransports
// strings of its version resource on Windows. Out of line, in quenda_cpp (cpp/library_mark_*).
std::optional<std::string> library_mark();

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
