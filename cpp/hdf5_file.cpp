// SPDX-License-Identifier: MIT
// quenda/hdf5.hpp's writer, over libhdf5's C interface.
#include <hdf5.h>

#include <algorithm>
#include <ctime>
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

  [[noreturn]] void fail(const std::string& what) const {
    throw Hdf5Error("cannot " + what + " " + path + " as HDF5");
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
  void number(const char* name, hid_t file_type, hid_t memory_type, T value) {
    Id space(H5Screate(H5S_SCALAR), H5Sclose);
    Id a(H5Acreate2(file.get(), name, file_type, space.get(), H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
    if (a.get() < 0 || H5Awrite(a.get(), memory_type, &value) < 0) fail("write the metadata of");
  }

  void metadata() {
    const RunInfo& info = settings.info;
    const std::string unit = settings.volts ? "V" : "code";
    text(samples.get(), "unit", {unit}, true);
    std::vector<std::string> names = info.channels;
    names.resize(settings.channels);
    for (std::size_t c = 0; c < names.size(); ++c) {
      if (names[c].empty()) names[c] = "ch" + std::to_string(c);
    }
    text(samples.get(), "channel_names", names, false);
    const hid_t root = file.get();
    text(root, "writer", {"quenda C++ API (quenda/hdf5.hpp)"}, true);
    text(root, "start_time", {iso8601(info.start_time)}, true);
    text(root, "card", {info.card}, true);
    text(root, "source", {info.source.describe()}, true);
    text(root, "simulated", {std::string(simulated_word(info.simulated))}, true);
    text(root, "values", {settings.calibrated ? "calibrated" : "raw"}, true);
    text(root, "unit", {unit}, true);
    number("model_value", H5T_STD_I64LE, H5T_NATIVE_INT64, std::int64_t{settings.model_value});
    number("channels", H5T_STD_I64LE, H5T_NATIVE_INT64, std::int64_t{settings.channels});
    number("per_channel_rate_hz", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, info.per_channel_rate);
    number("requested_rate", H5T_STD_I64LE, H5T_NATIVE_INT64, std::int64_t{info.plan.rate});
    number("scans_per_block", H5T_STD_I64LE, H5T_NATIVE_INT64,
           std::int64_t{settings.scans_per_block});
    number("gain", H5T_STD_I64LE, H5T_NATIVE_INT64, std::int64_t{info.units.gain});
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
  if (!file_ || file_->file.get() < 0) throw Hdf5Error("the HDF5 file is closed");
  File& f = *file_;
  const std::size_t values = std::size_t{scans} * f.settings.channels;
  const void* rows = codes;
  hid_t type = H5T_NATIVE_UINT16;
  if (f.settings.volts) {
    f.volts.resize(values);
    for (std::size_t i = 0; i < values; ++i) {
      f.volts[i] = static_cast<float>(f.settings.info.units.value(codes[i]));
    }
    rows = f.volts.data();
    type = H5T_NATIVE_FLOAT;
  }
  const std::uint8_t exact = gap_exact ? 1 : 0;
  if (!f.extend(f.samples.get(), 2, f.scans, scans, rows, type) ||
      !f.extend(f.first_scans.get(), 1, f.blocks, 1, &first_scan, H5T_NATIVE_UINT64) ||
      !f.extend(f.gap_exact.get(), 1, f.blocks, 1, &exact, H5T_NATIVE_UINT8) ||
      H5Fflush(f.file.get(), H5F_SCOPE_GLOBAL) < 0) {
    f.fail("write");
  }
  f.scans += scans;
  ++f.blocks;
}

void Hdf5Writer::append(const Capture& capture) {
  std::size_t start = 0;
  for (std::size_t k = 1; k <= capture.scans(); ++k) {
    if (k < capture.scans() && capture.positions[k] == capture.positions[k - 1] + 1) continue;
    // A stretch after a gap is the least it can be where the capture's loss is not exact.
    append(capture.positions[start], capture.samples.data() + start * capture.channels,
           static_cast<std::uint32_t>(k - start), start == 0 || capture.lost_exact);
    start = k;
  }
}

std::uint64_t Hdf5Writer::scans() const noexcept {
  return file_ ? file_->scans : 0;
}

void Hdf5Writer::close() {
  if (!file_ || file_->file.get() < 0) return;
  File& f = *file_;
  bool ok = f.samples.reset();
  ok = f.first_scans.reset() && ok;
  ok = f.gap_exact.reset() && ok;
  ok = f.file.reset() && ok;
  if (!ok) f.fail("close");
}

}  // namespace quenda
