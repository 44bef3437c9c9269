#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vq::mdbreader {

struct ReadRequest
{
    std::string file;
    std::string table;
    // Only records whose integer key field is greater than `after`, ascending by key.
    std::string keyField;
    std::int64_t after = 0;
    // Records with a key up to `after` the table held at the last read (the table definition's
    // count). When given, pages are read from the end backwards and the scan stops at the first
    // page holding nothing new, provided the counts then add up; otherwise every page is read.
    std::optional<std::uint32_t> expectRows;
    // Keep only this many records with the largest keys (0 = all).
    std::uint32_t limit = 0;
    bool probeOnly = false;
};

// Reads the table and writes the wire stream (AccessWire.h) to `out`. Returns an exit code of
// accesswire::ExitCode.
int readTable(const ReadRequest &request, std::string &out);

} // namespace vq::mdbreader
