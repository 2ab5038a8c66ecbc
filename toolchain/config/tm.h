/* The target macros that the rebuilt pieces read and the compiler does not
   predefine for -fbuilding-libgcc: the word size of 32-bit x86, and the
   unwinder's register columns, which on this target are the DWARF register
   numbers themselves. */
#define MIN_UNITS_PER_WORD 4
#define LIBGCC2_UNITS_PER_WORD 4
#define DWARF_REG_TO_UNWIND_COLUMN(REGNO) (REGNO)
