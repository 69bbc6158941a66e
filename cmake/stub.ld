/* The stub's layout: three sections where the default has six.
 *
 *   .text  code and read-only data
 *   .rsrc  icon, manifest
 *   .data  initialised data, the import tables (which the loader writes)
 *          and, last, the zero-initialised data
 *
 * Fewer sections take fewer section headers, so that the headers fit in one
 * 512-byte block with room for the payload section that the builder adds.
 * The zero-initialised data come last so that tools/finish_stub.py can cut
 * their zeros from the file: the loader fills a section's tail beyond its
 * file data with zeros. The stub is linked without relocations and loads at
 * its fixed base.
 */
OUTPUT_FORMAT(pei-i386)
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + __section_alignment__ :
  {
    *(.text) *(SORT(.text$*)) *(.text.*)
    *(.rdata) *(SORT(.rdata$*))
    /* The start-up code runs no constructors; libgcc still names the lists. */
    ___CTOR_LIST__ = .; __CTOR_LIST__ = .; LONG(-1); LONG(0);
    ___DTOR_LIST__ = .; __DTOR_LIST__ = .; LONG(-1); LONG(0);
  }
  .rsrc BLOCK(__section_alignment__) : SUBALIGN(4)
  {
    KEEP(*(.rsrc)) KEEP(*(.rsrc$*))
  }
  /* The linker finds the import directory by this section's name; the
     section is named .data again when the stub is finished. */
  .idata BLOCK(__section_alignment__) :
  {
    KEEP(SORT(*)(.idata$2)) KEEP(SORT(*)(.idata$3))
    LONG(0); LONG(0); LONG(0); LONG(0); LONG(0);  /* the end of the import list */
    KEEP(SORT(*)(.idata$4))
    __IAT_start__ = .;
    KEEP(SORT(*)(.idata$5))
    __IAT_end__ = .;
    KEEP(SORT(*)(.idata$6)) KEEP(SORT(*)(.idata$7))
    *(.data) *(.data2) *(SORT(.data$*))
    *(.bss) *(COMMON)
  }
  /DISCARD/ :
  {
    *(.reloc) *(.eh_frame*) *(.pdata*) *(.debug*) *(.zdebug*) *(.stab*)
    *(.drectve) *(.note.GNU-stack) *(.gnu.lto_*)
  }
}
