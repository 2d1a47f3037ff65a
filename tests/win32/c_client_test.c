// SPDX-License-Identifier: MIT
/* A C client of QUENDA.dll that calls the functions by name through include/quenda.h and the
   import library libquenda.dll.a, as an application would, on a machine without the card's
   driver. */
#include <string.h>

#include "harness.h"
#include "quenda.h"

int main(void) {
  char name[8];
  int32_t scan_channels, model_value, ten, reserved;
  uint32_t max_rate;
  float zero, full_scale;
  unsigned char command[100] = {CMD_CONFIG_RECORD};
  unsigned char record[100];

  EXPECT_INT(GetLastADError(), ERR_DEVICE_NOT_OPEN);

  ConfigInfo(name, &scan_channels, &model_value, &max_rate, &ten, &zero, &full_scale, &reserved);
  EXPECT(memcmp(name, "ZOR3816", 8) == 0);
  EXPECT_INT(scan_channels, 32);
  EXPECT_INT(model_value, 10000);
  EXPECT_INT(max_rate, 0);

  EXPECT_INT(IOCtl(100, command, 100, record), 1);
  EXPECT_INT(record[CONFIG_SCAN_CHANNELS] | record[CONFIG_SCAN_CHANNELS + 1] << 8, 32);
  EXPECT_INT(GetLastADError(), ERR_NONE);

  EXPECT_NEAR(ChannelFrq(1, 7000), 7001.166861, 1e-9);
  EXPECT_NEAR(ChannelFrq(16, 3000), 187.0003584, 1e-9);

  EXPECT_INT(Initial(1, 2, 3, 4), 0);
  EXPECT_INT(GetLastADError(), ERR_DEVICE_NOT_OPEN);
  EXPECT_INT(StartIntr(1, 100, 0, 4, 1000, 0, 1), 0);
  EXPECT_INT(GetLastADError(), ERR_NOT_INITIALIZED);
  EXPECT_INT(inportdw(0x378), 0);
  EXPECT_INT(GetLastADError(), ERR_DEVICE_NOT_OPEN);
  EXPECT_INT(IOCtl(100, command, 100, record), 1);
  outportb(0x378, 0x55);
  EXPECT_INT(GetLastADError(), ERR_DEVICE_NOT_OPEN);
  return quenda_report("c_client");
}
