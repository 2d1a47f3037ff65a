// SPDX-License-Identifier: MIT
// Saving a run of the C++ API as HDF5, in the layout that `quenda acquire --format hdf5` and
// the Python package's quenda.hdf5.save write (tests/shared/hdf5_layout.json), so that data
// from every front end open alike in h5py, MATLAB's h5read or HDFView:
//   /samples           scans x channels, uint16 codes or float32 volts, chunked, extendible,
//                      with the attributes "unit" and "channel_names"
//   /block_first_scan  each block's first scan in the run (a jump shows lost blocks)
//   /block_gap_exact   per block: 1 where the gap before it was measured, 0 where it could
//                      not be (Block::gap_exact(); its first scan is then the least it can be)
//   the root's attributes: writer, start_time, card, model_value, channels,
//   per_channel_rate_hz, requested_rate, scans_per_block, values, gain, unit, source,
//   simulated.
//
//   quenda::Acquisition run = card.acquire(settings);
//   quenda::Hdf5Writer file("run.h5", quenda::hdf5_settings(run));
//   while (auto block = run.wait(std::chrono::seconds(1))) file.append(*block);
//   file.close();
//
// The tool's --format hdf5 writes its files with this writer too. The writing is in the small
// library quenda_hdf5 (CMake quenda::quenda_hdf5, pkg-config
// quenda-hdf5), which links libhdf5; this header includes no HDF5 header, and neither
// libquenda nor quenda_cpp links libhdf5. Failures throw quenda::Hdf5Error.
#ifndef QUENDA_HDF5_HPP
#define QUENDA_HDF5_HPP

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "quenda.hpp"

namespace quenda {

// A file that could not be created or written; what() names it and says why (the system's
// error where there was one, such as a full disk, else HDF5's).
class Hdf5Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One attribute of the file's root.
struct Hdf5Attribute {
  std::string name;
  std::variant<std::string, double, std::int64_t> value;  // a UTF-8 text, f64 or i64
};

// A capture's trigger, as the file records it.
struct Hdf5Trigger {
  std::string asked;              // "ch0 rising through 2.5 V, hysteresis 0 V"
  std::uint64_t index = 0;        // the trigger sample's position in the run
  double time = 0;                // its time in seconds
  std::uint64_t row = 0;          // its row in /samples
  std::uint64_t lost_before = 0;  // scans lost while waiting
  bool lost_before_exact = true;  // false: lost_before, index and time are the least
};

// What the file records besides the samples.
struct Hdf5Settings {
  RunInfo info;                // the run's card, source, rate plan, start, channels, unit
  std::uint16_t channels = 1;  // the columns
  std::uint32_t scans_per_block = 0;
  bool calibrated = true;        // the "values" attribute: calibrated or raw
  std::int32_t model_value = 0;  // the card's model value (ConfigInfo)
  bool volts = false;            // float32 volts by info.units, else uint16 codes
  int compression = 0;           // deflate level 1..9 with shuffle; 0: none
  // Where a capture's trigger fired (trigger, trigger_fired, trigger_index, trigger_time_s,
  // trigger_row, trigger_lost_before and trigger_lost_before_exact among the root's
  // attributes, as the tool writes them); empty: no trigger.
  std::optional<Hdf5Trigger> trigger;
  // The root's attributes: when not empty, these in place of those that the settings above
  // give (for a writer with metadata of its own, as the tool's).
  std::vector<Hdf5Attribute> attributes;
  // After the metadata, HDF5's single-writer, multiple-reader mode: readers can open the file
  // while it grows (h5py.File(path, "r", swmr=True)).
  bool follow = false;
};

// The settings of a running acquisition: its facts, the card's model value, volts when it
// was started with a full scale.
inline Hdf5Settings hdf5_settings(const Acquisition& run) {
  Hdf5Settings s;
  s.info = run.info();
  s.channels = run.settings().channels;
  s.scans_per_block = run.settings().scans;
  s.calibrated = run.settings().calibrated;
  s.model_value = read_card_info().model_value;
  s.volts = run.settings().full_scale != 0;
  return s;
}

// The settings of a capture around a trigger, acquired with settings.
inline Hdf5Settings hdf5_settings(const Capture& capture, const AcquisitionSettings& settings) {
  Hdf5Settings s;
  s.info = capture.info;
  s.channels = capture.channels;
  s.scans_per_block = settings.scans;
  s.calibrated = settings.calibrated;
  s.model_value = read_card_info().model_value;
  s.volts = settings.full_scale != 0;
  s.trigger = Hdf5Trigger{capture.trigger,     capture.trigger_index, capture.trigger_time,
                          capture.trigger_row, capture.lost_before,   capture.lost_before_exact};
  return s;
}

// An HDF5 file of a run, written block by block. Each append is flushed: a program killed
// mid-run leaves a file that opens with the blocks appended before.
class Hdf5Writer {
 public:
  // Creates path (an existing file is replaced) with the metadata; throws Hdf5Error.
  Hdf5Writer(const std::string& path, const Hdf5Settings& settings);
  ~Hdf5Writer();  // closes without throwing
  Hdf5Writer(Hdf5Writer&&) noexcept;
  Hdf5Writer& operator=(Hdf5Writer&&) noexcept;
  Hdf5Writer(const Hdf5Writer&) = delete;
  Hdf5Writer& operator=(const Hdf5Writer&) = delete;

  // One block of the acquisition: its samples at its position, and whether its gap was
  // measured.
  void append(const Block& block);
  // scans x channels codes (scan after scan) whose first scan is first_scan in the run.
  void append(std::uint64_t first_scan, const std::uint16_t* codes, std::uint32_t scans,
              bool gap_exact = true);
  // The capture around a trigger: each stretch of consecutive positions as a block.
  void append(const Capture& capture);
  // A batch of blocks whose values are in the file's type already (uint16 codes, or float32
  // volts with settings.volts), scans x channels, with each block's first scan and whether
  // its gap was measured (1) or not (0); flushed once. After a failure, cut_back().
  void append_values(const void* values, std::uint64_t scans,
                     const std::vector<std::uint64_t>& first_scans,
                     const std::vector<std::uint8_t>& gap_exact);
  // After a failed append: the file cut back to the batches written whole before it, as far
  // as HDF5 still can; returns the scans it holds.
  std::uint64_t cut_back() noexcept;
  // Scans written so far.
  std::uint64_t scans() const noexcept;
  // Closes the file; throws Hdf5Error when the last write fails. Further appends throw.
  void close();

 private:
  struct File;
  std::unique_ptr<File> file_;
};

}  // namespace quenda

#endif
