#include "mmimport/selection.h"

#include <bit>

#include "mmimport/form_table.h"
#include "mmimport/host_list.h"
#include "mmimport/items.h"
#include "mmimport/rounded_product.h"
#include "mmimport/texts.h"
#include "plugin/host_services.h"
#include "plugin/runtime/format.h"

MmDateRangeFields MmDateRange;
MmDocListStorage MmDocList;
char RowTextBuffer[512];

namespace {

constexpr int32_t kScanMode = 255;
constexpr int16_t kWaitStyle = 0x200; // stays on screen until HostCloseMessage

// The host's formatted date may be longer than an entry holds: it is taken
// into room of this size first and then cut to the entry's field.
constexpr int kDateScratch = 256;

// The stored value is in ten-thousandths of the currency unit.
constexpr uint64_t kTenThousandth = std::bit_cast<uint64_t>(0.0001);

void fillEntry(MmDocEntry &entry, const MmHeaderRecord &record)
{
    CopyText(entry.number, sizeof entry.number, record.number, sizeof record.number);
    CopyText(entry.description, sizeof entry.description, record.description,
             sizeof record.description);
    char date[kDateScratch];
    __builtin_memset(date, 0, sizeof date);
    HostFormatDate(date, record.issueDate);
    CopyText(entry.dateText, sizeof entry.dateText, date, sizeof date);
    // The nearest double to the stored value times 0.0001, rounded once,
    // whatever precision and rounding the host has set on the FPU: an x87
    // multiplication at its full precision rounds twice, and the list's
    // last digit can then move for a value next to a half hundredth.
    uint64_t stored, value;
    __builtin_memcpy(&stored, &record.grossPurchaseValue, sizeof stored);
    value = RoundedProduct(stored, kTenThousandth);
    __builtin_memcpy(&entry.value, &value, sizeof value);
    entry.docKey = record.docKey;
    entry.marked = 0;
}

void swapEntries(MmDocEntry &a, MmDocEntry &b)
{
    MmDocEntry t = a;
    a = b;
    b = t;
}

// The list is sorted in place by heap sort: no storage besides its own, no
// recursion, and no index leaves the list whatever the host's comparison
// answers. Documents of one day keep the order in which the scan found them:
// while the list is sorted, each entry's mark, 0 in every entry until the
// list is shown, holds the entry's place in the scan.
bool earlier(const MmDocEntry &a, const MmDocEntry &b)
{
    int32_t order = CompareMmDocEntries(&a, &b);
    return order != 0 ? order < 0 : a.marked < b.marked;
}

// The two heaps below root, among the first count entries, become one with
// root: its entry moves down until neither child is later.
void siftDown(MmDocEntry *e, int32_t root, int32_t count)
{
    for (;;) {
        int32_t child = 2 * root + 1;
        if (child >= count)
            return;
        if (child + 1 < count && earlier(e[child], e[child + 1]))
            ++child;
        if (!earlier(e[root], e[child]))
            return;
        swapEntries(e[root], e[child]);
        root = child;
    }
}

void sortMmDocList()
{
    MmDocEntry *e = MmDocList.entries;
    int32_t count = MmDocList.count;
    for (int32_t i = 0; i < count; ++i)
        e[i].marked = i;
    for (int32_t root = count / 2 - 1; root >= 0; --root)
        siftDown(e, root, count);
    for (int32_t end = count - 1; end > 0; --end) {
        swapEntries(e[0], e[end]); // the latest of the heap goes behind it
        siftDown(e, 0, end);
    }
    for (int32_t i = 0; i < count; ++i)
        e[i].marked = 0;
}

// The entry the list's row designates, or null for a row outside the list.
MmDocEntry *entryAt(int32_t row)
{
    if (row < 0 || row >= MmDocList.count)
        return nullptr;
    return &MmDocList.entries[row];
}

} // namespace

int32_t WybierzMM()
{
    __builtin_memset(&MmDateRange, 0, sizeof MmDateRange);
    if (HostRunForm(FormTable, DateRangeFormId, &MmDateRange, nullptr) != FormConfirmed)
        return 1;
    MmDocList = {};
    if (!CollectMmDocuments())
        return 0;
    if (MmDocList.count > 0) {
        HostMessageBox(texts::Attention, texts::Wait, kWaitStyle);
        sortMmDocList();
        HostCloseMessage();
    }
    if (HostRunForm(FormTable, MmListFormId, nullptr, OnListKey, ListRowText) == FormConfirmed) {
        MmSelection = {};
        RetrieveMarkedItems();
        return 1;
    }
    ReleaseMmDocList();
    return 1;
}

int32_t CollectMmDocuments()
{
    TableDescriptor *headers = HostGetTable(MmHeaderTableId);
    if (!headers) {
        HostMessageBox(texts::Error, texts::DiskError, 1);
        return 0;
    }
    HostOpenTable(headers, kScanMode);
    const auto *record = reinterpret_cast<const MmHeaderRecord *>(headers->record);
    uint8_t key[84];
    uint8_t scan[192];
    HostMakeKey(MmHeaderIndexId, &headers, key, 0);
    int16_t status = HostScanFirst(scan, headers, MmHeaderIndexId, key, 0, 0);
    while (status != 0) {
        status = static_cast<int16_t>(HostScanNext(scan));
        if (status != 1)
            break;
        if (record->docKey == 0 || record->listable == 0)
            continue;
        if (HostCompareDates(record->issueDate, MmDateRange.dateTo) > 0)
            continue;
        if (HostCompareDates(record->issueDate, MmDateRange.dateFrom) < 0)
            continue;
        if (!MakeRoomForOne(MmDocList.entries, MmDocList.count, MmDocList.capacity, MmDocGrowth,
                            texts::ListGrowError)) {
            HostScanEnd(scan);
            return 0;
        }
        fillEntry(MmDocList.entries[MmDocList.count], *record);
        ++MmDocList.count;
    }
    HostScanEnd(scan);
    return 1;
}

int32_t CompareMmDocEntries(const MmDocEntry *a, const MmDocEntry *b)
{
    return HostCompareDates(a->dateText, b->dateText);
}

void ReleaseMmDocList()
{
    if (MmDocList.entries)
        HostFree(MmDocList.entries);
    MmDocList = {};
}

extern "C" int16_t __stdcall OnListKey(int16_t key, int16_t)
{
    if (key != InsertKey)
        return 0;
    if (MmDocList.count == 0) {
        HostMessageBox(texts::Attention, texts::NothingToMark, 1);
        return MmListElementId;
    }
    int16_t *current = HostFormValue(MmListElementId);
    MmDocEntry *entry = current ? entryAt(*current) : nullptr;
    if (!entry)
        return MmListElementId; // the host's row is not one of ours: nothing to mark
    entry->marked = entry->marked == 0 ? 1 : 0;
    // Row numbers are 16-bit: past the last row or the last addressable one,
    // the cursor goes back to the first.
    int32_t next = *current + 1;
    if (next >= MmDocList.count || next > 0x7FFF)
        next = 0;
    if (int16_t *cursor = HostFormValue(MmListElementId))
        *cursor = static_cast<int16_t>(next);
    return MmListElementId;
}

extern "C" int32_t __stdcall ListRowText(int16_t row, int32_t)
{
    if (row == -1)
        return MmDocList.count;
    const MmDocEntry *entry = entryAt(row);
    if (!entry) {
        RowTextBuffer[0] = '\0';
        return reinterpret_cast<int32_t>(RowTextBuffer);
    }
    FormatBounded(RowTextBuffer, sizeof RowTextBuffer, "%c\r%s\r%s\r%.2f\r%s",
                  entry->marked ? '*' : ' ', entry->number, entry->description, entry->value,
                  entry->dateText);
    return reinterpret_cast<int32_t>(RowTextBuffer);
}
