// SPDX-License-Identifier: MIT
/* A first look at the card: identity, profile, property text, and one command block
 * exchanged with the firmware (the configuration record, then the calibration words). */
#include <stdio.h>
#include <string.h>

#include "quenda.h"

int main(void) {
  char name[8];
  int32_t scan_channels, model_value, profile_ten, reserved;
  uint32_t max_rate;
  float zero_code, full_scale;
  ConfigInfo(name, &scan_channels, &model_value, &max_rate, &profile_ten, &zero_code, &full_scale,
             &reserved);
  printf("card %s: %d scan channels, model value %d, up to %u samples/s\n", name,
         (int)scan_channels, (int)model_value, (unsigned)max_rate);
  printf("load left error code %d\n", (int)GetLastADError());

  char text[128];
  GetADPropString(text); /* GBK bytes; `iconv -f GBK` shows them as text */
  printf("property text: %u bytes\n", (unsigned)GetADPropStrSize());

  unsigned char command[100] = {CMD_CONFIG_RECORD};
  unsigned char response[100];
  if (!IOCtl(100, command, 100, response)) {
    printf("configuration record failed: %d\n", (int)GetLastADError());
    return 1;
  }
  printf("configuration record: scan channels %d\n",
         response[CONFIG_SCAN_CHANNELS] | response[CONFIG_SCAN_CHANNELS + 1] << 8);

  if (!Initial(QUENDA_INITIAL_P1, QUENDA_INITIAL_P2, QUENDA_INITIAL_P3, QUENDA_INITIAL_P4)) {
    printf("Initial failed: %d\n", (int)GetLastADError());
    return 1;
  }
  memset(command, 0, sizeof command);
  command[0] = 74; /* read the calibration words */
  command[3] = 1;
  if (!IOCtl(100, command, 100, response)) {
    printf("calibration read failed: %d\n", (int)GetLastADError());
    return 1;
  }
  printf("calibration words: offset %u, gain %u\n", response[0] | response[1] << 8,
         response[2] | response[3] << 8);
  return 0;
}
