// SPDX-License-Identifier: MIT
// One colour per channel, the same in the plot, in the summary on a terminal and in the live
// view.
#ifndef QUENDA_TOOL_CHANNEL_COLOURS_H
#define QUENDA_TOOL_CHANNEL_COLOURS_H

#include <array>
#include <string>

namespace quenda_tool {

struct Rgb {
  int r, g, b;
};

// One colour for each channel up to the card's most (32): the ten of old first, then the
// colour farthest (in CIELAB) from all before it, among those neither too light for a white
// ground nor too dark to tell apart; the first 16 are at least 27 CIE76 units from each
// other. The plot, the terminal summary and the live view's page (sent in its greeting) all
// take them from here.
inline constexpr std::array<Rgb, 32> kChannelColours{{
    {31, 119, 180}, {214, 39, 40},   {44, 160, 44},   {255, 127, 14},  {148, 103, 189},
    {140, 86, 75},  {227, 119, 194}, {127, 127, 127}, {188, 189, 34},  {23, 190, 207},
    {0, 0, 255},    {255, 30, 255},  {0, 75, 30},     {90, 0, 165},    {255, 0, 120},
    {120, 0, 75},   {150, 105, 0},   {150, 195, 135}, {0, 105, 255},   {255, 150, 120},
    {195, 0, 165},  {0, 210, 0},     {195, 105, 255}, {180, 180, 225}, {75, 60, 90},
    {120, 30, 0},   {195, 165, 120}, {75, 60, 0},     {0, 60, 150},    {0, 150, 120},
    {90, 120, 15},  {240, 105, 135},
}};

inline const Rgb& channel_rgb(unsigned channel) {
  return kChannelColours[channel % kChannelColours.size()];
}

// text in the channel's colour, for a terminal that shows 24-bit colour.
std::string in_channel_colour(const std::string& text, unsigned channel);

// Whether to colour the text on stderr: a terminal, and NO_COLOR not set.
bool colour_wanted_on_stderr();

}  // namespace quenda_tool

#endif
