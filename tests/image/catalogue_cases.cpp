// The catalogue of host entries as it lies in the image: its entries and two
// series, every entry's thunk and slot as code and data, and the fallback
// stubs.
#include "check.h"
#include "expected.h"

#include <algorithm>
#include <array>

namespace image {
namespace {

namespace ex = expected;

constexpr std::string_view kEntryPrefix = "_HostEntry_";
constexpr std::string_view kTwinSuffix = "_2";

// One entry by its symbols' suffix: "20000", or "21283_2" for a twin.
struct Entry {
    uint32_t number;
    bool twin;
    std::string suffix() const { return std::to_string(number) + (twin ? "_2" : ""); }
    bool operator<(const Entry &o) const
    {
        return number != o.number ? number < o.number : twin < o.twin;
    }
    bool operator==(const Entry &o) const = default;
};

// The entries whose jump pieces the image's symbols name.
std::vector<Entry> EntriesInImage(const PeFile &pe)
{
    std::vector<Entry> out;
    for (const auto &[name, addresses] : pe.symbols()) {
        std::string_view n = name;
        if (!n.starts_with(kEntryPrefix))
            continue;
        n.remove_prefix(kEntryPrefix.size());
        Entry e{0, n.ends_with(kTwinSuffix)};
        if (e.twin)
            n.remove_suffix(kTwinSuffix.size());
        if (n.empty() || n.size() > 5 ||
            n.find_first_not_of("0123456789") != std::string_view::npos)
            throw ImageError("symbol " + name + " names no entry");
        e.number = static_cast<uint32_t>(std::stoul(std::string(n)));
        out.push_back(e);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<Entry> ExpectedEntries()
{
    std::vector<Entry> out;
    for (const ex::Run &r : ex::kRuns)
        for (uint32_t n = r.first; n <= r.last; ++n)
            out.push_back({n, false});
    for (uint32_t n : ex::kTwins)
        out.push_back({n, true});
    for (uint32_t n : ex::kHundredSeries)
        out.push_back({n, false});
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> Suffixes(const std::vector<Entry> &entries)
{
    std::vector<std::string> out;
    for (const Entry &e : entries)
        out.push_back(e.suffix());
    return out;
}

std::vector<uint32_t> HundredSeriesInImage(const PeFile &pe)
{
    uint32_t start = pe.Symbol("_HundredSeriesTable"), end = pe.Symbol("_HundredSeriesTableEnd");
    if (end < start || (end - start) % 4 != 0)
        throw ImageError("the hundred series table has " + std::to_string(end - start) + " bytes");
    std::vector<uint32_t> out;
    for (uint32_t at = start; at < end; at += 4)
        out.push_back(pe.U32(at));
    return out;
}

void Entries(const PeFile &pe, Check &c)
{
    std::vector<Entry> entries = EntriesInImage(pe);
    c.Equal(entries.size(), ex::kEntries, "entry thunks");
    c.Equal(Suffixes(entries), Suffixes(ExpectedEntries()), "entries, by number");
    std::vector<std::string> twins;
    for (const Entry &e : entries) {
        if (e.twin)
            twins.push_back(e.suffix());
        c.That(e.number >= ex::kLowestNumber && e.number <= ex::kHighestNumber,
               "entry " + e.suffix() + " outside 20000..52503");
    }
    c.Equal(twins, {"21283_2", "21294_2"}, "numbers with a second entry");
}

void HundredSeries(const PeFile &pe, Check &c)
{
    std::vector<uint32_t> table = HundredSeriesInImage(pe);
    c.Equal(table, std::vector<uint32_t>(ex::kHundredSeries.begin(), ex::kHundredSeries.end()),
            "the hundred series table, in order");
    for (const ex::ArgumentBytes &a : ex::kHundredArgumentBytes)
        c.Equal(std::count_if(table.begin(), table.end(),
                              [&](uint32_t n) { return n % 100 == a.bytes; }),
                a.entries, "hundred-series entries removing " + std::to_string(a.bytes) + " bytes");
    for (uint32_t n : table)
        c.That(pe.HasSymbol("_HostEntry_" + std::to_string(n)),
               "no entry thunk for " + std::to_string(n));
}

// The entries outside the hundred series, laid out as runs of consecutive
// numbers.
void ConsecutiveRuns(const PeFile &pe, Check &c)
{
    std::vector<uint32_t> hundred = HundredSeriesInImage(pe);
    std::vector<uint32_t> numbers;
    unsigned entries = 0;
    for (const Entry &e : EntriesInImage(pe)) {
        if (std::find(hundred.begin(), hundred.end(), e.number) != hundred.end())
            continue;
        ++entries;
        if (!e.twin)
            numbers.push_back(e.number);
    }
    c.Equal(entries, ex::kConsecutiveEntries, "consecutive series entries");
    std::vector<std::string> runs, expected;
    for (size_t i = 0; i < numbers.size();) {
        size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1)
            ++j;
        runs.push_back(std::to_string(numbers[i]) + "-" + std::to_string(numbers[j]));
        i = j + 1;
    }
    for (const ex::Run &r : ex::kRuns)
        expected.push_back(std::to_string(r.first) + "-" + std::to_string(r.last));
    c.Equal(runs, expected, "runs of the consecutive series");
}

// The slots: one table in writable data, a slot per entry, 20000's first
// and 51300's last.
void SlotTable(const PeFile &pe, Check &c)
{
    uint32_t start = pe.Symbol("_EntrySlotTable"), end = pe.Symbol("_EntrySlotTableEnd");
    c.Equal(end - start, 4 * ex::kEntries, "slot table bytes");
    c.Writable(pe, start, true, "slot table");
    c.Writable(pe, end - 4, true, "last slot");
    std::vector<uint32_t> slots;
    for (const Entry &e : EntriesInImage(pe)) {
        uint32_t slot = pe.Symbol("EntrySlot_" + e.suffix());
        c.That(slot >= start && slot < end && (slot - start) % 4 == 0,
               "slot of " + e.suffix() + " at " + Hex(slot) + " outside the slot table");
        slots.push_back(slot);
    }
    std::sort(slots.begin(), slots.end());
    c.That(std::adjacent_find(slots.begin(), slots.end()) == slots.end(),
           "two entries share a slot");
    c.Equal(pe.Symbol("EntrySlot_" + std::to_string(ex::kFirstSlotEntry)), start,
            "the first slot is 20000's");
    c.Equal(pe.Symbol("EntrySlot_" + std::to_string(ex::kLastSlotEntry)), end - 4,
            "the last slot is 51300's");
}

// Every entry's code. Jump piece: jmp *slot. First-call piece, right after
// it: push $jump; pusha; push $slot; push $number; jmp FirstCallTail, the
// long form of the jump. At load the slot holds the first-call piece.
void ThunkCode(const PeFile &pe, Check &c)
{
    uint32_t tail = pe.Symbol("FirstCallTail");
    for (const Entry &e : EntriesInImage(pe)) {
        std::string s = e.suffix();
        uint32_t jump = pe.Symbol("_HostEntry_" + s);
        uint32_t first = pe.Symbol("FirstCall_" + s);
        uint32_t slot = pe.Symbol("EntrySlot_" + s);
        c.Code(pe, jump, Bytes(jump).Op({0xFF, 0x25}).U32(slot).bytes(), "jump piece of " + s);
        c.Equal(first, jump + 6, "first-call piece of " + s + " right after its jump piece");
        c.Code(pe, first,
               Bytes(first)
                   .Op({0x68}).U32(jump)
                   .Op({0x60})
                   .Op({0x68}).U32(slot)
                   .Op({0x68}).U32(e.number)
                   .Op({0xE9}).Rel32(tail)
                   .bytes(),
               "first-call piece of " + s);
        c.Equal(pe.U32(slot), first, "slot of " + s + " holds its first-call piece at load");
    }
}

// Four entries written out whole, their numbers as the bytes they are: the
// catalogue's first and last, the second entry of 21283 and one of the
// hundred series. The entries lie in catalogue order, each in its 28 bytes,
// so the 2,070 of them take 57,960 bytes from the first one's jump piece on.
struct PinnedEntry {
    const char *suffix;
    std::array<uint8_t, 4> number; // push $number's operand, as it lies in the code
    const char *next;                      // the entry that follows in the code
    const char *what;
};

void PinnedPieces(const PeFile &pe, Check &c)
{
    const PinnedEntry pinned[] = {
        {"20000", {0x20, 0x4E, 0x00, 0x00}, "20001", "the first entry"},
        {"21283_2", {0x23, 0x53, 0x00, 0x00}, "21284", "the second entry of 21283"},
        {"30908", {0xBC, 0x78, 0x00, 0x00}, "31012", "a hundred-series entry (HostCompareDates)"},
        {"51300", {0x64, 0xC8, 0x00, 0x00}, nullptr, "the last entry"},
    };
    uint32_t tail = pe.Symbol("FirstCallTail");
    for (const PinnedEntry &p : pinned) {
        std::string what = std::string(p.what) + " (" + p.suffix + ")";
        uint32_t jump = pe.Symbol("_HostEntry_" + std::string(p.suffix));
        uint32_t slot = pe.Symbol("EntrySlot_" + std::string(p.suffix));
        c.Code(pe, jump,
               Bytes(jump)
                   .Op({0xFF, 0x25}).U32(slot)  // jmp *slot
                   .Op({0x68}).U32(jump)        // push $jump piece
                   .Op({0x60})                  // pusha
                   .Op({0x68}).U32(slot)        // push $slot
                   .Op({0x68, p.number[0], p.number[1], p.number[2], p.number[3]}) // push $number
                   .Op({0xE9}).Rel32(tail)      // jmp FirstCallTail
                   .Op({0x90})                  // padding to the next entry
                   .bytes(),
               what);
        if (p.next)
            c.Equal(pe.Symbol("_HostEntry_" + std::string(p.next)), jump + ex::kEntryCodeBytes,
                    "the entry after " + what);
    }
    uint32_t begin = pe.Symbol("_HostEntry_20000");
    uint32_t end = pe.Symbol("_HostEntry_51300") + ex::kEntryCodeBytes;
    c.Equal(end - begin, ex::kEntries * ex::kEntryCodeBytes, "bytes of code of the entries");
    for (const Entry &e : EntriesInImage(pe)) {
        uint32_t jump = pe.Symbol("_HostEntry_" + e.suffix());
        c.That(jump >= begin && jump < end && (jump - begin) % ex::kEntryCodeBytes == 0,
               "entry " + e.suffix() + " at " + Hex(jump) + " outside the entries' code");
    }
}

// The tail of every first-call piece: call BindEntry; popa; ret.
void FirstCallTail(const PeFile &pe, Check &c)
{
    uint32_t tail = pe.Symbol("FirstCallTail");
    c.Code(pe, tail,
           Bytes(tail).Op({0xE8}).Rel32(pe.Symbol("_BindEntry@8")).Op({0x61}).Op({0xC3}).bytes(),
           "the first-call tail");
    const Section *s = pe.SectionAt(tail);
    c.That(s && s->Executable(), "the first-call tail lies in executable code");
}

// Stub k: xor %eax,%eax; ret $4k (k = 0: plain ret).
void FallbackStubs(const PeFile &pe, Check &c)
{
    uint32_t table = pe.Symbol("_FallbackStubTable");
    for (unsigned k = 0; k < ex::kFallbackStubs; ++k) {
        uint32_t stub = pe.Symbol("_FallbackStub" + std::to_string(k));
        c.Equal(pe.U32(table + 4 * k), stub, "fallback stub table row " + std::to_string(k));
        Bytes code(stub);
        code.Op({0x31, 0xC0});
        if (k == 0)
            code.Op({0xC3});
        else
            code.Op({0xC2}).U16(static_cast<uint16_t>(4 * k));
        c.Code(pe, stub, code.bytes(),
               "fallback stub " + std::to_string(k) + " returns 0 and removes " +
                   std::to_string(4 * k) + " bytes");
    }
    c.That(!pe.HasSymbol("_FallbackStub" + std::to_string(ex::kFallbackStubs)),
           "a sixteenth fallback stub");
}

// For a service with a floating-point result: 0.0 on the x87 stack too.
void FallbackForDouble(const PeFile &pe, Check &c)
{
    uint32_t stub = pe.Symbol("_FallbackStubReal3");
    c.Code(pe, stub, Bytes(stub).Op({0xD9, 0xEE, 0x31, 0xC0, 0xC2}).U16(12).bytes(),
           "fldz; xor %eax,%eax; ret $12");
}

} // namespace

const std::vector<Case> &CatalogueCases()
{
    static const std::vector<Case> cases = {
        {"catalogue/entries", Entries},
        {"catalogue/hundred-series", HundredSeries},
        {"catalogue/consecutive-runs", ConsecutiveRuns},
        {"catalogue/slot-table", SlotTable},
        {"catalogue/thunk-code", ThunkCode},
        {"catalogue/pinned-pieces", PinnedPieces},
        {"catalogue/first-call-tail", FirstCallTail},
        {"catalogue/fallback-stubs", FallbackStubs},
        {"catalogue/fallback-for-double", FallbackForDouble},
    };
    return cases;
}

} // namespace image
