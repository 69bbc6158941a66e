/* The stub's layout: two sections where the default has six.
 *
 *   .text  resources (icon, manifest), code and read-only data
 *   .data  the import tables (which the loader writes), initialised data
 *          and, last, the zero-initialised data
 *
 * Fewer sections take fewer section headers and waste less padding at their
 * ends. The headers fit in one 512-byte block with room for the payload
 * section that the builder adds. The zero-initialised data come last so that
 * tools/finish_stub.py can cut their zeros from the file: the loader fills a
 * section's tail beyond its file data with zeros. The stub is linked without
 * relocations and loads at its fixed base.
 *
 * The linker finds the resource and import directories by the names of the
 * sections that hold them, at their starts; tools/finish_stub.py gives the
 * sections their usual names and the directories their own sizes.
 */
OUTPUT_FORMAT(pei-i386)
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .rsrc __image_base__ + __section_alignment__ :
  {
    KEEP(*(.rsrc)) KEEP(*(.rsrc$*))
    *(.text) *(SORT(.text$*)) *(.text.*)
    *(.rdata) *(SORT(.rdata$*))
    /* The start-up code runs no constructors; libgcc still names the lists. */
    ___CTOR_LIST__ = .; __CTOR_LIST__ = .; LONG(-1); LONG(0);
    ___DTOR_LIST__ = .; __DTOR_LIST__ = .; LONG(-1); LONG(0);
  }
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
