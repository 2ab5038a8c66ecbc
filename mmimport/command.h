// The MM-to-sales command, run by the sales-document handler for its event.
#pragma once
#include <cstdint>
#include "hostapi/records.h"

// What the sales-document handler does with the event once the command ran.
enum class AfterCommand {
    PassOn,     // hands it on to the saved handler and returns that one's result
    ReturnZero, // returns 0 and hands it on to nobody
};

// Runs the command in the open sales document.
AfterCommand RunMmImportCommand(int16_t editorValue, int32_t *rowCount, uint8_t **rows,
                                TableDescriptor *table, uint32_t arg8);
