// The merchant log window under a stream of lines: the process CPU per line and the longest
// event-loop step (layout and paint included), next to a reference view that builds a fresh
// character format for every line and lays out every delivery (as the window did before), and
// that reference with its formats made once. Lines arrive in batches, as the log delivers them.
// Usage: bench_logview [lines, default 20000] [lines per batch, default 20]
#include "merchant/console/LogView.h"
#include "merchant/pipeline/LogBox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>
#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace vq;

namespace {

// The former way: a new three-font format per line, every delivery laid out at once. With
// `once`, the format is made once per colour but every delivery is still laid out.
class FreshFormatView final : public QTextEdit
{
public:
    explicit FreshFormatView(LogBox &log, bool once = false)
        : m_once(once)
    {
        setReadOnly(true);
        setUndoRedoEnabled(false);
        setStyleSheet(QStringLiteral("QTextEdit { background: #ffffff; }"));
        connect(&log, &LogBox::changed, this, &FreshFormatView::apply);
    }

private:
    void apply(const QList<LogBox::Change> &changes)
    {
        qsizetype from = 0;
        for (qsizetype i = changes.size() - 1; i >= 0; --i) {
            if (changes.at(i).clear) {
                clear();
                m_empty = true;
                from = i;
                break;
            }
        }
        QTextCursor cursor(document());
        cursor.beginEditBlock();
        for (qsizetype i = from; i < changes.size(); ++i) {
            const LogBox::Line &line = changes.at(i).line;
            QTextCharFormat format;
            if (m_once && m_made.contains(line.rgb)) {
                format = m_made.value(line.rgb);
            } else {
                format.setFontFamilies(
                    {QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC")});
                format.setFontPointSize(9);
                format.setForeground(QColor::fromRgb(QRgb(line.rgb)));
                if (m_once)
                    m_made.insert(line.rgb, format);
            }
            cursor.movePosition(QTextCursor::End);
            QString text = line.text;
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            if (text.endsWith(QLatin1Char('\n')))
                text.chop(1);
            if (!m_empty)
                cursor.insertBlock();
            cursor.insertText(text, format);
            m_empty = false;
        }
        cursor.endEditBlock();
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    }
    bool m_empty = true;
    bool m_once = false;
    QHash<quint32, QTextCharFormat> m_made;
};

double cpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

struct Result
{
    double cpuPerLineUs = 0;
    double longestMs = 0;
};

// Appends `lines` in batches and lets the event loop show each batch before the next.
template <typename View, typename... Args> Result run(int lines, int batch, Args... args)
{
    LogBox log;
    View view(log, args...);
    view.resize(480, 360);
    view.show();
    QCoreApplication::processEvents();
    Result result;
    const double start = cpuMs();
    for (int i = 0; i < lines; i += batch) {
        for (int j = i; j < std::min(lines, i + batch); ++j)
            log.append(QStringLiteral("手机号:1380000%1,短信:【某某】您的验证码是%2，5分钟内有效")
                           .arg(j % 10000, 4, 10, QLatin1Char('0'))
                           .arg(100000 + j),
                QString::number(j % 2), j % 50 == 0 ? std::optional<quint32>(LogBox::kBlue) : std::nullopt);
        QElapsedTimer step;
        step.start();
        QCoreApplication::processEvents(); // the log's delivery (and a due frame)
        result.longestMs = std::max(result.longestMs, double(step.nsecsElapsed()) / 1e6);
    }
    // Whatever a frame still holds (after lines that came faster than the box keeps them, the
    // view's next frame is a busy one).
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < LogView::kBusyFrameMs + 3 * LogView::kFrameMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    result.cpuPerLineUs = (cpuMs() - start) * 1000 / lines;
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int lines = argc > 1 ? std::max(100, atoi(argv[1])) : 20000;
    const int batch = argc > 2 ? std::max(1, atoi(argv[2])) : 20;
#ifndef NDEBUG
    std::printf("note: not a Release build; timings are not representative\n");
#endif
    Result view;
    Result everyBatch; // formats made once, but every delivery laid out at once
    Result fresh;
    const auto keepBest = [](Result &best, const Result &r, int repeat) {
        if (repeat == 0 || r.cpuPerLineUs < best.cpuPerLineUs)
            best = r;
    };
    for (int repeat = 0; repeat < 3; ++repeat) {
        keepBest(fresh, run<FreshFormatView>(lines, batch), repeat);
        keepBest(everyBatch, run<FreshFormatView>(lines, batch, true), repeat);
        keepBest(view, run<LogView>(lines, batch), repeat);
    }
    std::printf("%d lines in batches of %d (process CPU, best of 3)\n", lines, batch);
    std::printf("log view: %.1f us CPU per line (reference: fresh format per line %.1f us, ratio %.2fx)\n",
        view.cpuPerLineUs, fresh.cpuPerLineUs, view.cpuPerLineUs / fresh.cpuPerLineUs);
    std::printf("format once, every delivery laid out: %.1f us CPU per line (reference: fresh format per "
                "line %.1f us, "
                "ratio %.2fx)\n",
        everyBatch.cpuPerLineUs, fresh.cpuPerLineUs, everyBatch.cpuPerLineUs / fresh.cpuPerLineUs);
    std::printf("log view longest delivery step: %.2f ms (reference: fresh format per line %.2f ms)\n",
        view.longestMs, fresh.longestMs);
    return 0;
}
