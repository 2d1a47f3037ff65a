// SPDX-License-Identifier: MIT
// One period of a waveform, tabulated: 65536 codes, entry i being the signal at phase
// i / 65536 of its period, rounded to the nearest code and limited to 0..4095. Tables depend
// on the kind, the amplitude and the offset only (the frequency is the caller's phase step),
// so every channel with the same shape shares one. Built on first use and kept while any card
// is open (each card holds the tables from its power-on to its end: retain/release below);
// immutable while kept, so any thread of an open card may read them.
#pragma once

#include <cstdint>

#include "sim/card/sim_signal.h"

namespace quenda::sim {

inline constexpr unsigned kTablePhaseBits = 16;
inline constexpr std::uint32_t kTableEntries = 1u << kTablePhaseBits;
// Entries past the period that a table also holds (zero): a wide read of the last entry's
// word may take the next one with it.
inline constexpr std::uint32_t kTablePadding = 1;

// The table of a sine or triangle with this amplitude and offset; nullptr for other kinds,
// and when the process already keeps the most tables it will (kMaxTables): the caller then
// evaluates the waveform itself. Never fails otherwise.
const std::uint16_t* signal_table(SignalKind kind, int amplitude, int offset);

inline constexpr std::uint32_t kMaxTables = 64;

// A card's hold on the tables: the last release gives every table back.
void retain_signal_tables();
void release_signal_tables();

// The code of a signal at a phase (a fraction of its period in [0, 1)), rounded and limited:
// the rule the tables hold, for sines and triangles.
int periodic_code(SignalKind kind, int amplitude, int offset, double phase);

}  // namespace quenda::sim
