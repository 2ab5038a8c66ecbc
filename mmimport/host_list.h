// The command's two lists, MmDocList and MmSelection, live in storage from
// the host's heap and grow in fixed steps.
#pragma once
#include <cstdint>

#include "mmimport/texts.h"
#include "plugin/host_services.h"

// Makes room for one more element: a full list's storage grows by `step`
// elements with HostRealloc. When the host has no storage to give, the
// message `failure` is shown under "Błąd" and the result is false; the list
// then keeps its storage and everything it gathered.
template <typename Element>
bool MakeRoomForOne(Element *&elements, int32_t count, int32_t &capacity, int32_t step,
                    const char *failure)
{
    if (count < capacity)
        return true;
    int32_t grown = capacity + step;
    void *storage = HostRealloc(elements, static_cast<uint32_t>(grown) * sizeof(Element));
    if (!storage) {
        HostMessageBox(texts::Error, failure, 1);
        return false;
    }
    elements = static_cast<Element *>(storage);
    capacity = grown;
    return true;
}
