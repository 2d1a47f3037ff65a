// SPDX-License-Identifier: MIT
#include "output/channel_colours.h"

#include <unistd.h>

#include <cstdlib>

#include "support/format.h"
#include "support/platform.h"

namespace quenda_tool {

std::string in_channel_colour(const std::string& text, unsigned channel) {
  const Rgb& c = channel_rgb(channel);
  return format_text("\033[38;2;%d;%d;%dm%s\033[0m", c.r, c.g, c.b, text.c_str());
}

bool colour_wanted_on_stderr() {
  const char* no_colour = std::getenv("NO_COLOR");
  return is_terminal(STDERR_FILENO) && (no_colour == nullptr || *no_colour == '\0');
}

}  // namespace quenda_tool
