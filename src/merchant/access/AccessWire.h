#pragma once

// The stream vq-mdb-reader writes on stdout and AccessReaderProcess parses. Plain C++ (no Qt),
// because the reader links only libmdb. All numbers are little-endian.
//
//   magic "VQMDB1"
//   u32 table row count as the table definition states it
//   u32 data pages read
//   u32 column count, then per column: u8 Jet column type, u32 byte length, UTF-8 name
//   u32 record count, then per record and column: u8 FieldTag and its payload
//   magic "END!"
//
// Payloads: Null none; Text16 u32 byte length + UTF-16LE; Text8 u32 length + UTF-8;
// Int i64; Real f64; Real32 f32; Date f64 (Jet day number); Bool u8; Bytes u32 length + bytes.

#include <cstdint>

namespace vq::accesswire {

inline constexpr char kMagic[] = "VQMDB1";
inline constexpr char kEndMagic[] = "END!";

enum class FieldTag : std::uint8_t {
    Null = 0,
    Text16 = 1,
    Text8 = 2,
    Int = 3,
    Real = 4,
    Real32 = 5,
    Date = 6,
    Bool = 7,
    Bytes = 8,
};

// Exit codes of the reader. Anything else (a signal, a kill after the time-out) means the file
// could not be read safely.
enum ExitCode : int {
    Ok = 0,
    Usage = 2,
    CannotOpen = 3,
    NoSuchTable = 4,
    BadKeyField = 5,
    // A page of the table lies beyond the end of the file: it is cut short or still growing.
    Incomplete = 6,
};

// Jet column types (the subset whose numbers the client needs to know).
inline constexpr std::uint8_t kTypeBool = 0x01;
inline constexpr std::uint8_t kTypeByte = 0x02;
inline constexpr std::uint8_t kTypeInt = 0x03;
inline constexpr std::uint8_t kTypeLong = 0x04;
inline constexpr std::uint8_t kTypeDateTime = 0x08;
inline constexpr std::uint8_t kTypeText = 0x0a;
inline constexpr std::uint8_t kTypeMemo = 0x0c;

} // namespace vq::accesswire
