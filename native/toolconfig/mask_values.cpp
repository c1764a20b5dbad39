// String values: masked whole, or by the shapes of what they hold.

#include "native/support/text.hpp"
#include "native/toolconfig/mask_internal.hpp"

namespace velmar::toolconfig::masking {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code point of `digits` hexadecimal digits at `at`, or -1.
long hex_number(std::string_view text, std::size_t at, std::size_t digits) {
  if (text.size() - at < digits) return -1;
  long value = 0;
  for (std::size_t k = 0; k < digits; ++k) {
    const int digit = hex_value(text[at + k]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

}  // namespace

std::string decode_escapes(std::string_view content) {
  std::string out;
  out.reserve(content.size());
  for (std::size_t i = 0; i < content.size(); ++i) {
    if (content[i] != '\\' || i + 1 == content.size()) {
      out += content[i];
      continue;
    }
    const char next = content[i + 1];
    switch (next) {
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'u':
      case 'U': {
        const std::size_t digits = next == 'u' ? 4 : 8;
        const long code = hex_number(content, i + 2, digits);
        if (code < 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
          out += "\\";
          out += next;
          break;
        }
        text::append_utf8(out, static_cast<char32_t>(code));
        i += digits;
        break;
      }
      default:
        // \" \\ \/ and a TOML line ending backslash (which joins the lines:
        // its white space and line breaks go).
        if (next == '\n' || next == '\r' || next == ' ' || next == '\t') {
          std::size_t k = i + 1;
          while (k < content.size() &&
                 (content[k] == ' ' || content[k] == '\t' || content[k] == '\n' || content[k] == '\r')) {
            ++k;
          }
          i = k - 1;
          continue;
        }
        out += next;
    }
    ++i;
  }
  return out;
}

void string_value(std::string_view text, Range content, std::string_view decoded, bool secret, Ranges& out) {
  if (content.end <= content.begin) return;
  if (secret) {
    out.push_back(content);
    return;
  }
  Ranges found;
  shape_ranges(decoded, 0, found);
  if (found.empty()) return;
  const std::string_view written = text.substr(content.begin, content.end - content.begin);
  if (written == decoded) {
    for (const Range& r : found) out.push_back({content.begin + r.begin, content.begin + r.end});
  } else {
    // Escapes move the secret's characters apart in the file: all of it.
    out.push_back(content);
  }
}

}  // namespace velmar::toolconfig::masking
