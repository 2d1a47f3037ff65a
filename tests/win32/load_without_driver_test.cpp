// SPDX-License-Identifier: MIT
// QUENDA.dll loaded with LoadLibraryA on a machine without the card's driver: every function
// is found under its decorated name, the load leaves the profile of an unreachable card, what
// the library answers itself still works, everything that needs the driver fails with
// ERR_DEVICE_NOT_OPEN (or ERR_NOT_INITIALIZED where that check comes first), and the DLL
// unloads and loads again.
#include <cstdint>
#include <cstring>
#include <functional>

#include "harness.h"
#include "quenda_api.h"

namespace {

std::uint32_t le16(const unsigned char* p) {
  return p[0] | p[1] << 8;
}
std::uint32_t le32(const unsigned char* p) {
  return le16(p) | le16(p + 2) << 16;
}

// Near misses of the exported names, none of which may be found.
#ifdef _WIN64
constexpr const char* kNotExported[] = {"_StartIntr@28", "StartIntr@28", "_StartIntr",
                                        "startintr", "_GetLastADError@0", "GetLastADError@0",
                                        "DllMain", "DllMain@12"};
#else
constexpr const char* kNotExported[] = {"StartIntr",        "StartIntr@28", "_StartIntr",
                                        "GetLastADError",   "GetLastADError@0", "DllMain",
                                        "DllMain@12"};
#endif

void expect_only_the_exported_names(const QuendaApi& q) {
  EXPECT_INT(q.resolved, 34);
  for (const char* name : kNotExported) {
    if (!EXPECT(GetProcAddress(q.module, name) == nullptr)) std::printf("  exported: %s\n", name);
  }
}

void expect_unreachable_card_profile(const QuendaApi& q) {
  EXPECT_INT(q.GetLastADError(), ERR_DEVICE_NOT_OPEN);
  EXPECT_INT(q.GetLastADError(), ERR_DEVICE_NOT_OPEN);  // reading it does not clear it

  char name[16];
  std::memset(name, 'x', sizeof name);
  std::int32_t scan_channels = -1, model_value = -1, ten = -1, reserved = -1;
  std::uint32_t max_rate = 1;
  float zero = 0, full_scale = 0;
  q.ConfigInfo(name, &scan_channels, &model_value, &max_rate, &ten, &zero, &full_scale, &reserved);
  EXPECT(std::memcmp(name, "ZOR3816", 8) == 0);
  EXPECT_INT(name[8], 'x');  // 8 bytes written, no more
  EXPECT_INT(scan_channels, 32);
  EXPECT_INT(model_value, 10000);
  EXPECT_INT(max_rate, 0);
  EXPECT_INT(ten, 10);
  EXPECT(zero == 2048.0f);
  EXPECT(full_scale == 4095.0f);
  EXPECT_INT(reserved, 0);
  EXPECT_INT(q.GetLastADError(), ERR_DEVICE_NOT_OPEN);  // ConfigInfo leaves it alone
}

void expect_config_record_answered(const QuendaApi& q) {
  unsigned char command[100] = {CMD_CONFIG_RECORD};
  unsigned char record[100];
  std::memset(record, 0xEE, sizeof record);
  EXPECT_INT(q.IOCtl(100, command, 100, record), 1);
  EXPECT_INT(q.GetLastADError(), ERR_NONE);
  struct Field {
    int offset, width;
    std::uint32_t value;
  };
  const Field fields[] = {
      {CONFIG_BASE_CHANNELS, 2, 32},     {CONFIG_SCAN_CHANNELS, 2, 32},
      {CONFIG_MODEL_VALUE, 2, 10000},    {CONFIG_MAX_SAMPLE_RATE, 4, 0},
      {CONFIG_PROFILE_TEN, 2, 10},       {CONFIG_ZERO_CODE, 4, 2048},
      {CONFIG_FULL_SCALE_CODE, 4, 4095}, {CONFIG_PROFILE_BYTE20, 1, 11},
      {CONFIG_FIXED_TEN, 1, 10},         {CONFIG_FIXED_1000, 2, 1000},
      {CONFIG_SCAN_CHANNELS_2, 2, 32},   {CONFIG_FIXED_2000, 2, 2000},
      {CONFIG_PROFILE_WORD39, 2, 128},   {CONFIG_PROFILE_BYTE41, 1, 73},
      {CONFIG_CAL_READ_CODE, 1, 74},     {CONFIG_PROFILE_BYTE43, 1, 1},
  };
  for (const Field& f : fields) {
    const unsigned char* p = record + f.offset;
    std::uint32_t value = f.width == 1 ? p[0] : f.width == 2 ? le16(p) : le32(p);
    if (!EXPECT_INT(value, f.value)) std::printf("  record offset %d\n", f.offset);
  }
  bool rest_zero = true;
  for (int i = CONFIG_RECORD_SIZE; i < 100; ++i) rest_zero = rest_zero && record[i] == 0;
  EXPECT(rest_zero);

  // Any other command goes to the driver, which is not there.
  unsigned char other[100] = {70, 64};
  EXPECT_INT(q.IOCtl(100, other, 100, record), 0);
  EXPECT_INT(q.GetLastADError(), ERR_DEVICE_NOT_OPEN);
}

void expect_channel_frequencies_of_model_0(const QuendaApi& q) {
  struct Row {
    std::int32_t channels, rate;
    double frequency;
  };
  const Row rows[] = {
      {1, 7000, 7001.166861},
      {4, 7000, 1750.036459},
      {4, 1000, 250.0},
      {1, 2999, 3000.0},
      {16, 3000, 187.0003584},
      {17, 3000, 183.1082628},
      {4, -10, 0.025},
      {1, 0, 1.0},
      {1, -1, 1.0},
      {8, 44100, 5512.172715},
      {1, 150000, 100000.0},
      {4, 1234, 308.3564601},
  };
  for (const Row& r : rows) {
    if (!EXPECT_NEAR(q.ChannelFrq(r.channels, r.rate), r.frequency, 1e-9)) {
      std::printf("  ChannelFrq(%d, %d)\n", static_cast<int>(r.channels), static_cast<int>(r.rate));
    }
  }
  EXPECT_INT(q.GetLastADError(), ERR_DEVICE_NOT_OPEN);  // ChannelFrq leaves it alone
}

void expect_driver_calls_fail(const QuendaApi& q) {
  std::uint16_t words[128] = {};
  unsigned char block[4096] = {};
  std::uint32_t tail = 0;
  float frequency = 1.5f;
  struct Call {
    const char* name;
    std::function<std::uint32_t()> call;
    std::int32_t error;
  };
  const Call calls[] = {
      {"Initial", [&] { return q.Initial(1, 2, 3, 4); }, ERR_DEVICE_NOT_OPEN},
      {"CardFrequency", [&] { return q.CardFrequency(&frequency); }, ERR_DEVICE_NOT_OPEN},
      {"StartIntr", [&] { return q.StartIntr(1, 100, 0, 4, 1000, 0, 0); }, ERR_NOT_INITIALIZED},
      {"StartSnapshot", [&] { return q.StartSnapshot(1, 100, 0, 4, 1000, 0, 0, 0); },
       ERR_NOT_INITIALIZED},
      {"StopIntr", [&] { return q.StopIntr(); }, ERR_NOT_INITIALIZED},
      {"QueryBuf", [&] { return q.QueryBuf(); }, ERR_NOT_INITIALIZED},
      {"ADResult", [&] { return q.ADResult(block); }, ERR_NOT_INITIALIZED},
      {"ADResultRecent", [&] { return q.ADResultRecent(block); }, ERR_NOT_INITIALIZED},
      {"GetSnapshot", [&] { return q.GetSnapshot(block, 5, &tail); }, ERR_NOT_INITIALIZED},
      {"RegisterNotify", [&] { return q.RegisterNotify(0, 1, 0x400, 2, 3); }, ERR_DEVICE_NOT_OPEN},
      {"Zor_Init", [&] { return q.Zor_Init(1, 2, 3); }, ERR_DEVICE_NOT_OPEN},
      {"Zor_DI", [&] { return q.Zor_DI(4, words); }, ERR_DEVICE_NOT_OPEN},
      {"Zor_DO", [&] { return q.Zor_DO(1, 2); }, ERR_DEVICE_NOT_OPEN},
      {"Zor_SetPGA", [&] { return q.Zor_SetPGA(1); }, ERR_DEVICE_NOT_OPEN},
      {"Zor_SetChn", [&] { return q.Zor_SetChn(1); }, ERR_DEVICE_NOT_OPEN},
      {"Zor_StartAD", [&] { return q.Zor_StartAD(); }, ERR_DEVICE_NOT_OPEN},
      {"Zor_ADR1", [&] { return q.Zor_ADR1(words); }, ERR_DEVICE_NOT_OPEN},
      {"Zor_ADResult", [&] { return q.Zor_ADResult(4, words); }, ERR_DEVICE_NOT_OPEN},
      {"Zor_DA", [&] { return q.Zor_DA(100, 1); }, ERR_DEVICE_NOT_OPEN},
      {"Zor_CounterOut", [&] { return q.Zor_CounterOut(1, 2, 3, 4); }, ERR_DEVICE_NOT_OPEN},
      {"Zor_USB_Inportb", [&] { return q.Zor_USB_Inportb(0x10, 4, words); }, ERR_DEVICE_NOT_OPEN},
      {"Zor_USB_Outportb", [&] { return q.Zor_USB_Outportb(0x10, 4, words); }, ERR_DEVICE_NOT_OPEN},
      {"inportb", [&] { return q.inportb(0x378); }, ERR_DEVICE_NOT_OPEN},
      {"inport", [&] { return q.inport(0x378); }, ERR_DEVICE_NOT_OPEN},
      {"inportdw", [&] { return q.inportdw(0x378); }, ERR_DEVICE_NOT_OPEN},
  };
  for (const Call& c : calls) {
    q.ChannelFrq(1, 1000);  // leaves LastError alone; the call below must set it itself
    bool ok = EXPECT_INT(c.call(), 0);
    ok = EXPECT_INT(q.GetLastADError(), c.error) && ok;
    if (!ok) std::printf("  in %s\n", c.name);
  }
  EXPECT(frequency == 1.5f);  // written only on success

  // The writes return nothing; the code tells.
  const std::function<void()> writes[] = {
      [&] { q.outportb(0x378, 1); }, [&] { q.outport(0x378, 1); }, [&] { q.outportdw(0x378, 1); }};
  for (const auto& write : writes) {
    unsigned char none[100] = {CMD_CONFIG_RECORD};
    q.IOCtl(100, none, 100, block);  // leaves ERR_NONE
    write();
    EXPECT_INT(q.GetLastADError(), ERR_DEVICE_NOT_OPEN);
  }

  // What the library answers itself needs no driver.
  char text[80] = {};
  EXPECT_INT(q.GetADPropStrSize(), 70);
  EXPECT_INT(q.GetADPropString(text), 1);
  EXPECT(std::strncmp(text, "QM3816", 6) == 0);
  EXPECT_INT(std::strlen(text), 70);
}

}  // namespace

int main() {
  QuendaApi q = load_quenda("QUENDA.dll");
  if (!EXPECT(q.module != nullptr) || !EXPECT_INT(q.resolved, 34)) {
    return quenda_report("load_without_driver");
  }
  expect_only_the_exported_names(q);
  expect_unreachable_card_profile(q);
  expect_config_record_answered(q);
  expect_channel_frequencies_of_model_0(q);
  expect_driver_calls_fail(q);

  unsigned char command[100] = {CMD_CONFIG_RECORD}, record[100];
  EXPECT_INT(q.IOCtl(100, command, 100, record), 1);  // leaves ERR_NONE behind
  EXPECT(FreeLibrary(q.module) != 0);
  EXPECT(GetModuleHandleA("QUENDA.dll") == nullptr);  // really unloaded

  // Loaded again, it starts from scratch: the load's own outcome, not the last call's.
  QuendaApi again = load_quenda("QUENDA.dll");
  if (EXPECT_INT(again.resolved, 34)) {
    EXPECT_INT(again.GetLastADError(), ERR_DEVICE_NOT_OPEN);
    EXPECT(FreeLibrary(again.module) != 0);
  }
  return quenda_report("load_without_driver");
}
