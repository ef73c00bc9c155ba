/* Section layout of the bootstrap executables (linked without the C
   runtime), from GNU ld's default i386pe script trimmed to what such a
   program holds. Code, read-only data and the import tables share one
   section, so the file holds four sections (.text, .bss, .reloc, .rsrc)
   and only three are padded to the file alignment. The import address table thus
   lies in read-only memory, as it does in Microsoft's own linker output:
   the loader makes it writable while it fills it (it finds it through the
   IAT directory entry). ld takes the import and IAT directory entries from
   the ".idata$N" symbols defined below (as image-relative addresses); it
   would otherwise look for an output section named .idata. The base
   relocations (.reloc) let the loader move the image (ASLR). .rsrc stays
   last and on its own, after .reloc, so that resource tools (packboot
   build) can replace it in place. */
OUTPUT_FORMAT(pei-i386)
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + (__section_alignment__ < 0x1000 ? . : __section_alignment__) :
  {
    *(.text)
    *(SORT(.text$*))
    *(.text.*)
    *(.rdata)
    *(SORT(.rdata$*))
    . = ALIGN(4);
    /* The import tables in the order the loader reads them. */
    ".idata$2" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    ".idata$4" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$4))
    ".idata$5" = ABSOLUTE(.) - __image_base__;
    __IAT_start__ = .;
    KEEP (SORT(*)(.idata$5))
    __IAT_end__ = .;
    ".idata$6" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
  }
  /* Initialised writable data; dropped when empty, as it is today. */
  .data BLOCK(__section_alignment__) :
  {
    *(.data)
    *(SORT(.data$*))
  }
  .bss BLOCK(__section_alignment__) :
  {
    *(.bss)
    *(COMMON)
  }
  .reloc BLOCK(__section_alignment__) :
  {
    *(.reloc)
  }
  /DISCARD/ :
  {
    *(.debug$S) *(.debug$T) *(.debug$F) *(.drectve) *(.note.GNU-stack)
    *(.gnu.lto_*) *(.eh_frame*) *(.pdata*) *(.xdata*)
  }
  .rsrc BLOCK(__section_alignment__) : SUBALIGN(4)
  {
    KEEP (*(.rsrc))
    KEEP (*(.rsrc$*))
  }
}
