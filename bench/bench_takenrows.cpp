// "取码_列表" growing one taken number at a time, as a user taking numbers makes it grow:
// single appends to the model next to push_back of rows of the same size into a plain
// vector, and the old exact-size reserve for contrast. Reports the time of the first and the
// last thousand appends: with linear growth they are about the same.
// Usage: bench_takenrows [appends, default 20000]
#include "buyer/TakenNumberModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <vector>

using namespace vq;

namespace {

struct PlainRow
{
    quint64 serial = 0;
    qint64 takenAtMs = 0;
    std::array<QString, TakenNumberModel::ColumnCount> cells;
};

TakenNumber numberAt(int i, const QDateTime &when)
{
    TakenNumber n;
    n.phone = QStringLiteral("138%1").arg(i, 8, 10, QLatin1Char('0'));
    n.price = QStringLiteral("0.80");
    n.region = QStringLiteral("广东深圳");
    n.orderId = QString::number(900000 + i);
    n.channel = QStringLiteral("大厅号");
    n.takenAt = when;
    return n;
}

PlainRow plainRow(const TakenNumber &n, quint64 serial, std::size_t seq)
{
    PlainRow row;
    row.serial = serial;
    row.takenAtMs = n.takenAtMs;
    row.cells[TakenNumberModel::Seq] = QString::number(seq);
    row.cells[TakenNumberModel::Phone] = n.phone;
    row.cells[TakenNumberModel::Price] = n.price;
    row.cells[TakenNumberModel::Region] = n.region;
    row.cells[TakenNumberModel::OrderId] = n.orderId;
    row.cells[TakenNumberModel::TakenAt] = TakenNumberModel::takenAtText(n.takenAt);
    row.cells[TakenNumberModel::Channel] = n.channel;
    return row;
}

struct Run
{
    double totalMs = 0;
    double firstThousandMs = 0;
    double lastThousandMs = 0;
};

// Times `append(i)` for i in [0, count), with the first and last thousand apart.
Run timed(int count, const std::function<void(int)> &append)
{
    Run run;
    QElapsedTimer total;
    total.start();
    QElapsedTimer part;
    for (int i = 0; i < count; ++i) {
        if (i == 0 || i == count - 1000)
            part.start();
        append(i);
        if (i == 999)
            run.firstThousandMs = double(part.nsecsElapsed()) / 1e6;
    }
    run.lastThousandMs = double(part.nsecsElapsed()) / 1e6;
    run.totalMs = double(total.nsecsElapsed()) / 1e6;
    return run;
}

void print(const char *name, const Run &run, const Run &reference)
{
    std::printf(
        "%s: %.1f ms (reference: plain vector %.1f ms, ratio %.2fx); first 1000 %.2f ms, last 1000 %.2f ms "
        "(growth %.2fx)\n",
        name, run.totalMs, reference.totalMs, run.totalMs / reference.totalMs, run.firstThousandMs,
        run.lastThousandMs, run.lastThousandMs / std::max(run.firstThousandMs, 1e-6));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(2000, atoi(argv[1])) : 20000;
#ifndef NDEBUG
    std::printf("note: not a Release build; timings are not representative\n");
#endif
    const QDateTime when = QDateTime::currentDateTime();
    std::vector<TakenNumber> numbers;
    numbers.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        numbers.push_back(numberAt(i, when));

    // Best of three for each: the machine is shared.
    Run plain;
    Run model;
    Run exact;
    for (int repeat = 0; repeat < 3; ++repeat) {
        std::vector<PlainRow> rows;
        const Run p = timed(count, [&](int i) {
            rows.push_back(plainRow(numbers[std::size_t(i)], quint64(i + 1), rows.size() + 1));
        });
        TakenNumberModel taken;
        const Run m = timed(count, [&](int i) { taken.append(numbers[std::size_t(i)]); });
        if (repeat == 0 || p.totalMs < plain.totalMs)
            plain = p;
        if (repeat == 0 || m.totalMs < model.totalMs)
            model = m;
    }
    {
        // The growth the model had before: a reserve to the exact new size before each append.
        std::vector<PlainRow> rows;
        exact = timed(count, [&](int i) {
            rows.reserve(rows.size() + 1);
            rows.push_back(plainRow(numbers[std::size_t(i)], quint64(i + 1), rows.size() + 1));
        });
    }
    std::printf("%d single appends to 取码_列表\n", count);
    print("plain vector push_back", plain, plain);
    print("model append", model, plain);
    print("vector with exact reserve (old growth)", exact, plain);
    std::printf("model append per row: %.2f us (reference: plain vector %.2f us, ratio %.2fx)\n",
        model.totalMs * 1000 / count, plain.totalMs * 1000 / count, model.totalMs / plain.totalMs);
    return 0;
}
