// SPDX-License-Identifier: MIT
// The formats that a library writes (HDF5, WAV, a sigrok session), read back by the readers
// people use on them: h5py, soundfile and sigrok-cli. The same simulated run as .npy is the
// reference for the values; a killed run, a full disk (a file-size limit) and a refused start keep
// the promises of the tool's other files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <map>

#include "python_runner.h"
#include "tool_runner.h"

namespace quenda_tool_tests {
namespace {

// program with each key of names replaced by its path (the programs' strings are in double
// quotes, which run_python keeps).
std::string with_paths(std::string program, const std::map<std::string, std::string>& names) {
  for (const auto& [key, path] : names) {
    for (std::string::size_type at; (at = program.find(key)) != std::string::npos;) {
      program.replace(at, key.size(), path);
    }
  }
  return program;
}

// Runs a check program that prints "ok" when every assertion holds.
::testing::AssertionResult python_check(const std::string& program,
                                        const std::map<std::string, std::string>& names) {
  PythonResult py = run_python(with_paths(program, names));
  if (py.status == 0 && py.out == "ok\n") return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << py.out;
}

std::uint64_t number_before(const std::string& text, const std::string& label) {
  std::string::size_type at = text.find(label);
  if (at == std::string::npos) return ~0ull;
  std::string::size_type start = text.rfind(' ', at - 2);
  return std::strtoull(text.c_str() + start + 1, nullptr, 10);
}

std::int64_t size_of(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_size : -1;
}

// The HDF5 file's layout and metadata; REF is the .npy of the same simulated run.
const char* const kHdf5Check = R"(
import h5py, numpy as np
ref = np.load("REF")
with h5py.File("OUT", "r") as f:
    d = f["samples"]
    assert d.shape == (1000, 4) and d.dtype == ref.dtype, (d.shape, d.dtype, ref.dtype)
    assert (d[()] == ref).all()
    assert d.maxshape == (None, 4) and d.chunks is not None, (d.maxshape, d.chunks)
    assert d.compression == COMPRESSION, d.compression
    assert list(d.attrs["channel_names"]) == ["ch0", "ch1", "ch2", "ch3"], d.attrs["channel_names"]
    assert d.attrs["unit"] == "UNIT", d.attrs["unit"]
    a = f.attrs
    assert a["per_channel_rate_hz"] == 1000.0 and a["channels"] == 4, dict(a)
    assert a["scans_per_block"] == 100 and a["requested_rate"] == 4000, dict(a)
    assert a["card"] != "" and a["start_time"].endswith("Z"), dict(a)
    assert a["writer"].startswith("quenda ") and a["unit"] == "UNIT", dict(a)
    assert (f["block_first_scan"][()] == np.arange(10) * 100).all(), f["block_first_scan"][()]
    # The layout the Python package writes too.
    import json
    layout = json.load(open("LAYOUT"))
    kind = "volts" if d.dtype.kind == "f" else "codes"
    for name, expected in layout["datasets"].items():
        ds = f[name]
        maxshape = tuple(4 if m == "channels" else m for m in expected["maxshape"])
        assert (len(ds.shape), ds.maxshape, ds.dtype.str) == (expected["rank"], maxshape, expected[kind]), name
        assert sorted(ds.attrs) == expected["attributes"], name
    assert set(layout["root_attributes"]) <= set(a), set(layout["root_attributes"]) - set(a)
print("ok")
)";

// The WAV file's channels, rate and samples, and the metadata in its comment.
const char* const kWavCheck = R"(
import soundfile as sf, numpy as np
ref = np.load("REF")
with sf.SoundFile("OUT") as f:
    assert f.channels == 4 and f.samplerate == 1000 and f.frames == 1000, (f.channels, f.samplerate, f.frames)
    assert f.format == "WAV" and f.subtype == "SUBTYPE", (f.format, f.subtype)
    assert "per_channel_rate_hz: 1000\n" in f.comment and "unit: UNIT\n" in f.comment, f.comment
    x = f.read(dtype="DTYPE", always_2d=True)
assert (x == ref).all(), (x[:2], ref[:2])
print("ok")
)";

// The sigrok session through sigrok-cli: its --show (rate, channel names, samples) and the
// values of every channel by -O analog (two decimals). Debian 12's sigrok-cli converts a
// session to CSV cleanly only when it has one channel (see SigrokSession below).
// The values of a session by sigrok-cli -O analog, per channel, with the step of their last
// digit ("ch0: 1.08300 kV DC": a value, its SI prefix and unit; the last digit is 0.01 of
// the unit with its prefix at most). The sigrok-cli of Debian 12 ends -O analog with status
// 1 after a complete output, its own sessions too: the values, all of them, are checked.
#define QUENDA_SIGROK_VALUES                                                        \
  "import subprocess, numpy as np\n"                                                \
  "def run(*args, check=True):\n"                                                   \
  "    return subprocess.run([\"sigrok-cli\", \"-i\", \"OUT\"] + list(args),\n"     \
  "                          capture_output=True, text=True, check=check).stdout\n" \
  "scale = {\"k\": 1e3, \"\": 1.0, \"m\": 1e-3, \"\\u00b5\": 1e-6}\n"               \
  "values, steps = {}, {}\n"                                                        \
  "for line in run(\"-O\", \"analog\", check=False).splitlines():\n"                \
  "    name, rest = line.split(\": \")\n"                                           \
  "    number, unit = rest.split()[:2]\n"                                           \
  "    values.setdefault(name, []).append(float(number) * scale[unit[:-1]])\n"      \
  "    steps.setdefault(name, []).append(0.0051 * scale[unit[:-1]])\n"              \
  "def close_to(name, expected):\n"                                                 \
  "    error = np.abs(np.array(values.get(name, [])) - expected)\n"                 \
  "    return len(error) == len(expected) and (error <= np.array(steps[name])).all()\n"

// The sigrok session through sigrok-cli: its --show (rate, channel names, samples) and the
// values of every channel. The sigrok-cli of Debian 12 converts a session to CSV cleanly
// only when it has one channel (see SigrokSession below).
const char* const kSigrokCheck = QUENDA_SIGROK_VALUES R"(
ref = np.load("REF").astype(np.float64)
show = run("--show")
assert "Samplerate: 1000\n" in show and "Analog sample count: 1000\n" in show, show
assert all("- ch%d: analog\n" % c in show for c in range(4)), show
assert sorted(values) == ["ch0", "ch1", "ch2", "ch3"], sorted(values)
assert all(close_to("ch%d" % c, ref[:, c]) for c in range(4))
print("ok")
)";

struct ReadBackCase {
  const char* name;
  std::vector<std::string> args;  // after the run's, with OUT for the file
  std::string summary;            // the format's name in the summary
  const char* check;
  std::map<std::string, std::string> names;  // the check's other placeholders
};

void PrintTo(const ReadBackCase& c, std::ostream* os) {
  *os << c.name;
}

class LibraryFormat : public ::testing::TestWithParam<ReadBackCase> {};

TEST_P(LibraryFormat, ReadsBackWithTheFieldsReaderAsTheSameRunsNpy) {
  const ReadBackCase& c = GetParam();
  ScratchFolder folder;
  std::string out = folder.path("run.out"), ref = folder.path("run.npy");
  const std::vector<std::string> run{"acquire", "-c", "4", "-r", "4000", "-s", "100", "-b", "10"};
  std::vector<std::string> args = with_args(run, c.args);
  for (std::string& a : args) a = a == "OUT" ? out : a;
  bool volts = std::find(args.begin(), args.end(), "--full-scale") != args.end();
  std::vector<std::string> ref_args = with_args(run, {"-f", "npy", "-o", ref});
  if (volts) ref_args = with_args(ref_args, {"--full-scale", "10"});
  ToolResult r = run_tool({ref_args, "pace=fast:10", {}});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  r = run_tool({args, "pace=fast:10", {}});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.err.find("  samples           1000 scans x 4 channels to " + out + " (" + c.summary +
                       ")\n"),
            std::string::npos)
      << r.err;
  std::map<std::string, std::string> names = c.names;
  names["OUT"] = out;
  names["REF"] = ref;
  names["UNIT"] = volts ? "V" : "code";
  names["LAYOUT"] = std::string(QUENDA_TOOL_TESTS_DIR) + "/../../../tests/shared/hdf5_layout.json";
  EXPECT_TRUE(python_check(c.check, names));
}

INSTANTIATE_TEST_SUITE_P(
    Readers, LibraryFormat,
    ::testing::Values(ReadBackCase{"Hdf5Codes",
                                   {"-f", "hdf5", "-o", "OUT"},
                                   "HDF5, uint16 codes",
                                   kHdf5Check,
                                   {{"COMPRESSION", "None"}}},
                      ReadBackCase{
                          "Hdf5VoltsCompressed",
                          {"-f", "hdf5", "-o", "OUT", "--full-scale", "10", "--compress", "6"},
                          "HDF5, float32 volts",
                          kHdf5Check,
                          {{"COMPRESSION", "\"gzip\""}}},
                      ReadBackCase{"WavCodes",
                                   {"-f", "wav", "-o", "OUT"},
                                   "WAV, int16 codes",
                                   kWavCheck,
                                   {{"SUBTYPE", "PCM_16"}, {"DTYPE", "int16"}}},
                      ReadBackCase{"SigrokCodes",
                                   {"-f", "sr", "-o", "OUT"},
                                   "sigrok session, float32 codes",
                                   kSigrokCheck,
                                   {}},
                      ReadBackCase{"SigrokVolts",
                                   {"-f", "sr", "-o", "OUT", "--full-scale", "10"},
                                   "sigrok session, float32 volts",
                                   kSigrokCheck,
                                   {}},
                      ReadBackCase{"WavVolts",
                                   {"-f", "wav", "-o", "OUT", "--full-scale", "10"},
                                   "WAV, float32 volts",
                                   kWavCheck,
                                   {{"SUBTYPE", "FLOAT"}, {"DTYPE", "float32"}}}),
    [](const ::testing::TestParamInfo<ReadBackCase>& info) { return info.param.name; });

TEST(SigrokSession, OfOneChannelReadsBackAsCsvWithinFloatPrecision) {
  for (const std::vector<std::string>& unit :
       {std::vector<std::string>{}, std::vector<std::string>{"--full-scale", "10"}}) {
    ScratchFolder folder;
    std::string out = folder.path("run.sr"), ref = folder.path("run.npy");
    const std::vector<std::string> run{"acquire", "-c", "1", "-r", "1000", "-s", "50", "-b", "4"};
    ToolResult r =
        run_tool({with_args(with_args(run, {"-f", "npy", "-o", ref}), unit), "pace=fast:10", {}});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    r = run_tool({with_args(with_args(run, {"-f", "sr", "-o", out}), unit), "pace=fast:10", {}});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    // The CSV: "; " comment lines (one names the channels, one the rate), the unit, then
    // one value per line in six significant digits.
    EXPECT_TRUE(python_check(R"(
import subprocess, numpy as np
ref = np.load("REF").astype(np.float64)[:, 0]
csv = subprocess.run(["sigrok-cli", "-i", "OUT", "-O", "csv"], capture_output=True, text=True, check=True).stdout
lines = csv.splitlines()
assert "; Channels (1/1): ch0" in lines and "; Samplerate: 1 kHz" in lines, lines[:5]
values = np.array([float(l) for l in lines if not l.startswith(";") and l != "V DC"])
assert len(values) == 200, len(values)
assert np.allclose(values, ref, rtol=5e-6, atol=1e-6), np.abs(values - ref).max()
print("ok")
)",
                             {{"OUT", out}, {"REF", ref}}));
  }
}

// The scans a file holds, read by the field's reader, and whether they are the first blocks
// of the reference run (REF, a longer .npy of the same simulated card), printed as
// "SCANS ok".
struct StoppedCase {
  const char* name;
  const char* format;
  int signal_number;
  const char* reader;
};

void PrintTo(const StoppedCase& c, std::ostream* os) {
  *os << c.name;
}

// A killed HDF5 run opens in single-writer, multiple-reader mode, as docs/cli.md shows.
const char* const kHdf5Held = R"(
import h5py, numpy as np
ref = np.load("REF")
with h5py.File("OUT", "r", swmr=SWMR) as f:
    d = f["samples"][()]
    first = f["block_first_scan"][()]
assert len(d) == 20 * len(first), (len(d), len(first))
rows = np.array([s + k for s in first for k in range(20)], dtype=int)
assert (d == ref[rows]).all()
print(len(d), "ok")
)";

const char* const kWavHeld = R"(
import soundfile as sf, numpy as np
ref = np.load("REF")
x, rate = sf.read("OUT", dtype="int16", always_2d=True)
assert rate == 1000 and x.shape[1] == 2 and len(x) % 20 == 0, (rate, x.shape)
assert (x == ref[:len(x)]).all()
print(len(x), "ok")
)";

const char* const kSigrokHeld = QUENDA_SIGROK_VALUES R"(
ref = np.load("REF").astype(np.float64)
n = len(values.get("ch0", []))
assert n % 20 == 0 and sorted(values) in (["ch0", "ch1"], []), (n, sorted(values))
assert close_to("ch0", ref[:n, 0]) and (n == 0 or close_to("ch1", ref[:n, 1]))
print(n, "ok")
)";

class StoppedRun : public ::testing::TestWithParam<StoppedCase> {};

TEST_P(StoppedRun, LeavesAFileThatOpensWithTheBlocksItHolds) {
  const StoppedCase& c = GetParam();
  ScratchFolder folder;
  std::string out = folder.path("run.out"), ref = folder.path("ref.npy");
  std::string trace = folder.path("trace.log");
  // 2 channels at 2000: a block of 20 scans every 20 ms. The signal goes once the trace shows
  // 100 blocks read, two seconds of them, in which a batch went to the file at least every
  // quarter second.
  bool sent = false;
  ReadCounter counter(trace);
  auto watch = [&](pid_t pid, const std::string&) {
    if (sent) return;
    if (counter.reads() >= 100) {
      kill(pid, c.signal_number);
      sent = true;
    }
  };
  ToolResult r = run_tool(
      {{"acquire", "-c", "2", "-r", "2000", "-s", "20", "--continuous", "-f", c.format, "-o", out},
       "pace=real,trace=" + trace,
       watch});
  ASSERT_TRUE(sent) << r.err;
  ToolResult reference = run_tool(
      {{"acquire", "-c", "2", "-r", "2000", "-s", "20", "-b", "1000", "-f", "npy", "-o", ref},
       "pace=fast:100",
       {}});
  ASSERT_EQ(reference.exit_status, 0) << reference.err;
  // A run stopped by a signal it handles ends its file: a plain open reads it.
  PythonResult py = run_python(with_paths(
      c.reader,
      {{"OUT", out}, {"REF", ref}, {"SWMR", c.signal_number == SIGKILL ? "True" : "False"}}));
  ASSERT_EQ(py.status, 0) << py.out;
  EXPECT_EQ(py.out.substr(py.out.find(' ')), " ok\n") << py.out;
  std::uint64_t held = std::strtoull(py.out.c_str(), nullptr, 10);
  EXPECT_GT(held, 0u) << py.out;
  if (c.signal_number == SIGKILL && std::string(c.format) == "hdf5") {
    // The mark of a file being written, which a killed writer leaves, cleared with the HDF5
    // tools: then a plain open reads the same.
    ASSERT_EQ(capture_command("h5clear -s " + out).status, 0);
    PythonResult plain =
        run_python(with_paths(c.reader, {{"OUT", out}, {"REF", ref}, {"SWMR", "False"}}));
    EXPECT_EQ(plain.out, py.out);
  }
  if (c.signal_number != SIGKILL) {
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(number_before(r.err, "scans x 2 channels to " + out), held) << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, StoppedRun,
    ::testing::Values(StoppedCase{"Hdf5Killed", "hdf5", SIGKILL, kHdf5Held},
                      StoppedCase{"Hdf5Interrupted", "hdf5", SIGINT, kHdf5Held},
                      StoppedCase{"WavKilled", "wav", SIGKILL, kWavHeld},
                      StoppedCase{"WavInterrupted", "wav", SIGINT, kWavHeld},
                      StoppedCase{"SigrokKilled", "sr", SIGKILL, kSigrokHeld},
                      StoppedCase{"SigrokInterrupted", "sr", SIGINT, kSigrokHeld}),
    [](const ::testing::TestParamInfo<StoppedCase>& info) { return info.param.name; });

// The scans the file holds, by the field's reader.
const char* const kHdf5Scans = R"(
import h5py
with h5py.File("OUT", "r") as f:
    print(f["samples"].shape[0], f["block_first_scan"].shape[0] * 100)
)";
const char* const kWavScans = R"(
import soundfile as sf
n = sf.info("OUT").frames
print(n, n)
)";

const char* const kSigrokScans = R"py(
import re, subprocess
show = subprocess.run(["sigrok-cli", "-i", "OUT", "--show"], capture_output=True, text=True).stdout
n = re.search("Analog sample count: ([0-9]+)", show).group(1)
print(n, n)
)py";

struct FullDiskCase {
  const char* name;
  const char* format;
  const char* reader;
};

void PrintTo(const FullDiskCase& c, std::ostream* os) {
  *os << c.name;
}

class LibraryFormatFullDisk : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(LibraryFormatFullDisk, EndsAtTheLastWholeBatchAndSaysWhatTheFileHolds) {
  const FullDiskCase& c = GetParam();
  ScratchFolder folder;
  std::string out = folder.path("run.out");
  constexpr std::uint64_t kLimit = 1000000;
  ToolRun run{
      {"acquire", "-c", "3", "-r", "3000", "-s", "100", "-b", "4000", "-f", c.format, "-o", out},
      "pace=fast:100",
      {}};
  run.file_size_limit = kLimit;
  ToolResult r = run_tool(run);
  EXPECT_EQ(r.exit_status, 1) << r.err;
  EXPECT_LE(static_cast<std::uint64_t>(size_of(out)), kLimit);
  PythonResult py = run_python(with_paths(c.reader, {{"OUT", out}}));
  ASSERT_EQ(py.status, 0) << py.out;
  std::uint64_t held = std::strtoull(py.out.c_str(), nullptr, 10);
  EXPECT_EQ(py.out, std::to_string(held) + " " + std::to_string(held) + "\n");
  EXPECT_GT(held, 0u);
  EXPECT_EQ(number_before(r.err, "scans x 3 channels to " + out), held) << r.err;
  EXPECT_NE(r.err.find("quenda: cannot write " + out + ": File too large; it holds the first " +
                       std::to_string(held) + " scans"),
            std::string::npos)
      << r.err;
}

INSTANTIATE_TEST_SUITE_P(Formats, LibraryFormatFullDisk,
                         ::testing::Values(FullDiskCase{"Hdf5", "hdf5", kHdf5Scans},
                                           FullDiskCase{"Wav", "wav", kWavScans},
                                           FullDiskCase{"Sigrok", "sr", kSigrokScans}),
                         [](const ::testing::TestParamInfo<FullDiskCase>& info) {
                           return info.param.name;
                         });

TEST(LibraryFormatStart, ARefusedStartLeavesTheFileAsItWasAndCreatesNone) {
  for (const char* format : {"hdf5", "wav", "sr"}) {
    ScratchFolder folder;
    std::string old_file = folder.path("old.out");
    write_file(old_file, "an earlier run");
    for (const std::string& path : {old_file, folder.path("new.out")}) {
      ToolResult r = run_tool(
          {{"acquire", "-c", "1", "-r", "1000", "-s", "10", "-b", "1", "-f", format, "-o", path},
           "refuse=0x222014:4101",
           {}});
      EXPECT_EQ(r.exit_status, 1) << r.err;
    }
    EXPECT_EQ(read_file(old_file), "an earlier run") << format;
    EXPECT_EQ(list_folder(folder), std::vector<std::string>{"old.out"}) << format;
  }
}

TEST(LibraryFormatStart, NeedsAFileAndTakesCompressionForHdf5Only) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"-f", "hdf5"}, "--format: hdf5 needs --output FILE"},
      {{"-f", "wav"}, "--format: wav needs --output FILE"},
      {{"-f", "wav", "-o", "x.wav", "--compress", "3"}, "--compress: only --format hdf5"},
      {{"-f", "npy", "-o", "x.npy", "--compress", "3"}, "--compress: only --format hdf5"},
      {{"-f", "hdf5", "-o", "x.h5", "--compress", "0"}, "--compress"},
      {{"-f", "hdf5", "-o", "x.h5", "--compress", "10"}, "--compress"},
  };
  for (const Case& c : cases) {
    ToolResult r = run_tool(
        {with_args({"acquire", "-c", "1", "-r", "1000", "-s", "10", "-b", "1"}, c.args), "", {}});
    EXPECT_EQ(r.exit_status, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace quenda_tool_tests
