// The command's messages, each written once: the titles and texts that it
// shows with HostMessageBox, in Mazovia.
#pragma once
#include "hostapi/mazovia.h"

namespace texts {

// The titles.
MAZOVIA_TEXT(Error, "Błąd");
MAZOVIA_TEXT(Attention, "Uwaga");
MAZOVIA_TEXT(Warning, "uwaga"); // SeekError's
MAZOVIA_TEXT(Blocked, "Blokada"); // NoRoom's

// WybierzMM: the header table is missing, the list cannot grow, the list is
// being sorted, Insert on an empty list.
MAZOVIA_TEXT(DiskError, "Błąd operacji dyskowej!");
MAZOVIA_TEXT(ListGrowError, "Błąd podczas alokowania pamięci w WybierzMM!\nOperacja niekompletna!");
MAZOVIA_TEXT(Wait, "Proszę czekać!");
MAZOVIA_TEXT(NothingToMark, "Brak dokumentów do zaznaczenia!");

// PobierzPozDokumentu: a table is missing (also the handler's, for the sales
// headers), an item cannot be read, the selection cannot grow.
MAZOVIA_TEXT(ItemTablesError, "Błąd operacji dyskowej w PobierzPozDokumentu!");
MAZOVIA_TEXT(SeekError, "Błąd w od_fseek w PobierzPozDokumentu");
MAZOVIA_TEXT(ItemGrowError,
             "Błąd podczas alokowania pamięci w PobierzPozDokumentu!\nOperacja niekompletna!");

// The handler: the sales document has no free row left.
MAZOVIA_TEXT(NoRoom, "Więcej pozycji nie zmieści się w tym dokumencie !");

} // namespace texts
