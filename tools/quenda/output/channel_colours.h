// SPDX-License-Identifier: MIT
// One colour per channel, the same in the plot and in the summary on a terminal.
#ifndef QUENDA_TOOL_CHANNEL_COLOURS_H
#define QUENDA_TOOL_CHANNEL_COLOURS_H

#include <array>
#include <string>

namespace quenda_tool {

struct Rgb {
  int r, g, b;
};

inline constexpr std::array<Rgb, 10> kChannelColours{{{31, 119, 180},
                                                      {214, 39, 40},
                                                      {44, 160, 44},
                                                      {255, 127, 14},
                                                      {148, 103, 189},
                                                      {140, 86, 75},
                                                      {227, 119, 194},
                                                      {127, 127, 127},
                                                      {188, 189, 34},
                                                      {23, 190, 207}}};

inline const Rgb& channel_rgb(unsigned channel) {
  return kChannelColours[channel % kChannelColours.size()];
}

// text in the channel's colour, for a terminal that shows 24-bit colour.
std::string in_channel_colour(const std::string& text, unsigned channel);

// Whether to colour the text on stderr: a terminal, and NO_COLOR not set.
bool colour_wanted_on_stderr();

}  // namespace quenda_tool

#endif
