/* What the runtime library's configure found of the assembler: it places
   hand-written CFI in .debug_frame. */
#define HAVE_AS_CFI_SECTIONS 1
