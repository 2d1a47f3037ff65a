// SPDX-License-Identifier: MIT
// quenda/hdf5.hpp's writer, over libhdf5's C interface.
#include <hdf5.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <variant>
#include <vector>

#include "quenda/hdf5.hpp"

namespace quenda {
namespace {

// An identifier closed with its own close function when it goes.
class Id {
 public:
  Id(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
  ~Id() { reset(); }
  Id(const Id&) = delete;
  Id& operator=(const Id&) = delete;
  Id(Id&& other) noexcept : id_(other.id_), close_(other.close_) { other.id_ = H5I_INVALID_HID; }
  Id& operator=(Id&& other) noexcept {
    if (this != &other) {
      reset();
      id_ = other.id_;
      close_ = other.close_;
      other.id_ = H5I_INVALID_HID;
    }
    return *this;
  }
  hid_t get() const { return id_; }
  bool reset() {
    const bool ok = id_ < 0 || close_(id_) >= 0;
    id_ = H5I_INVALID_HID;
    return ok;
  }

 private:
  hid_t id_;
  herr_t (*close_)(hid_t);
};

// The innermost message on HDF5's error stack.
std::string last_error_text() {
  std::string text;
  H5Ewalk2(
      H5E_DEFAULT, H5E_WALK_DOWNWARD,
      [](unsigned, const H5E_error2_t* e, void* data) -> herr_t {
        if (e->desc) *static_cast<std::string*>(data) = e->desc;
        return 0;
      },
      &text);
  return text.empty() ? "the HDF5 library refused" : text;
}

// "2026-12-25T06:46:55.080Z", as the tool and the Python package write it.
std::string iso8601(std::chrono::system_clock::time_point time) {
  const auto since = time.time_since_epoch();
  const std::time_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  const long ms = static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count() % 1000);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  return std::string(text) + "." + std::to_string(1000 + ms).substr(1) + "Z";
}

}  // namespace

struct Hdf5Writer::File {
  File(const std::string& p, const Hdf5Settings& s) : path(p), settings(s) {}
  std::string path;
  Hdf5Settings settings;
  Id file{H5I_INVALID_HID, H5Fclose};
  Id samples{H5I_INVALID_HID, H5Dclose};
  Id first_scans{H5I_INVALID_HID, H5Dclose};
  Id gap_exact{H5I_INVALID_HID, H5Dclose};
  hsize_t scans = 0;
  hsize_t blocks = 0;
  std::vector<float> volts;  // a block's values as float32 volts

  // A system call's error (a full disk) says more than HDF5's text about it.
  [[noreturn]] void fail(const std::string& what) const {
    throw Hdf5Error("cannot " + what + " " + path +
                    " as HDF5: " + (errno != 0 ? std::strerror(errno) : last_error_text()));
  }

  Id dataset(const char* name, int rank, hid_t type, hsize_t chunk_rows, int compression) {
    const hsize_t dims[2] = {0, settings.channels};
    const hsize_t most[2] = {H5S_UNLIMITED, settings.channels};
    const hsize_t chunk[2] = {chunk_rows, settings.channels};
    Id space(H5Screate_simple(rank, dims, most), H5Sclose);
    Id creation(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
    H5Pset_chunk(creation.get(), rank, chunk);
    if (compression > 0) {
      H5Pset_shuffle(creation.get());
      H5Pset_deflate(creation.get(), static_cast<unsigned>(compression));
    }
    Id d(H5Dcreate2(file.get(), name, type, space.get(), H5P_DEFAULT, creation.get(), H5P_DEFAULT),
         H5Dclose);
    if (d.get() < 0) fail("create a dataset in");
    return d;
  }

  void text(hid_t object, const char* name, const std::vector<std::string>& values, bool scalar) {
    Id type(H5Tcopy(H5T_C_S1), H5Tclose);
    H5Tset_size(type.get(), H5T_VARIABLE);
    H5Tset_cset(type.get(), H5T_CSET_UTF8);
    const hsize_t count = values.size();
    Id space(scalar ? H5Screate(H5S_SCALAR) : H5Screate_simple(1, &count, nullptr), H5Sclose);
    Id a(H5Acreate2(object, name, type.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
    std::vector<const char*> texts;
    for (const std::string& v : values) texts.push_back(v.c_str());
    if (a.get() < 0 || H5Awrite(a.get(), type.get(), texts.data()) < 0)
      fail("write the metadata of");
  }

  template <class T>
  void number(const std::string& name, hid_t file_type, hid_t memory_type, T value) {
    Id space(H5Screate(H5S_SCALAR), H5Sclose);
    Id a(H5Acreate2(file.get(), name.c_str(), file_type, space.get(), H5P_DEFAULT, H5P_DEFAULT),
         H5Aclose);
    if (a.get() < 0 || H5Awrite(a.get(), memory_type, &value) < 0) fail("write the metadata of");
  }

  void attribute(const Hdf5Attribute& a) {
    if (const auto* t = std::get_if<std::string>(&a.value)) {
      text(file.get(), a.name.c_str(), {*t}, true);
    } else if (const auto* d = std::get_if<double>(&a.value)) {
      number(a.name, H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, *d);
    } else {
      number(a.name, H5T_STD_I64LE, H5T_NATIVE_INT64, std::get<std::int64_t>(a.value));
    }
  }

  // The root's attributes that the settings give.
  std::vector<Hdf5Attribute> attributes_of_settings() const {
    const RunInfo& info = settings.info;
    std::vector<Hdf5Attribute> a{
        {"writer", std::string("quenda C++ API (quenda/hdf5.hpp)")},
        {"start_time", iso8601(info.start_time)},
        {"card", info.card},
        {"source", info.source.describe()},
        {"simulated", std::string(simulated_word(info.simulated))},
        {"values", std::string(settings.calibrated ? "calibrated" : "raw")},
        {"unit", std::string(settings.volts ? "V" : "code")},
        {"model_value", std::int64_t{settings.model_value}},
        {"channels", std::int64_t{settings.channels}},
        {"per_channel_rate_hz", info.per_channel_rate},
        {"requested_rate", std::int64_t{info.plan.rate}},
        {"scans_per_block", std::int64_t{settings.scans_per_block}},
        {"gain", std::int64_t{info.units.gain}}};
    if (const std::optional<Hdf5Trigger>& t = settings.trigger) {
      a.push_back({"trigger", t->asked});
      a.push_back({"trigger_fired", std::int64_t{1}});
      a.push_back({"trigger_index", static_cast<std::int64_t>(t->index)});
      a.push_back({"trigger_time_s", t->time});
      a.push_back({"trigger_row", static_cast<std::int64_t>(t->row)});
      a.push_back({"trigger_lost_before", static_cast<std::int64_t>(t->lost_before)});
      a.push_back({"trigger_lost_before_exact", std::int64_t{t->lost_before_exact}});
    }
    return a;
  }

  void metadata() {
    text(samples.get(), "unit", {settings.volts ? "V" : "code"}, true);
    std::vector<std::string> names = settings.info.channels;
    names.resize(settings.channels);
    for (std::size_t c = 0; c < names.size(); ++c) {
      if (names[c].empty()) names[c] = "ch" + std::to_string(c);
    }
    text(samples.get(), "channel_names", names, false);
    const std::vector<Hdf5Attribute> root =
        settings.attributes.empty() ? attributes_of_settings() : settings.attributes;
    for (const Hdf5Attribute& a : root) attribute(a);
  }

  // Grows dataset from rows to rows + count and writes count rows of data there.
  bool extend(hid_t d, int rank, hsize_t rows, hsize_t count, const void* data, hid_t type) {
    const hsize_t size[2] = {rows + count, settings.channels};
    const hsize_t start[2] = {rows, 0};
    const hsize_t extent[2] = {count, settings.channels};
    if (H5Dset_extent(d, size) < 0) return false;
    Id file_space(H5Dget_space(d), H5Sclose);
    Id memory_space(H5Screate_simple(rank, extent, nullptr), H5Sclose);
    return H5Sselect_hyperslab(file_space.get(), H5S_SELECT_SET, start, nullptr, extent, nullptr) >=
               0 &&
           H5Dwrite(d, type, memory_space.get(), file_space.get(), H5P_DEFAULT, data) >= 0;
  }
};

Hdf5Writer::Hdf5Writer(const std::string& path, const Hdf5Settings& settings)
    : file_(std::make_unique<File>(path, settings)) {
  File& f = *file_;
  if (settings.channels == 0) throw Hdf5Error(path + ": a run has at least one channel");
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);  // failures are reported as exceptions
  errno = 0;
  Id access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
  H5Pset_libver_bounds(access.get(), H5F_LIBVER_LATEST, H5F_LIBVER_LATEST);
  f.file = Id(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, access.get()), H5Fclose);
  if (f.file.get() < 0) f.fail("create");
  // Chunks of about 64 KiB, as the tool writes them.
  const std::size_t scan_bytes = (settings.volts ? 4 : 2) * std::size_t{settings.channels};
  f.samples = f.dataset("samples", 2, settings.volts ? H5T_IEEE_F32LE : H5T_STD_U16LE,
                        std::max<hsize_t>(1, 65536 / scan_bytes), settings.compression);
  f.first_scans = f.dataset("block_first_scan", 1, H5T_STD_U64LE, 1024, 0);
  f.gap_exact = f.dataset("block_gap_exact", 1, H5T_STD_U8LE, 1024, 0);
  f.metadata();
  // From here on, attributes are fixed and readers may open the file while it grows.
  if (settings.follow && H5Fstart_swmr_write(f.file.get()) < 0) f.fail("start writing");
  if (H5Fflush(f.file.get(), H5F_SCOPE_GLOBAL) < 0) f.fail("write");
}

Hdf5Writer::~Hdf5Writer() {
  if (file_) {
    file_->samples.reset();
    file_->first_scans.reset();
    file_->gap_exact.reset();
    file_->file.reset();
  }
}

Hdf5Writer::Hdf5Writer(Hdf5Writer&&) noexcept = default;
Hdf5Writer& Hdf5Writer::operator=(Hdf5Writer&&) noexcept = default;

void Hdf5Writer::append(const Block& block) {
  append(block.position() * block.scans(), block.data(), block.scans(), block.gap_exact());
}

void Hdf5Writer::append(std::uint64_t first_scan, const std::uint16_t* codes, std::uint32_t scans,
                        bool gap_exact) {
  if (!file_) throw Hdf5Error("the HDF5 file is closed");
  File& f = *file_;
  const void* values = codes;
  if (f.settings.volts) {
    const std::size_t count = std::size_t{scans} * f.settings.channels;
    f.volts.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      f.volts[i] = static_cast<float>(f.settings.info.units.value(codes[i]));
    }
    values = f.volts.data();
  }
  append_values(values, scans, {first_scan}, {static_cast<std::uint8_t>(gap_exact ? 1 : 0)});
}

void Hdf5Writer::append_values(const void* values, std::uint64_t scans,
                               const std::vector<std::uint64_t>& first_scans,
                               const std::vector<std::uint8_t>& gap_exact) {
  if (!file_ || file_->file.get() < 0) throw Hdf5Error("the HDF5 file is closed");
  File& f = *file_;
  if (gap_exact.size() != first_scans.size()) {
    throw Hdf5Error(f.path + ": one gap_exact value per block is needed");
  }
  errno = 0;
  const hid_t type = f.settings.volts ? H5T_NATIVE_FLOAT : H5T_NATIVE_UINT16;
  const hsize_t blocks = first_scans.size();
  if (!f.extend(f.samples.get(), 2, f.scans, scans, values, type) ||
      !f.extend(f.first_scans.get(), 1, f.blocks, blocks, first_scans.data(), H5T_NATIVE_UINT64) ||
      !f.extend(f.gap_exact.get(), 1, f.blocks, blocks, gap_exact.data(), H5T_NATIVE_UINT8) ||
      H5Fflush(f.file.get(), H5F_SCOPE_GLOBAL) < 0) {
    f.fail("write");
  }
  f.scans += scans;
  f.blocks += blocks;
}

std::uint64_t Hdf5Writer::cut_back() noexcept {
  if (!file_ || file_->file.get() < 0) return scans();
  File& f = *file_;
  const hsize_t samples[2] = {f.scans, f.settings.channels};
  const hsize_t blocks[1] = {f.blocks};
  H5Dset_extent(f.samples.get(), samples);
  H5Dset_extent(f.first_scans.get(), blocks);
  H5Dset_extent(f.gap_exact.get(), blocks);
  H5Fflush(f.file.get(), H5F_SCOPE_GLOBAL);
  return f.scans;
}

void Hdf5Writer::append(const Capture& capture) {
  std::size_t start = 0;
  for (std::size_t k = 1; k <= capture.scans(); ++k) {
    if (k < capture.scans() && capture.positions[k] == capture.positions[k - 1] + 1) continue;
    // A stretch after a gap is the least it can be where the capture's loss is not exact;
    // the first, where a gap before the trigger could not be measured.
    append(capture.positions[start], capture.samples.data() + start * capture.channels,
           static_cast<std::uint32_t>(k - start),
           start == 0 ? capture.lost_before_exact : capture.lost_exact);
    start = k;
  }
}

std::uint64_t Hdf5Writer::scans() const noexcept {
  return file_ ? file_->scans : 0;
}

void Hdf5Writer::close() {
  if (!file_ || file_->file.get() < 0) return;
  File& f = *file_;
  errno = 0;
  bool ok = f.samples.reset();
  ok = f.first_scans.reset() && ok;
  ok = f.gap_exact.reset() && ok;
  ok = f.file.reset() && ok;
  if (!ok) f.fail("close");
}

}  // namespace quenda
