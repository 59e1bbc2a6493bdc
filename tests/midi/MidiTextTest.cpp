/*
 * Checks the text forms of MIDI bytes: upper-case hex with two digits per byte, with the
 * whole-list forms separating bytes by blanks. That text is either returned as a QString or
 * appended to a std::string. The sysex form is given a pointer and a count, puts a blank after
 * every byte, replaces what its string held, and stops at 500 bytes.
 */
#include "MidiText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

struct TextCase {
  const char* name;
  std::vector<uint8_t> bytes;
  const char* text;
};

// Lets gtest show a failing case by its name rather than its bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class HexBytesTextCase : public ::testing::TestWithParam<TextCase> {};

TEST_P(HexBytesTextCase, ShowsEachByteAsTwoUpperCaseDigitsSeparatedByBlanks) {
  const TextCase& c = GetParam();
  EXPECT_EQ(HexBytesText(c.bytes), QString::fromLatin1(c.text));
  // The "> " prefix shows that AppendHexBytes keeps what the string already holds.
  std::string plain = "> ";
  AppendHexBytes(plain, c.bytes);
  EXPECT_EQ(plain, std::string("> ") + c.text) << "the same text in a std::string, appended";
}

// Each case's name becomes its test's suffix.
INSTANTIATE_TEST_SUITE_P(MidiText, HexBytesTextCase,
                         ::testing::Values(TextCase{"None", {}, ""}, TextCase{"OneByte", {0x0A}, "0A"},
                                           TextCase{"NoteOn", {0x90, 0x3C, 0x40}, "90 3C 40"},
                                           TextCase{"Extremes", {0x00, 0xFF, 0x7F, 0x80}, "00 FF 7F 80"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MidiText, OneByteHasALeadingZero) {
  EXPECT_EQ(HexByteText(0x05), QStringLiteral("05"));
  EXPECT_EQ(HexByteText(0xF7), QStringLiteral("F7"));
}

struct HexCase {
  const char* name;
  std::vector<uint8_t> bytes;
  uint16_t count;
  std::string text;
};

void PrintTo(const HexCase& c, std::ostream* os) { *os << c.name; }

class SysexToHexTextCase : public ::testing::TestWithParam<HexCase> {};

TEST_P(SysexToHexTextCase, RendersThatManyBytesInUpperCaseHexEachFollowedByABlank) {
  const HexCase& c = GetParam();
  // The expected text lacks "previous", so SysexToHexText replaces the string's contents.
  std::string text = "previous";
  SysexToHexText(c.bytes.data(), c.count, text);
  EXPECT_EQ(text, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    SysexToHexText, SysexToHexTextCase,
    ::testing::Values(HexCase{"WholeMessage", {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, 6, "F0 7E 7F 06 01 F7 "},
                      HexCase{"OddLengthShowsItsLastByte", {0xF0, 0x0A, 0xB0, 0x01, 0x02, 0x03, 0xF7}, 7,
                              "F0 0A B0 01 02 03 F7 "},
                      HexCase{"NoBytes", {0xF0, 0xF7}, 0, ""},
                      HexCase{"FewerThanHeld", {0xF0, 0x01, 0x02, 0x03, 0xF7}, 2, "F0 01 "}),
    [](const auto& info) { return std::string(info.param.name); });

// Of 600 bytes given, only bytes 0 to 499 appear: 500 bytes of three characters is 1500, and
// offset 1491 starts byte 497, so the tail holds bytes 497 to 499.
TEST(SysexToHexText, ShowsAtMost500Bytes) {
  std::vector<uint8_t> bytes(600, 0x55);
  bytes[0] = 0xF0;
  bytes[498] = 0xAA;
  bytes[499] = 0xBB;
  bytes[500] = 0xCC;  // the first byte past the cap
  std::string text;
  SysexToHexText(bytes.data(), 600, text);
  ASSERT_EQ(text.size(), 1500u);  // 500 bytes of three characters
  EXPECT_EQ(text.substr(0, 9), "F0 55 55 ");
  EXPECT_EQ(text.substr(1491), "55 AA BB ");
  EXPECT_EQ(text.find("CC"), std::string::npos);
}

}  // namespace
