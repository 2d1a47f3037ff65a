// SPDX-License-Identifier: MIT
/* A C client of QUENDA.dll as an application links it: it includes quenda.h and calls the
   functions by name, resolved by an import library (the shipped libquenda.dll.a, or one that
   dlltool made from the shipped QUENDA.def). It runs beside the simulated-card QUENDA.dll and
   does a block acquisition with its window receiving the messages. */
#include "block_acquisition.h"

#ifndef CLIENT_NAME
#define CLIENT_NAME "import_client"
#endif

int main(void) {
  struct QuendaCalls q;
  char name[8];
  int32_t scan_channels, model_value, ten, reserved;
  uint32_t max_rate;
  float zero, full_scale;

  ConfigInfo(name, &scan_channels, &model_value, &max_rate, &ten, &zero, &full_scale, &reserved);
  EXPECT_INT(scan_channels, 32);
  EXPECT_INT(max_rate, 100000); /* the simulated card's default rate code */

  q.GetLastADError = GetLastADError;
  q.Initial = Initial;
  q.RegisterNotify = RegisterNotify;
  q.StartIntr = StartIntr;
  q.QueryBuf = QueryBuf;
  q.ADResult = ADResult;
  q.StopIntr = StopIntr;
  block_acquisition(&q);
  return quenda_report(CLIENT_NAME);
}
