// SPDX-License-Identifier: MIT
#include "transport/recording/recording_format.h"

#include <charconv>
#include <limits>

namespace quenda::transport::recording {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void append_hex(std::string& line, const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) {
    line += '-';
    return;
  }
  for (std::size_t i = 0; i < size; ++i) {
    line += kHexDigits[bytes[i] >> 4];
    line += kHexDigits[bytes[i] & 0xF];
  }
}

void append_code(std::string& line, std::uint32_t code) {
  static constexpr char kUpper[] = "0123456789ABCDEF";
  line += "0x";
  int top = 28;
  while (top > 20 && ((code >> top) & 0xF) == 0) top -= 4;
  for (int shift = top; shift >= 0; shift -= 4) line += kUpper[(code >> shift) & 0xF];
}

// Reads words off the front of a line.
class Words {
 public:
  explicit Words(std::string_view line) : rest_(line) {}
  std::string_view next() {
    const auto end = rest_.find(' ');
    const std::string_view word = rest_.substr(0, end);
    rest_ = end == std::string_view::npos ? std::string_view{} : rest_.substr(end + 1);
    return word;
  }
  bool done() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

template <typename Number>
bool whole(std::string_view text, Number& value, int base = 10) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return error == std::errc{} && end == text.data() + text.size();
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool hex_bytes(std::string_view text, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  if (text == "-") return true;
  if (text.empty() || text.size() % 2 != 0) return false;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = hex_value(text[i]), low = hex_value(text[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return true;
}

bool field(std::string_view word, std::string_view name, std::string_view& value) {
  if (word.substr(0, name.size()) != name) return false;
  value = word.substr(name.size());
  return true;
}

// Parses one line after its time. Returns the reason when it does not parse.
std::string_view parse_event(Words& words, Record& record) {
  const std::string_view first = words.next();
  if (first == "open") {
    const std::string_view how = words.next();
    if (how == "ok") {
      record.kind = Record::Kind::open;
    } else if (how == "failed") {
      record.kind = Record::Kind::open_failed;
    } else {
      return "an open is \"open ok\" or \"open failed\"";
    }
    return words.done() ? std::string_view{} : "words after the open";
  }
  if (first == "close" || first == "notify") {
    record.kind = first == "close" ? Record::Kind::close : Record::Kind::notify;
    return words.done() ? std::string_view{} : "words after the event";
  }
  record.kind = Record::Kind::request;
  if (first.size() < 8 || first.substr(0, 2) != "0x" || !whole(first.substr(2), record.code, 16)) {
    return "not an event: open, close, notify or a control code 0x...";
  }
  const std::string_view answer = words.next();
  if (answer != "ok" && answer != "refused") return "the answer is \"ok\" or \"refused\"";
  record.accepted = answer == "ok";
  std::string_view value;
  if (!field(words.next(), "in=", value) || !hex_bytes(value, record.in)) {
    return "in= holds the input bytes in lower-case hex, or -";
  }
  if (!field(words.next(), "out=", value) || !whole(value, record.out_size)) {
    return "out= holds the output size in decimal";
  }
  if (!field(words.next(), "got=", value)) return "got= is missing";
  record.got_dropped = 0;
  if (const auto plus = value.find('+'); plus != std::string_view::npos) {
    if (!whole(value.substr(plus + 1), record.got_dropped)) return "got=...+K: K is not a number";
    value = value.substr(0, plus);
  }
  if (!hex_bytes(value, record.got)) return "got= holds the output bytes in lower-case hex, or -";
  if (record.got.size() + std::uint64_t{record.got_dropped} > record.out_size) {
    return "got= holds more bytes than out= asked for";
  }
  if (record.in.size() > std::numeric_limits<std::uint32_t>::max()) return "in= is too long";
  return words.done() ? std::string_view{} : "words after got=";
}

}  // namespace

std::string format_request(std::uint32_t code, const std::uint8_t* in, std::uint32_t in_size,
                           std::uint32_t out_size) {
  std::string line;
  append_code(line, code);
  line += " in=";
  append_hex(line, in, in_size);
  line += " out=" + std::to_string(out_size);
  return line;
}

std::string format_record(const Record& record) {
  std::string line = std::to_string(record.time_us) + ' ';
  switch (record.kind) {
    case Record::Kind::open: return line + "open ok";
    case Record::Kind::open_failed: return line + "open failed";
    case Record::Kind::close: return line + "close";
    case Record::Kind::notify: return line + "notify";
    case Record::Kind::request: break;
  }
  append_code(line, record.code);
  line += record.accepted ? " ok in=" : " refused in=";
  append_hex(line, record.in.data(), record.in.size());
  line += " out=" + std::to_string(record.out_size) + " got=";
  append_hex(line, record.got.data(), record.got.size());
  if (record.got_dropped != 0) line += '+' + std::to_string(record.got_dropped);
  return line;
}

bool parse_recording(std::string_view text, std::vector<Record>& records, std::string& error) {
  records.clear();
  std::size_t number = 0;
  std::uint64_t last_time = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (number == 1) {
      if (line != kFirstLine) {
        error = "line 1: not a recording of this format (it starts with \"" +
                std::string(kFirstLine) + "\")";
        return false;
      }
      continue;
    }
    if (line.empty() || line.front() == '#') continue;
    Words words(line);
    Record record;
    if (!whole(words.next(), record.time_us)) {
      error = "line " + std::to_string(number) + ": it does not start with its time in microseconds";
      return false;
    }
    if (record.time_us < last_time) {
      error = "line " + std::to_string(number) + ": its time is before the line above's";
      return false;
    }
    last_time = record.time_us;
    if (const std::string_view reason = parse_event(words, record); !reason.empty()) {
      error = "line " + std::to_string(number) + ": " + std::string(reason);
      return false;
    }
    records.push_back(std::move(record));
  }
  if (number == 0) {
    error = "the recording is empty";
    return false;
  }
  return true;
}

}  // namespace quenda::transport::recording
