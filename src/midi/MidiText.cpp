/*
 * Turns bytes into upper-case hexadecimal text. One template, AppendTo, serves both QString and
 * std::string through a per-character converter, and the other functions build on the two appends.
 */
#include "MidiText.h"

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

template <typename Text, typename Char>
void AppendTo(Text& text, std::span<const uint8_t> bytes, Char (*make)(char)) {
  // The flag puts a space before every byte but the first, so nothing leads the text.
  bool first = true;
  for (uint8_t byte : bytes) {
    if (!first) text += make(' ');
    first = false;
    // High nibble first, then the low one: 0x3C gives "3C".
    text += make(kDigits[byte >> 4]);
    text += make(kDigits[byte & 0x0F]);
  }
}

QLatin1Char Latin1(char c) { return QLatin1Char(c); }
char Plain(char c) { return c; }

}  // namespace

void AppendHexBytes(QString& text, std::span<const uint8_t> bytes) {
  // Three characters per byte cover two digits plus a separator.
  text.reserve(text.size() + static_cast<qsizetype>(3 * bytes.size()));
  AppendTo(text, bytes, &Latin1);
}

void AppendHexBytes(std::string& text, std::span<const uint8_t> bytes) {
  text.reserve(text.size() + 3 * bytes.size());
  AppendTo(text, bytes, &Plain);
}

QString HexBytesText(std::span<const uint8_t> bytes) {
  QString text;
  AppendHexBytes(text, bytes);
  return text;
}

QString HexByteText(uint8_t byte) { return HexBytesText(std::span<const uint8_t>(&byte, 1)); }

void SysexToHexText(const uint8_t* data, uint16_t byteCount, std::string& text) {
  constexpr uint16_t kMostShown = 500;
  text.clear();
  // A 600-byte message shows only its first 500 bytes.
  const size_t bytes = byteCount < kMostShown ? byteCount : kMostShown;
  if (bytes == 0 || data == nullptr) return;
  AppendHexBytes(text, std::span<const uint8_t>(data, bytes));
  // Unlike AppendHexBytes, this ends with a space, so every byte, including the last, is followed
  // by one.
  text += ' ';
}
