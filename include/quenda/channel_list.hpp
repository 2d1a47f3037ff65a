// SPDX-License-Identifier: MIT
// Which of the card's channels a run keeps: "-c 4" (the first four: 0 to 3, as always) or a
// list such as "0,3,5-7". The card scans from channel 0 up to the highest one listed (it can
// only scan a prefix of its channels); only the listed ones are kept, in ascending order,
// and named by their card numbers. Header-only, standard C++17. The Python package follows
// the same rules; both are checked against tests/shared/channel_list_cases.json.
//
// A list is channel numbers and ranges A-B (A <= B) separated by commas, nothing else: no
// spaces, no empty items, no channel twice. A single number alone is a count, so that
// "-c 4" keeps meaning four channels; channel 3 alone is "3-3".
#ifndef QUENDA_CHANNEL_LIST_HPP
#define QUENDA_CHANNEL_LIST_HPP

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quenda/parsed.hpp"

namespace quenda {

class ChannelList {
 public:
  ChannelList() = default;
  // The first count channels, 0 to count - 1.
  static ChannelList first(unsigned count) {
    ChannelList list;
    for (unsigned c = 0; c < count; ++c) list.channels_.push_back(c);
    return list;
  }
  // Channels in any order; they are kept in ascending order. Call only with distinct numbers.
  static ChannelList of(std::vector<unsigned> channels) {
    ChannelList list;
    list.channels_ = std::move(channels);
    std::sort(list.channels_.begin(), list.channels_.end());
    return list;
  }

  // The card numbers kept, ascending.
  const std::vector<unsigned>& channels() const noexcept { return channels_; }
  std::size_t size() const noexcept { return channels_.size(); }
  // The channels the card scans: 0 up to the highest kept one.
  unsigned scanned() const noexcept { return channels_.empty() ? 0 : channels_.back() + 1; }
  // Whether every scanned channel is kept (no column to drop).
  bool keeps_all_scanned() const noexcept { return channels_.size() == scanned(); }
  // The position of card channel c among the kept ones, or size() when it is not kept.
  std::size_t position_of(unsigned c) const noexcept {
    auto it = std::lower_bound(channels_.begin(), channels_.end(), c);
    return it != channels_.end() && *it == c ? static_cast<std::size_t>(it - channels_.begin())
                                             : channels_.size();
  }
  // "0-3", "0,3,5-7": the list in its shortest form.
  std::string text() const {
    std::string out;
    for (std::size_t i = 0; i < channels_.size();) {
      std::size_t j = i;
      while (j + 1 < channels_.size() && channels_[j + 1] == channels_[j] + 1) ++j;
      if (!out.empty()) out += ',';
      out += std::to_string(channels_[i]);
      if (j > i) out += '-' + std::to_string(channels_[j]);
      i = j + 1;
    }
    return out;
  }

 private:
  std::vector<unsigned> channels_;
};

namespace detail {

// A channel number: decimal digits only, at most five of them.
inline bool channel_number(std::string_view text, unsigned& value) {
  if (text.empty() || text.size() > 5) return false;
  value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    value = value * 10 + static_cast<unsigned>(ch - '0');
  }
  return true;
}

}  // namespace detail

// Parses a count or a list for a card that scans up to card_channels channels.
inline Parsed<ChannelList> parse_channel_list(std::string_view text, unsigned card_channels) {
  const std::string shown(text);
  auto refuse = [&](const std::string& why) {
    return Parsed<ChannelList>::fail(shown + ": " + why +
                                     "; give a count (4: channels 0 to 3) or a list of card "
                                     "channels such as 0,3,5-7");
  };
  const std::string scans = card_channels == 0
                                ? std::string("the card scans none")
                                : "the card scans 0 to " + std::to_string(card_channels - 1);
  unsigned count = 0;
  if (text.find_first_of(",-") == std::string_view::npos) {
    if (!detail::channel_number(text, count)) return refuse("not a count or a channel list");
    if (count == 0) return refuse("no channel");
    if (count > card_channels) return refuse("more channels than " + scans);
    return Parsed<ChannelList>::ok(ChannelList::first(count));
  }
  std::vector<unsigned> channels;
  std::vector<bool> listed(card_channels);
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string_view item = text.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (item.empty()) return refuse("an empty item");
    const std::size_t dash = item.find('-');
    unsigned low = 0, high = 0;
    if (dash == std::string_view::npos) {
      if (!detail::channel_number(item, low)) {
        return refuse("\"" + std::string(item) + "\" is not a channel number");
      }
      high = low;
    } else if (!detail::channel_number(item.substr(0, dash), low) ||
               !detail::channel_number(item.substr(dash + 1), high)) {
      return refuse("\"" + std::string(item) + "\" is not a range A-B");
    } else if (low > high) {
      return refuse("the range " + std::string(item) + " runs downwards");
    }
    if (high >= card_channels) {
      return refuse("channel " + std::to_string(high) + " is not scanned (" + scans + ")");
    }
    for (unsigned c = low; c <= high; ++c) {
      if (listed[c]) return refuse("channel " + std::to_string(c) + " is listed twice");
      listed[c] = true;
      channels.push_back(c);
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return Parsed<ChannelList>::ok(ChannelList::of(std::move(channels)));
}

}  // namespace quenda

#endif
