// The entry of the formats' module (quenda_formats.so): the table of the makers that this
// build has, which the tool takes when a run asks for one of them (output/format_module.h).
#include "output/format_module.h"

#if QUENDA_HAVE_HDF5
#include "output/libraries/hdf5_container.h"
#endif
#if QUENDA_HAVE_SNDFILE
#include "output/libraries/wav_container.h"
#endif
#if QUENDA_HAVE_ZIP
#include "output/libraries/sigrok_container.h"
#endif
#if QUENDA_HAVE_MOSQUITTO
#include "output/libraries/mqtt_publisher.h"
#endif

extern "C" __attribute__((visibility("default"))) const quenda_tool::FormatModuleEntries*
QUENDA_FORMATS_ENTRY() {
  using namespace quenda_tool;
  static const FormatModuleEntries entries = {
#if QUENDA_HAVE_HDF5
    hdf5_container,
#else
    nullptr,
#endif
#if QUENDA_HAVE_SNDFILE
    wav_container,
#else
    nullptr,
#endif
#if QUENDA_HAVE_ZIP
    sigrok_container,
#else
    nullptr,
#endif
#if QUENDA_HAVE_MOSQUITTO
    mqtt_publisher,
#else
    nullptr,
#endif
  };
  return &entries;
}
