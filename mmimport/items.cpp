/*
 * Gathers into MmSelection the items of the MM documents marked in MmDocList. RetrieveMarkedItems
 * runs PobierzPozDokumentu for each marked entry's document key. That function finds the
 * document's items through the item index, skips those whose presence is 0, and appends the rest,
 * growing the storage by MmItemGrowth elements at a time. The selection lives in host heap storage
 * until ReleaseMmSelection frees it; WybierzMM empties MmSelection before gathering.
 */
#include "mmimport/items.h"

#include "mmimport/host_list.h"
#include "mmimport/selection.h"
#include "mmimport/texts.h"
#include "plugin/host_services.h"

MmSelectionStorage MmSelection;

namespace {

constexpr int32_t kItemMode = 255;

void fillItem(MmItem &item, const MmItemRecord &record, const MmHeaderRecord &header,
              const SalesDocHeaderRecord &salesHeader)
{
    CopyText(item.longText, sizeof item.longText, record.longText, sizeof record.longText);
    CopyText(item.shortText, sizeof item.shortText, record.shortText, sizeof record.shortText);
    item.intValue = record.intValue;
    CopyText(item.smallText, sizeof item.smallText, record.smallText, sizeof record.smallText);
    item.shortValue = record.shortValue;
    item.presence = record.presence;
    item.warehouseNo = header.warehouseNo;
    // Bit 0 of the sales header's priceFlag picks which stored whole price becomes the item's
    // price: a priceFlag of 3 takes priceOddFlag, and 2 takes priceEvenFlag.
    int32_t whole = (salesHeader.priceFlag & 1) != 0 ? record.priceOddFlag : record.priceEvenFlag;
    item.price = HostScaleAmount(static_cast<double>(whole), PriceDivisor);
}

} // namespace

int32_t RetrieveMarkedItems()
{
    // The results of PobierzPozDokumentu are not looked at, so every marked document is tried and
    // the answer is always 1.
    for (int32_t i = 0; i < MmDocList.count; ++i)
        if (MmDocList.entries[i].marked != 0)
            PobierzPozDokumentu(MmDocList.entries[i].docKey);
    return 1;
}

int32_t PobierzPozDokumentu(int32_t docKey)
{
    TableDescriptor *headers = HostGetTable(MmHeaderTableId);
    TableDescriptor *items = HostGetTable(MmItemTableId);
    TableDescriptor *salesHeaders = HostGetTable(SalesDocHeaderTableId);
    if (!headers || !items || !salesHeaders) {
        HostMessageBox(texts::Error, texts::ItemTablesError, 1);
        return 0;
    }
    HostOpenTable(salesHeaders, HeaderTableMode);
    HostOpenTable(headers, HeaderTableMode);
    HostOpenTable(items, kItemMode);
    // The records are read through the descriptors' record buffers, and each item is read through
    // record after HostReadFound.
    const auto *salesHeader = reinterpret_cast<const SalesDocHeaderRecord *>(salesHeaders->record);
    const auto *header = reinterpret_cast<const MmHeaderRecord *>(headers->record);
    const auto *record = reinterpret_cast<const MmItemRecord *>(items->record);

    uint8_t key[256];
    HostMakeKey(MmItemIndexId, &items, key, docKey);
    int32_t found = 0;
    void *set = HostFindAll(MmItemIndexId, key, items, &found);
    // With no found set, nothing is added and the answer is 0.
    if (!set)
        return 0;
    for (int32_t i = 0; i < found; ++i) {
        if (!HostReadFound(0, i, items, 0, set)) {
            HostMessageBox(texts::Warning, texts::SeekError, 1);
            HostFreeFound(&set);
            // A failed read ends the document, but the items gathered before it stay in
            // MmSelection.
            return 1;
        }
        if (record->presence == 0)
            continue;
        if (!MakeRoomForOne(MmSelection.items, MmSelection.count, MmSelection.capacity,
                            MmItemGrowth, texts::ItemGrowError)) {
            HostFreeFound(&set);
            return 0;
        }
        fillItem(MmSelection.items[MmSelection.count], *record, *header, *salesHeader);
        ++MmSelection.count;
    }
    HostFreeFound(&set);
    return 1;
}

void ReleaseMmSelection()
{
    if (MmSelection.items)
        HostFree(MmSelection.items);
    // Count and capacity go back to 0 with the pointer, so the next MakeRoomForOne grows the list
    // from no storage.
    MmSelection = {};
}
