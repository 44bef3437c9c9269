// vq-listview-reader.exe: reads the list view of a Windows program for the client when that
// program runs under Wine on Linux. It runs in the program's own Wine prefix (the client
// starts it there), so it sees the program's windows and may read its memory, which a Linux
// process cannot. One request per line on stdin, one answer line on stdout (UTF-8):
//
//   (on start)                               vq-listview-reader 1
//   find <n,n,...>\t<title>\t<class>[\t...]  found | none        the main window by the title
//                                                                rules in order, then the
//                                                                child path to the list
//   count                                    count <n>           -1: no list, or it is gone
//   cell <row> <column>                      cell <text>         "\\", "\n", "\r" escaped
//
// Anything else is answered "error". The helper ends when its input ends, so it never
// outlives the client.
#include "WinForeignListView.h"
#include "WinProgramLocator.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr size_t kMaxRequest = 4096;

std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(separator, from);
        parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            return parts;
        from = at + 1;
    }
}

bool toInt(const std::string &text, int &value)
{
    if (text.empty() || text.size() > 9)
        return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

std::string escaped(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

void answer(const std::string &line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// One request line without its line end; false when the input ended. An over-long line is
// read to its end and answered as an error.
bool readRequest(std::string &line, bool &tooLong)
{
    line.clear();
    tooLong = false;
    for (;;) {
        const int c = std::fgetc(stdin);
        if (c == EOF)
            return !line.empty() || tooLong;
        if (c == '\n')
            break;
        if (line.size() >= kMaxRequest)
            tooLong = true;
        else
            line += char(c);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

std::string find(const std::vector<std::string> &fields, std::unique_ptr<vq::win::RemoteListView> &list)
{
    list.reset();
    if (fields.size() < 3 || fields.size() % 2 != 1)
        return "error";
    vq::win::WindowPlace place;
    for (const std::string &step : split(fields[0], ',')) {
        int n = 0;
        if (!toInt(step, n) || n < 1)
            return "error";
        place.childPath.push_back(n);
    }
    for (size_t i = 1; i + 1 < fields.size(); i += 2)
        place.titles.push_back({fields[i], fields[i + 1]});
    const std::uintptr_t window = vq::win::findWindow(place);
    if (!window)
        return "none";
    list = std::make_unique<vq::win::RemoteListView>(window);
    return "found";
}

} // namespace

int wmain()
{
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    answer("vq-listview-reader 1");
    std::unique_ptr<vq::win::RemoteListView> list;
    std::string line;
    bool tooLong = false;
    while (readRequest(line, tooLong)) {
        if (tooLong) {
            answer("error");
            continue;
        }
        if (line.rfind("find ", 0) == 0) {
            answer(find(split(line.substr(5), '\t'), list));
        } else if (line == "count") {
            answer("count " + std::to_string(list ? list->rowCount() : -1));
        } else if (line.rfind("cell ", 0) == 0) {
            const std::vector<std::string> args = split(line.substr(5), ' ');
            int row = 0;
            int column = 0;
            if (args.size() != 2 || !toInt(args[0], row) || !toInt(args[1], column))
                answer("error");
            else
                answer("cell " + escaped(list ? list->cell(row, column) : std::string()));
        } else {
            answer("error");
        }
    }
    return 0;
}
