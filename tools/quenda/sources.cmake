# SPDX-License-Identifier: MIT
# The tool's sources but main.cpp, one list for the Linux and the Windows build (CMakeLists.txt
# and windows.cmake include it). By group, each standing only on those before it
# (docs/architecture.md): support/ < reading/ < output/ < commands/ < scope/. The OS services
# and the plot each have one file per platform, in the if(WIN32) blocks. Paths are from this
# folder; QUENDA_TOOL_SOURCES holds them absolute.
set(QUENDA_TOOL_SOURCE_NAMES
  # support/: error texts, formatting, card queries, the stop request, the OS services.
  support/card_presence.cpp
  support/card_queries.cpp
  support/error_codes.cpp
  support/format.cpp
  support/number_text.cpp
  support/sample_units.cpp
  support/stop_wakes.cpp
  support/text_encoding.cpp
  support/tool_version.cpp
  # reading/: the block loop over the C++ API's acquisition, its statistics and lost blocks.
  reading/block_loop.cpp
  reading/channel_statistics.cpp
  reading/interleaved_sums.cpp
  reading/run_span.cpp
  # output/: CSV, binary, plot, the progress line and the run's summary.
  output/buffered_output.cpp
  output/channel_colours.cpp
  output/file_formats.cpp
  output/library_output.cpp
  output/metadata_fields.cpp
  output/metadata_file.cpp
  output/npy_format.cpp
  output/plot_file.cpp
  output/progress_line.cpp
  output/run_metadata.cpp
  output/run_output.cpp
  output/run_outputs.cpp
  output/run_summary.cpp
  output/sample_writers.cpp
  output/stream_output.cpp
  output/waveform_envelope.cpp
  # commands/: one file per command, and their options.
  commands/command_acquire.cpp
  commands/command_completion.cpp
  commands/command_direct.cpp
  commands/command_info.cpp
  commands/command_port.cpp
  commands/command_rate.cpp
  commands/command_read.cpp
  commands/command_replay.cpp
  commands/command_serve.cpp
  commands/command_snapshot.cpp
  commands/info_json.cpp
  commands/option_checks.cpp
  commands/rate_options.cpp
  commands/unit_options.cpp)
if(WIN32)
  # The plot (PLplot cross-built, or its refusal without it) and scope/ are added by
  # windows.cmake.
  list(APPEND QUENDA_TOOL_SOURCE_NAMES
    support/platform_win32.cpp
    support/stop_request_win32.cpp)
else()
  # The plot's drawing itself is a module of its own (output/waveform_plot_module.cpp with
  # output/plot_ticks.cpp, in CMakeLists.txt), and so are the formats a library writes
  # (output/libraries/); scope/ is its own library (scope/CMakeLists.txt).
  list(APPEND QUENDA_TOOL_SOURCE_NAMES
    support/module_loader_posix.cpp
    support/platform_posix.cpp
    support/stop_request.cpp
    output/format_module_posix.cpp
    output/plot_ticks.cpp
    output/waveform_plot.cpp)
endif()
list(TRANSFORM QUENDA_TOOL_SOURCE_NAMES PREPEND ${CMAKE_CURRENT_LIST_DIR}/
     OUTPUT_VARIABLE QUENDA_TOOL_SOURCES)
# quenda replay reads recordings with the library's own reader of their format.
list(APPEND QUENDA_TOOL_SOURCES ${PROJECT_SOURCE_DIR}/src/transport/recording/recording_format.cpp)
