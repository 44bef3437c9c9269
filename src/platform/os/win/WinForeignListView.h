#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Reading the list-view control of another process: the item count by message, the item
// record and text buffer placed in the other process's memory, the text read back. Text is
// UTF-8. Any failure gives -1 rows or the empty text; never throws.
namespace vq::win {

class RemoteListView
{
public:
    explicit RemoteListView(std::uintptr_t listWindow);
    ~RemoteListView();
    RemoteListView(const RemoteListView &) = delete;
    RemoteListView &operator=(const RemoteListView &) = delete;

    // -1 when the window is gone or does not answer.
    int rowCount() const;

    // The cell's text, or the empty text on any failure.
    std::string cell(int row, int column) const;

    std::uintptr_t window() const { return m_window; }

private:
    std::uintptr_t m_window = 0;
    void *m_process = nullptr; // opened for memory operations on the owner of m_window
    bool m_wow64Target = false;
};

// The item record for a text request, laid out for a 32-bit (wide = false) or 64-bit list
// owner: mask = text at 0, row at 4, column at 8, the buffer's address and its size in
// characters after them (20/24 in the 32-bit layout, 24/32 in the 64-bit one).
std::vector<unsigned char> itemTextRecord(bool wide, int row, int column, std::uint64_t buffer, int capacity);

// Blocks currently reserved in other processes by the reader (0 whenever no read is under
// way: every path releases what it reserved).
int remoteBlocksOutstanding();

} // namespace vq::win
