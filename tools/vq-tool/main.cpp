// vq-tool: the client's core facilities from the command line, for support staff checking a
// set-up and for scripts. Output is UTF-8. Exit 0 on success, 1 when the operation itself
// fails (a document that does not parse, a transport failure), 2 on bad usage.

#include "merchant/access/AccessDb.h"
#include "platform/ApiClient.h"
#include "platform/Codecs.h"
#include "platform/HttpRequest.h"
#include "platform/JsonDoc.h"
#include "platform/RegexMatcher.h"
#include "platform/SettingsFile.h"
#include "platform/UrlEncoding.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTextStream>

#include <cstdio>

using namespace vq;

namespace {

// Exit codes for success, a failed operation and bad usage; complain and usage return them so a
// handler can end with return complain(...).
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

const char *const kUsageText =
    "usage: vq-tool COMMAND ...\n"
    "  json PATH [--json|--count]       read a reply document from stdin; print the value at PATH\n"
    "  urlencode --utf8|--utf8-all|--alnum|--form TEXT\n"
    "  sign TOKEN                        the request sign of a token\n"
    "  regex PATTERN [--case] [--single-line] [--first] [--quote-marker] [--replace TEXT]\n"
    "                                    match stdin; print matches and sub-matches\n"
    "  http URL [--post BODY] [--header LINE]... [--no-redirect] [--timeout S] [--cookies C]\n"
    "  settings get SECTION KEY [--file F]\n"
    "  settings set SECTION KEY VALUE [--file F]\n"
    "  mdb FILE TABLE [--password P]     print an Access table: column names, then one record a line\n";

// Writes the UTF-8 bytes straight to stdout, so output is UTF-8 whatever the locale, and adds
// nothing; outLine appends the newline.
void out(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

void outLine(const QString &text)
{
    out(text + QLatin1Char('\n'));
}

// Prefixes the message with the tool name, writes it as UTF-8 to stderr and hands back code, so a
// handler returns the exit code in the same statement.
int complain(const QString &error, int code)
{
    const QByteArray line = (QStringLiteral("vq-tool: ") + error + QLatin1Char('\n')).toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    return code;
}

int usage(const QString &error)
{
    return complain(error, kUsage);
}

// Reads stdin to its end; if stdin cannot be opened the result is empty and callers see the same
// as empty input.
QByteArray readStdin()
{
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return {};
    return in.readAll();
}

// Splits "--name value" options from positional words. Flags listed in `flags` take no value.
struct Args
{
    // Words not taken as options or option values, in order.
    QStringList positional;
    // Every option in command-line order, with an empty value for flags; a repeated option is kept
    // each time, so has and value see the first and values sees all.
    QList<QPair<QString, QString>> options;
    // Set on the first unknown option or valued option lacking its value; parsing stops there.
    QString error;

    bool has(const QString &name) const
    {
        for (const auto &o : options)
            if (o.first == name)
                return true;
        return false;
    }
    QString value(const QString &name) const
    {
        for (const auto &o : options)
            if (o.first == name)
                return o.second;
        return {};
    }
    QStringList values(const QString &name) const
    {
        QStringList list;
        for (const auto &o : options)
            if (o.first == name)
                list << o.second;
        return list;
    }
};

Args parseArgs(const QStringList &words, const QStringList &flags, const QStringList &valued)
{
    Args args;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString &w = words[i];
        // Only words starting with "--" and longer than that are options, so "--" itself and
        // single-dash words such as "-x" are positional.
        if (w.startsWith(QLatin1String("--")) && w.size() > 2) {
            if (flags.contains(w)) {
                args.options.append({w, QString()});
            } else if (valued.contains(w)) {
                // The next word is taken as the value even when it starts with "--", so "--post
                // --json" posts the text "--json".
                if (i + 1 >= words.size()) {
                    args.error = w + QStringLiteral(" needs a value");
                    return args;
                }
                args.options.append({w, words[++i]});
            } else {
                args.error = QStringLiteral("unknown option ") + w;
                return args;
            }
        } else {
            args.positional << w;
        }
    }
    return args;
}

int cmdJson(const QStringList &words)
{
    const Args a = parseArgs(words, {QStringLiteral("--json"), QStringLiteral("--count")}, {});
    if (!a.error.isEmpty())
        return usage(a.error);
    // With no PATH the empty path is used; giving both --json and --count is refused rather than
    // picking one.
    if (a.positional.size() > 1 || (a.has(QStringLiteral("--json")) && a.has(QStringLiteral("--count"))))
        return usage(QStringLiteral("json takes one PATH and at most one of --json, --count"));
    const QString path = a.positional.value(0);
    JsonDoc doc;
    if (!doc.parse(decodeReply(readStdin())))
        return complain(QStringLiteral("input is not a JSON document"), kFailed);
    // --count prints the count at PATH, --json the sub-document at PATH as JSON, and otherwise its
    // text.
    if (a.has(QStringLiteral("--count")))
        outLine(QString::number(doc.countAt(path)));
    else if (a.has(QStringLiteral("--json")))
        outLine(doc.subDoc(path).toJson());
    else
        outLine(doc.textAt(path));
    return kOk;
}

int cmdUrlencode(const QStringList &words)
{
    const QStringList modes = {QStringLiteral("--utf8"), QStringLiteral("--utf8-all"), QStringLiteral("--alnum"),
                               QStringLiteral("--form")};
    const Args a = parseArgs(words, modes, {});
    if (!a.error.isEmpty())
        return usage(a.error);
    // Exactly one mode and one TEXT: repeating a mode, even the same one, makes two options and is
    // refused.
    if (a.options.size() != 1 || a.positional.size() != 1)
        return usage(QStringLiteral("urlencode takes one of --utf8, --utf8-all, --alnum, --form and one TEXT"));
    const QString mode = a.options.first().first;
    const QString &text = a.positional.first();
    if (mode == modes[0])
        outLine(urlEncodeUtf8(text, true));
    else if (mode == modes[1])
        outLine(urlEncodeUtf8(text, false));
    else if (mode == modes[2])
        outLine(urlEncodeAlnum(text));
    else
        outLine(formEncode(text));
    return kOk;
}

int cmdSign(const QStringList &words)
{
    // The words are not option-parsed, so a token beginning with "--" is signed as given.
    if (words.size() != 1)
        return usage(QStringLiteral("sign takes one TOKEN"));
    outLine(ApiClient::signOf(words.first()));
    return kOk;
}

int cmdRegex(const QStringList &words)
{
    const Args a = parseArgs(words,
                             {QStringLiteral("--case"), QStringLiteral("--single-line"), QStringLiteral("--first"),
                              QStringLiteral("--quote-marker")},
                             {QStringLiteral("--replace")});
    if (!a.error.isEmpty())
        return usage(a.error);
    if (a.positional.size() != 1)
        return usage(QStringLiteral("regex takes one PATTERN"));
    const QString input = QString::fromUtf8(readStdin());
    RegexMatcher matcher;
    // --single-line and --first switch their arguments off, so without them those two booleans go
    // in as true.
    if (!matcher.compileAndMatch(a.positional.first(), input, a.has(QStringLiteral("--case")),
                                 !a.has(QStringLiteral("--single-line")), !a.has(QStringLiteral("--first")),
                                 a.has(QStringLiteral("--quote-marker"))))
        return complain(QStringLiteral("the pattern does not compile"), kFailed);
    if (a.has(QStringLiteral("--replace"))) {
        // Written as replace returns it, with no newline added.
        out(matcher.replace(a.value(QStringLiteral("--replace"))));
        return kOk;
    }
    const int count = matcher.matchCount();
    const int groups = matcher.subMatchCount();
    outLine(QStringLiteral("matches: %1").arg(count));
    // Matches and groups are numbered from 1; two matches with one group print "matches: 2", then
    // for each match a line with its number, position and text and one indented line for group 1.
    for (int i = 1; i <= count; ++i) {
        int position = 0;
        const QString text = matcher.matchText(i, &position);
        outLine(QStringLiteral("%1 @%2: %3").arg(i).arg(position).arg(text));
        for (int j = 1; j <= groups; ++j)
            outLine(QStringLiteral("  %1.%2: %3").arg(i).arg(j).arg(matcher.subMatch(i, j)));
    }
    return kOk;
}

int cmdHttp(const QStringList &words)
{
    const Args a = parseArgs(words, {QStringLiteral("--no-redirect")},
                             {QStringLiteral("--post"), QStringLiteral("--header"), QStringLiteral("--timeout"),
                              QStringLiteral("--cookies")});
    if (!a.error.isEmpty())
        return usage(a.error);
    if (a.positional.size() != 1)
        return usage(QStringLiteral("http takes one URL"));
    HttpRequestArgs req;
    req.url = a.positional.first();
    if (a.has(QStringLiteral("--post"))) {
        // --post sets method 1 and the body; without it the request keeps the defaults of
        // HttpRequestArgs.
        req.method = 1;
        req.body = a.value(QStringLiteral("--post"));
    }
    // Each --header is one header line; several are joined with CRLF in the order given.
    req.extraHeaders = a.values(QStringLiteral("--header")).join(QStringLiteral("\r\n"));
    req.noRedirect = a.has(QStringLiteral("--no-redirect"));
    if (a.has(QStringLiteral("--timeout"))) {
        bool ok = false;
        // A value that is not a whole number is bad usage, exit 2, not a failed exchange.
        req.timeoutSeconds = a.value(QStringLiteral("--timeout")).toInt(&ok);
        if (!ok)
            return usage(QStringLiteral("--timeout takes whole seconds"));
    }
    if (a.has(QStringLiteral("--cookies")))
        req.cookies = a.value(QStringLiteral("--cookies"));
    const HttpResult result = httpRequest(req);
    // Only a transport failure exits 1; any HTTP status, 4xx and 5xx included, is printed and
    // exits 0.
    if (!result.transportOk)
        return complain(QStringLiteral("the exchange failed"), kFailed);
    outLine(QStringLiteral("status: %1").arg(result.status));
    outLine(QStringLiteral("headers:"));
    outLine(result.headers);
    outLine(QStringLiteral("cookies: ") + result.cookies);
    outLine(QStringLiteral("body:"));
    // The body goes out as raw bytes, not converted like the other lines, and gets no trailing
    // newline.
    std::fwrite(result.body.constData(), 1, size_t(result.body.size()), stdout);
    return kOk;
}

int cmdSettings(const QStringList &words)
{
    const Args a = parseArgs(words, {}, {QStringLiteral("--file")});
    if (!a.error.isEmpty())
        return usage(a.error);
    const QString verb = a.positional.value(0);
    // Without --file the file at SettingsFile::defaultPath() is read or written.
    const QString file = a.has(QStringLiteral("--file")) ? a.value(QStringLiteral("--file")) : SettingsFile::defaultPath();
    SettingsFile settings(file);
    // The verb and the positional count are checked together, so "get" with a VALUE or "set"
    // without one falls through to the usage message.
    if (verb == QLatin1String("get") && a.positional.size() == 3) {
        outLine(settings.read(a.positional[1], a.positional[2]));
        return kOk;
    }
    if (verb == QLatin1String("set") && a.positional.size() == 4) {
        settings.write(a.positional[1], a.positional[2], a.positional[3]);
        return kOk;
    }
    return usage(QStringLiteral("settings get SECTION KEY | settings set SECTION KEY VALUE"));
}

int cmdMdb(const QStringList &words)
{
    const Args a = parseArgs(words, {}, {QStringLiteral("--password")});
    if (!a.error.isEmpty())
        return usage(a.error);
    if (a.positional.size() != 2)
        return usage(QStringLiteral("mdb takes FILE and TABLE"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    // The table printer writes through these streams, and its return value becomes the exit code.
    return printMdbTable(a.positional[0], a.positional[1], a.value(QStringLiteral("--password")), out, err);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList words = QCoreApplication::arguments().mid(1);
    // No words at all is a usage error, with the text on stderr and exit 2; --help or -h prints it
    // to stdout and exits 0, but only as the first word.
    if (words.isEmpty() || words.first() == QLatin1String("--help") || words.first() == QLatin1String("-h")) {
        std::fputs(kUsageText, words.isEmpty() ? stderr : stdout);
        return words.isEmpty() ? kUsage : kOk;
    }
    // The command word is removed, so each handler receives only the words after it.
    const QString command = words.takeFirst();
    if (command == QLatin1String("json"))
        return cmdJson(words);
    if (command == QLatin1String("urlencode"))
        return cmdUrlencode(words);
    if (command == QLatin1String("sign"))
        return cmdSign(words);
    if (command == QLatin1String("regex"))
        return cmdRegex(words);
    if (command == QLatin1String("http"))
        return cmdHttp(words);
    if (command == QLatin1String("settings"))
        return cmdSettings(words);
    if (command == QLatin1String("mdb"))
        return cmdMdb(words);
    return usage(QStringLiteral("unknown command ") + command);
}
