// Key strings: printable keys as their character, control keys as a zero and the scan code.
#pragma once

#include <string>

namespace backlaue {

inline const std::string kKeyEnter = "\r";
inline const std::string kKeyEsc = "\x1b";
inline const std::string kKeyBackspace = "\b";
inline const std::string kKeyTab = "\t";
inline const std::string kKeyUp = std::string("\0\x48", 2);     // 72
inline const std::string kKeyLeft = std::string("\0\x4b", 2);   // 75
inline const std::string kKeyRight = std::string("\0\x4d", 2);  // 77
inline const std::string kKeyDown = std::string("\0\x50", 2);   // 80
inline const std::string kKeyPgUp = std::string("\0\x49", 2);   // 73
inline const std::string kKeyPgDn = std::string("\0\x51", 2);   // 81
inline const std::string kKeyEnd = std::string("\0\x4f", 2);    // 79
inline const std::string kKeyHome = std::string("\0\x47", 2);   // 71
inline const std::string kKeyIns = std::string("\0\x52", 2);    // 82
inline const std::string kKeyDel = std::string("\0\x53", 2);    // 83
// The film view tells an arrow with Shift from the arrow alone: its string, then an S.
inline const std::string kKeyShiftUp = kKeyUp + "S";
inline const std::string kKeyShiftLeft = kKeyLeft + "S";
inline const std::string kKeyShiftRight = kKeyRight + "S";
inline const std::string kKeyShiftDown = kKeyDown + "S";

}  // namespace backlaue
