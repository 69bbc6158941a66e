/* The stub's layout: two sections where the default has six.
 *
 *   .data  zero-initialised data only: no bytes in the file
 *   .text  resources (icon, manifest), code, read-only data, the stub record,
 *          the import tables and the relocation table
 *
 * Only one section has bytes in the file, so no padding is spent between
 * two, and the headers fit in one 512-byte block with room for the payload
 * section that the builder adds. Nothing is both written and run: the
 * loader writes the import address table and applies the relocations
 * through a change of protection.
 *
 * The stub carries relocations, so that the loader may place it at an
 * address of its own choosing (the image is marked dynamic-base). The linker
 * counts them only once everything else is laid out, and then grows their
 * section, which moves whatever lies above it: so they get a section of
 * their own, last in memory, above every address they fix, and the data,
 * which hold no addresses, come first.
 *
 * The linker finds the resource directory by the name of the section that
 * holds it, at its start; the import directory follows an eight-byte mark.
 * The import tables have no lookup tables: each descriptor's address table
 * also names its functions, as loaders since the first ones accept.
 * tools/finish_stub.py moves the relocation table to the end of the code
 * section and drops its section, gives the sections their usual names and
 * the directories their places and sizes, and cuts trailing zeros.
 */
OUTPUT_FORMAT(pei-i386)
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .data __image_base__ + __section_alignment__ :
  {
    *(.data) *(.data2) *(SORT(.data$*))
    *(.bss) *(COMMON)
  }
  .rsrc BLOCK(__section_alignment__) :
  {
    KEEP(*(.rsrc)) KEEP(*(.rsrc$*))
    *(.text) *(SORT(.text$*)) *(.text.*)
    *(.rdata) *(SORT(.rdata$*))
    . = ALIGN(4);
    LONG(0x6f706d49); LONG(0x3a737472);  /* "Imports:" */
    KEEP(SORT(*)(.idata$2)) KEEP(SORT(*)(.idata$3))
    LONG(0); LONG(0); LONG(0); LONG(0); LONG(0);  /* the end of the import list */
    /* No import lookup tables (.idata$4, discarded below): the loader reads
       the names from the address table itself, which it then overwrites. */
    __IAT_start__ = .;
    KEEP(SORT(*)(.idata$5))
    __IAT_end__ = .;
    KEEP(SORT(*)(.idata$6)) KEEP(SORT(*)(.idata$7))
  }
  .reloc BLOCK(__section_alignment__) :
  {
    KEEP(*(.reloc))
  }
  /DISCARD/ :
  {
    *(.idata$4) *(.eh_frame*) *(.pdata*) *(.debug*) *(.zdebug*) *(.stab*)
    *(.drectve) *(.note.GNU-stack) *(.gnu.lto_*)
  }
}
