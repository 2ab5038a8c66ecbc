// The runtime's formatter against the C library's snprintf, natively on the
// build machine (64-bit mode, the same source as the DLL's): the plug-in's
// own formats, the list's row text, the warehouse text and a report's %s,
// and %.17g over doubles of many magnitudes. Best of 31 rounds of 20,000
// calls each, in one run, the two interleaved round by round; both write
// into the same buffer, and their texts are compared once first.
//   build/native/format_bench
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/runtime/format.h"

namespace {

constexpr int kCalls = 20000;
constexpr int kRounds = 31;

struct Row {
    char mark;
    const char *number, *description;
    double value;
    const char *date;
};

// A list of MM documents as the host might hold them.
std::vector<Row> Rows()
{
    static const char *const numbers[] = {"MM/0412/11/26", "MM/7/26", "MM/0001/01/26", "MM/1234/09/26"};
    static const char *const descriptions[] = {"Przesuniecie do sklepu nr 2", "",
                                               "Towar na wystawe, regal przy kasie, bez opakowan",
                                               "Zwrot z magazynu M3"};
    std::vector<Row> rows;
    uint64_t seed = 12345;
    for (int i = 0; i < 64; ++i) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        double stored = static_cast<double>(static_cast<int64_t>(seed >> 40) - (1 << 23)) * 17;
        rows.push_back({i % 3 ? ' ' : '*', numbers[i % 4], descriptions[i / 4 % 4], stored * 0.0001,
                        "05.01.2024"});
    }
    return rows;
}

// Doubles from 1e-12 to 1e15, and some with short decimal expansions.
std::vector<double> Doubles()
{
    std::vector<double> values;
    uint64_t seed = 777;
    for (int i = 0; i < 64; ++i) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        double mantissa = 1 + static_cast<double>(seed >> 11) / 9007199254740992.0;
        values.push_back(mantissa * std::pow(10.0, static_cast<int>(seed % 28) - 12));
    }
    values[0] = 1.0 / 3;
    values[1] = 0.1;
    values[2] = 2.675;
    values[3] = 1234.44;
    return values;
}

char buf[1024];
volatile int sink;

// The formats and the report's text as the compiler cannot see them, so
// that it neither folds a call nor turns one into a copy.
const char *volatile rowFormat = "%c\r%s\r%s\r%.2f\r%s";
const char *volatile warehouseFormat = "M%d";
const char *volatile stringFormat = "%s";
const char *volatile doubleFormat = "%.17g";
const char *volatile reportText = "C:\\Program Files\\Host\\HOST.EXE";

template <typename Call> double Seconds(Call call)
{
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i)
        sink = call(i);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Figures {
    double ours, library;
};

template <typename Ours, typename Library> Figures Compare(Ours ours, Library library)
{
    Figures best{1e30, 1e30};
    for (int round = 0; round < kRounds; ++round) {
        best.ours = std::min(best.ours, Seconds(ours));
        best.library = std::min(best.library, Seconds(library));
    }
    return best;
}

} // namespace

int main()
{
    const std::vector<Row> rows = Rows();
    const std::vector<double> doubles = Doubles();
    const char *report = reportText;

    // The same texts first.
    bool same = true;
    char theirs[1024];
    for (const Row &r : rows) {
        FormatBounded(buf, sizeof buf, "%c\r%s\r%s\r%.2f\r%s", r.mark, r.number, r.description, r.value, r.date);
        std::snprintf(theirs, sizeof theirs, "%c\r%s\r%s\r%.2f\r%s", r.mark, r.number, r.description, r.value,
                      r.date);
        same = same && std::strcmp(buf, theirs) == 0;
    }
    for (double v : doubles) {
        FormatBounded(buf, sizeof buf, "%.17g", v);
        std::snprintf(theirs, sizeof theirs, "%.17g", v);
        same = same && std::strcmp(buf, theirs) == 0;
    }
    if (!same) {
        std::printf("the texts differ\n");
        return 1;
    }

    struct Line {
        const char *name;
        Figures f;
    };
    const Line lines[] = {
        {"\"%c\\r%s\\r%s\\r%.2f\\r%s\" (row text)", Compare(
             [&](int i) {
                 const Row &r = rows[static_cast<size_t>(i) % rows.size()];
                 return FormatBounded(buf, sizeof buf, rowFormat, r.mark, r.number,
                                      r.description, r.value, r.date);
             },
             [&](int i) {
                 const Row &r = rows[static_cast<size_t>(i) % rows.size()];
                 return std::snprintf(buf, sizeof buf, rowFormat, r.mark, r.number,
                                      r.description, r.value, r.date);
             })},
        {"\"M%d\" (warehouse)", Compare([&](int i) { return FormatBounded(buf, sizeof buf, warehouseFormat, i % 40); },
                                        [&](int i) { return std::snprintf(buf, sizeof buf, warehouseFormat, i % 40); })},
        {"\"%s\" (report)", Compare([&](int) { return FormatBounded(buf, sizeof buf, stringFormat, report); },
                                    [&](int) { return std::snprintf(buf, sizeof buf, stringFormat, report); })},
        {"\"%.17g\"", Compare(
                          [&](int i) {
                              return FormatBounded(buf, sizeof buf, doubleFormat,
                                                   doubles[static_cast<size_t>(i) % doubles.size()]);
                          },
                          [&](int i) {
                              return std::snprintf(buf, sizeof buf, doubleFormat,
                                                   doubles[static_cast<size_t>(i) % doubles.size()]);
                          })},
    };
    std::printf("ns per call, best of %d rounds of %d calls\n", kRounds, kCalls);
    std::printf("  %-36s %9s %9s %8s\n", "format", "formatter", "snprintf", "ratio");
    for (const Line &l : lines)
        std::printf("  %-36s %9.1f %9.1f %8.2f\n", l.name, l.f.ours / kCalls * 1e9,
                    l.f.library / kCalls * 1e9, l.f.ours / l.f.library);
    return 0;
}
