#include "MdbTableReader.h"

#include "merchant/access/AccessWire.h"

#include <algorithm>
#include <cstring>
#include <mdbtools.h>
#include <memory>
#include <vector>

namespace vq::mdbreader {

namespace {

using accesswire::FieldTag;

// Row offset flags of a data page (as Jet writes them): a deleted row, and a row whose data
// moved to another page and which now holds a pointer to it.
constexpr unsigned kDeletedRow = 0x8000;
constexpr unsigned kOverflowRow = 0x4000;
constexpr unsigned kOffsetMask = 0x1fff;
constexpr int kMaxOverflowHops = 8;
constexpr std::size_t kMaxLongValue = 256u * 1024 * 1024;

void putU8(std::string &out, std::uint8_t v)
{
    out.push_back(char(v));
}

void putU32(std::string &out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xff));
}

void putU64(std::string &out, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(char((v >> (8 * i)) & 0xff));
}

void putBytes(std::string &out, const void *data, std::size_t size)
{
    putU32(out, std::uint32_t(size));
    out.append(static_cast<const char *>(data), size);
}

void putTag(std::string &out, FieldTag tag)
{
    putU8(out, std::uint8_t(tag));
}

void putDouble(std::string &out, FieldTag tag, double v)
{
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    putTag(out, tag);
    putU64(out, bits);
}

// libmdb hands out g_malloc'ed strings.
struct GFree
{
    void operator()(char *p) const { g_free(p); }
};
using GString = std::unique_ptr<char, GFree>;

void putText8(std::string &out, char *owned)
{
    GString text(owned);
    putTag(out, FieldTag::Text8);
    putBytes(out, text ? text.get() : "", text ? std::strlen(text.get()) : 0);
}

// Jet 4 text is UTF-16LE, optionally in Jet's "compressed unicode": after the marker FF FE,
// runs of one byte per character (high byte zero) alternate with runs of plain UTF-16LE, a
// zero byte switching between them. libmdb decodes this too but then converts through UCS-2,
// which turns every character outside the Basic Multilingual Plane into "?"; handing the
// UTF-16 on unchanged keeps surrogate pairs (emoji) intact.
std::string jetTextToUtf16(const unsigned char *p, std::size_t n)
{
    std::string out;
    out.reserve(n * 2);
    if (n >= 2 && p[0] == 0xff && p[1] == 0xfe) {
        bool compressed = true;
        std::size_t i = 2;
        while (i < n) {
            if (p[i] == 0) {
                compressed = !compressed;
                ++i;
            } else if (compressed) {
                out.push_back(char(p[i]));
                out.push_back('\0');
                ++i;
            } else if (i + 1 < n) {
                out.push_back(char(p[i]));
                out.push_back(char(p[i + 1]));
                i += 2;
            } else {
                break;
            }
        }
    } else {
        out.assign(reinterpret_cast<const char *>(p), n & ~std::size_t(1));
    }
    return out;
}

class TableReader
{
public:
    TableReader(MdbHandle *mdb, MdbTableDef *table)
        : m_mdb(mdb)
        , m_table(table)
        , m_unicode(!IS_JET3(mdb))
        , m_pageSize(std::size_t(mdb->fmt->pg_size))
        , m_fields(std::max(1u, table->num_cols))
    { }

    int keyColumn(const std::string &name) const
    {
        for (unsigned i = 0; i < m_table->num_cols; ++i) {
            auto *col = static_cast<MdbColumn *>(g_ptr_array_index(m_table->columns, i));
            if (g_ascii_strcasecmp(col->name, name.c_str()) == 0) {
                switch (col->col_type) {
                case MDB_BYTE:
                case MDB_INT:
                case MDB_LONGINT:
                    return int(i);
                default:
                    return -1;
                }
            }
        }
        return -1;
    }

    // The table's data pages in the order of its page map. (libmdb's mdb_map_find_next reads
    // the map page again for every data page, which made a poll of a big table cost more.)
    std::vector<std::uint32_t> dataPages()
    {
        std::vector<std::uint32_t> pages;
        const unsigned char *map = m_table->usage_map;
        const std::size_t size = m_table->map_sz;
        if (!map || size < 1)
            return pages;
        auto addBits = [&pages](const unsigned char *bits, std::size_t bytes, std::uint32_t first) {
            for (std::size_t i = 0; i < bytes * 8; ++i) {
                if (bits[i / 8] & (1u << (i % 8)))
                    pages.push_back(first + std::uint32_t(i));
            }
        };
        if (map[0] == 0 && size >= 5) {
            // Inline: the first page number, then one bit per page from there.
            addBits(map + 5, size - 5, std::uint32_t(mdb_get_int32(const_cast<unsigned char *>(map), 1)));
        } else if (map[0] == 1) {
            // Reference: numbers of bitmap pages, each covering the next stretch of the file.
            const std::size_t bitsPerMapPage = (m_pageSize - 4) * 8;
            for (std::size_t i = 0; 1 + 4 * i + 4 <= size; ++i) {
                const auto mapPage
                    = std::uint32_t(mdb_get_int32(const_cast<unsigned char *>(map), int(1 + 4 * i)));
                if (mapPage == 0)
                    continue;
                if (mdb_read_alt_pg(m_mdb, mapPage) != m_mdb->fmt->pg_size) {
                    m_incomplete = true;
                    break;
                }
                addBits(m_mdb->alt_pg_buf + 4, m_pageSize - 4, std::uint32_t(i * bitsPerMapPage));
            }
        }
        return pages;
    }

    // Loads a page of this table into the handle's page buffer.
    bool loadDataPage(std::uint32_t page)
    {
        if (mdb_read_pg(m_mdb, page) != m_mdb->fmt->pg_size) {
            m_incomplete = true;
            return false;
        }
        ++m_pagesRead;
        // A page the map lists but nobody has written yet (the file grew, the page is zeros).
        if (m_mdb->pg_buf[0] == MDB_PAGE_DB && page != 0)
            m_incomplete = true;
        return m_mdb->pg_buf[0] == MDB_PAGE_DATA
            && std::uint32_t(mdb_get_int32(m_mdb->pg_buf, 4)) == std::uint32_t(m_table->entry->table_pg);
    }

    unsigned rowsOnPage() const
    {
        return unsigned(mdb_get_int16(m_mdb->pg_buf, m_mdb->fmt->row_count_offset));
    }

    unsigned rowFlags(unsigned row) const
    {
        return unsigned(mdb_get_int16(m_mdb->pg_buf, m_mdb->fmt->row_count_offset + 2 + int(row) * 2))
            & 0xffff;
    }

    struct Record
    {
        std::int64_t key = 0;
        bool hasKey = false;
        std::string bytes;
    };

    // Decodes row `row` of the current page (following a moved row to its page). On return the
    // current page is `page` again. False for a deleted, empty or unreadable row.
    bool readRow(std::uint32_t page, unsigned row, int keyColumn, Record &record)
    {
        unsigned flags = rowFlags(row);
        if (flags & kDeletedRow)
            return false;
        int start = 0;
        size_t size = 0;
        if (mdb_find_row(m_mdb, int(row), &start, &size) != 0 || size == 0)
            return false;
        start &= int(kOffsetMask);

        bool moved = false;
        for (int hop = 0; flags & kOverflowRow; ++hop) {
            if (hop == kMaxOverflowHops || size < 4)
                return restore(page, moved, false);
            const unsigned targetRow = m_mdb->pg_buf[start];
            const std::uint32_t targetPage = std::uint32_t(m_mdb->pg_buf[start + 1])
                | std::uint32_t(m_mdb->pg_buf[start + 2]) << 8
                | std::uint32_t(m_mdb->pg_buf[start + 3]) << 16;
            moved = true;
            if (!loadDataPage(targetPage) || targetRow >= rowsOnPage())
                return restore(page, moved, false);
            flags = rowFlags(targetRow);
            if (mdb_find_row(m_mdb, int(targetRow), &start, &size) != 0 || size == 0)
                return restore(page, moved, false);
            start &= int(kOffsetMask);
        }

        const int count = mdb_crack_row(m_table, start, size, m_fields.data());
        if (count < 0)
            return restore(page, moved, false);

        record.bytes.clear();
        record.hasKey = false;
        for (unsigned i = 0; i < m_table->num_cols; ++i) {
            const MdbField &field = m_fields[i];
            auto *col = static_cast<MdbColumn *>(g_ptr_array_index(m_table->columns, unsigned(field.colnum)));
            if (int(i) == keyColumn && !field.is_null && inPage(field)) {
                record.key = integerOf(col->col_type, field.start);
                record.hasKey = true;
            }
            encodeField(col, field, record.bytes);
        }
        return restore(page, moved, true);
    }

    std::uint32_t pagesRead() const { return m_pagesRead; }
    bool incomplete() const { return m_incomplete; }

private:
    bool restore(std::uint32_t page, bool moved, bool result)
    {
        if (moved && !loadDataPage(page))
            return false;
        return result;
    }

    bool inPage(const MdbField &field) const
    {
        return field.start >= 0 && field.siz >= 0
            && std::size_t(field.start) + std::size_t(field.siz) <= m_pageSize;
    }

    std::int64_t integerOf(int type, int start) const
    {
        switch (type) {
        case MDB_BYTE:
            return mdb_get_byte(m_mdb->pg_buf, start);
        case MDB_INT:
            return std::int16_t(mdb_get_int16(m_mdb->pg_buf, start));
        default:
            return std::int32_t(mdb_get_int32(m_mdb->pg_buf, start));
        }
    }

    // Reads the long-value row `pageRow` (page << 8 | row) into buf/offset/size. A page past
    // the end of the file marks the read incomplete: an empty text there would pass for the
    // message itself.
    bool longValueRow(gint32 pageRow, void *&buf, int &offset, size_t &size)
    {
        if (mdb_read_alt_pg(m_mdb, guint32(pageRow) >> 8) != m_mdb->fmt->pg_size) {
            m_incomplete = true;
            return false;
        }
        return mdb_find_pg_row(m_mdb, pageRow, &buf, &offset, &size) == 0;
    }

    // A memo or OLE value: inline, on one long-value page, or a chain of them.
    std::string longValue(const MdbField &field)
    {
        std::string out;
        if (field.siz < MDB_MEMO_OVERHEAD)
            return out;
        const unsigned char *head = m_mdb->pg_buf + field.start;
        const std::uint32_t lengthAndFlags
            = std::uint32_t(mdb_get_int32(const_cast<unsigned char *>(head), 0));
        gint32 pageRow = gint32(mdb_get_int32(const_cast<unsigned char *>(head), 4));
        const std::size_t length = std::min<std::size_t>(lengthAndFlags & 0x3fffffff, kMaxLongValue);
        if (lengthAndFlags & 0x80000000) {
            out.assign(reinterpret_cast<const char *>(head) + MDB_MEMO_OVERHEAD,
                std::size_t(field.siz) - MDB_MEMO_OVERHEAD);
        } else if (lengthAndFlags & 0x40000000) {
            void *buf = nullptr;
            int offset = 0;
            size_t size = 0;
            if (longValueRow(pageRow, buf, offset, size))
                out.assign(static_cast<const char *>(buf) + offset, std::min(size, length));
        } else if ((lengthAndFlags & 0xff000000) == 0) {
            while (pageRow != 0 && out.size() < length) {
                void *buf = nullptr;
                int offset = 0;
                size_t size = 0;
                if (!longValueRow(pageRow, buf, offset, size) || size < 4)
                    break;
                const auto *row = static_cast<const unsigned char *>(buf) + offset;
                out.append(reinterpret_cast<const char *>(row) + 4, size - 4);
                pageRow = gint32(mdb_get_int32(const_cast<unsigned char *>(row), 0));
            }
            if (out.size() > length)
                out.resize(length);
        }
        return out;
    }

    void encodeField(MdbColumn *col, const MdbField &field, std::string &out)
    {
        unsigned char *buf = m_mdb->pg_buf;
        if (col->col_type == MDB_BOOL) {
            // A yes/no field keeps its value in the null mask: a set bit is "yes".
            putTag(out, FieldTag::Bool);
            putU8(out, field.is_null ? 0 : 1);
            return;
        }
        if (field.is_null || !inPage(field)) {
            putTag(out, FieldTag::Null);
            return;
        }
        const int start = field.start;
        switch (col->col_type) {
        case MDB_BYTE:
        case MDB_INT:
        case MDB_LONGINT:
        case MDB_COMPLEX:
            putTag(out, FieldTag::Int);
            putU64(out,
                std::uint64_t(integerOf(col->col_type == MDB_COMPLEX ? MDB_LONGINT : col->col_type, start)));
            break;
        case MDB_FLOAT: {
            const float v = mdb_get_single(buf, start);
            std::uint32_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            putTag(out, FieldTag::Real32);
            putU32(out, bits);
            break;
        }
        case MDB_DOUBLE:
            putDouble(out, FieldTag::Real, mdb_get_double(buf, start));
            break;
        case MDB_DATETIME:
            putDouble(out, FieldTag::Date, mdb_get_double(buf, start));
            break;
        case MDB_MONEY:
            putText8(out, mdb_money_to_string(m_mdb, start));
            break;
        case MDB_NUMERIC:
            putText8(out, mdb_numeric_to_string(m_mdb, start, col->col_scale, col->col_prec));
            break;
        case MDB_REPID:
            putText8(out, mdb_uuid_to_string(buf, start));
            break;
        case MDB_TEXT:
            if (m_unicode) {
                putTag(out, FieldTag::Text16);
                const std::string utf16 = jetTextToUtf16(buf + start, std::size_t(field.siz));
                putBytes(out, utf16.data(), utf16.size());
            } else {
                putText8(out, mdb_col_to_string(m_mdb, buf, start, MDB_TEXT, field.siz));
            }
            break;
        case MDB_MEMO:
            if (m_unicode) {
                const std::string raw = longValue(field);
                const std::string utf16
                    = jetTextToUtf16(reinterpret_cast<const unsigned char *>(raw.data()), raw.size());
                putTag(out, FieldTag::Text16);
                putBytes(out, utf16.data(), utf16.size());
            } else {
                putText8(out, mdb_col_to_string(m_mdb, buf, start, MDB_MEMO, field.siz));
            }
            break;
        case MDB_OLE: {
            const std::string raw = longValue(field);
            putTag(out, FieldTag::Bytes);
            putBytes(out, raw.data(), raw.size());
            break;
        }
        case MDB_BINARY:
            putTag(out, FieldTag::Bytes);
            putBytes(out, buf + start, std::size_t(field.siz));
            break;
        default:
            putTag(out, FieldTag::Null);
            break;
        }
    }

    MdbHandle *m_mdb;
    MdbTableDef *m_table;
    bool m_unicode;
    std::size_t m_pageSize;
    std::vector<MdbField> m_fields;
    std::uint32_t m_pagesRead = 0;
    bool m_incomplete = false;
};

struct TableDefFree
{
    void operator()(MdbTableDef *t) const { mdb_free_tabledef(t); }
};

struct HandleClose
{
    void operator()(MdbHandle *h) const { mdb_close(h); }
};

MdbCatalogEntry *findTable(MdbHandle *mdb, const std::string &name)
{
    for (unsigned i = 0; i < mdb->num_catalog; ++i) {
        auto *entry = static_cast<MdbCatalogEntry *>(g_ptr_array_index(mdb->catalog, i));
        if (entry->object_type == MDB_TABLE && g_ascii_strcasecmp(entry->object_name, name.c_str()) == 0)
            return entry;
    }
    return nullptr;
}

} // namespace

int readTable(const ReadRequest &request, std::string &out)
{
    // libmdb ignores the Jet database password: a protected file opens without it.
    std::unique_ptr<MdbHandle, HandleClose> mdb(mdb_open(request.file.c_str(), MDB_NOFLAGS));
    if (!mdb || !mdb_read_catalog(mdb.get(), MDB_TABLE))
        return accesswire::CannotOpen;
    if (request.probeOnly) {
        out.append(accesswire::kMagic);
        return accesswire::Ok;
    }
    MdbCatalogEntry *entry = findTable(mdb.get(), request.table);
    if (!entry)
        return accesswire::NoSuchTable;
    std::unique_ptr<MdbTableDef, TableDefFree> table(mdb_read_table(entry));
    if (!table || !mdb_read_columns(table.get()))
        return accesswire::NoSuchTable;

    TableReader reader(mdb.get(), table.get());
    const bool keyed = !request.keyField.empty();
    const int keyColumn = keyed ? reader.keyColumn(request.keyField) : -1;
    if (keyed && keyColumn < 0)
        return accesswire::BadKeyField;

    std::vector<TableReader::Record> records;
    const std::vector<std::uint32_t> pages = reader.dataPages();
    // A page map that cannot be read looks like an empty one.
    if (pages.empty() && table->num_rows > 0)
        return accesswire::Incomplete;
    TableReader::Record record;

    auto readPage = [&](std::uint32_t page, bool &pageHasOnlyOld) {
        pageHasOnlyOld = false;
        if (!reader.loadDataPage(page))
            return;
        bool live = false;
        bool anyNew = false;
        const unsigned rows = reader.rowsOnPage();
        for (unsigned row = 0; row < rows; ++row) {
            if (!reader.readRow(page, row, keyColumn, record))
                continue;
            live = true;
            if (keyed) {
                if (!record.hasKey || record.key <= request.after)
                    continue;
                anyNew = true;
            }
            records.push_back(record);
        }
        pageHasOnlyOld = live && !anyNew;
    };

    bool onlyOld = false;
    if (keyed && request.expectRows) {
        // Newest pages first; Jet appends at the end of the table's page map.
        std::size_t next = pages.size();
        while (next > 0) {
            readPage(pages[--next], onlyOld);
            if (onlyOld)
                break;
        }
        const std::uint64_t accounted = std::uint64_t(*request.expectRows) + records.size();
        if (next > 0 && accounted != table->num_rows) {
            // Rows went somewhere else (reused space, deletions): read the rest too.
            while (next > 0)
                readPage(pages[--next], onlyOld);
        }
    } else {
        for (std::uint32_t page : pages)
            readPage(page, onlyOld);
    }

    // Reading on past a missing page would hand out part of the table as if it were all of it.
    if (reader.incomplete())
        return accesswire::Incomplete;

    if (keyed) {
        std::stable_sort(
            records.begin(), records.end(), [](const auto &a, const auto &b) { return a.key < b.key; });
        if (request.limit > 0 && records.size() > request.limit)
            records.erase(records.begin(), records.end() - std::ptrdiff_t(request.limit));
    }

    out.append(accesswire::kMagic);
    putU32(out, table->num_rows);
    putU32(out, reader.pagesRead());
    putU32(out, table->num_cols);
    for (unsigned i = 0; i < table->num_cols; ++i) {
        auto *col = static_cast<MdbColumn *>(g_ptr_array_index(table->columns, i));
        putU8(out, std::uint8_t(col->col_type));
        putBytes(out, col->name, std::strlen(col->name));
    }
    putU32(out, std::uint32_t(records.size()));
    for (const auto &r : records)
        out.append(r.bytes);
    out.append(accesswire::kEndMagic);
    return accesswire::Ok;
}

} // namespace vq::mdbreader
