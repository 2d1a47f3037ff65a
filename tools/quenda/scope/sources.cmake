# SPDX-License-Identifier: MIT
# The live view's sources that both platforms build (relative to this folder); each platform
# adds its system random source and its browser launch.
set(QUENDA_SCOPE_COMMON_SOURCES
  access_token.cpp
  client_messages.cpp
  connection_slots.cpp
  frame_encoder.cpp
  http_session.cpp
  live_state.cpp
  page_assets.cpp
  page_socket.cpp
  redirect_page.cpp
  request_checks.cpp
  sample_history.cpp
  scope_command.cpp
  scope_server.cpp
  server_messages.cpp
  trigger_search.cpp)
