/* One loadable segment at address 0 with the sections the console's loader
   expects; ld --emit-relocs keeps the relocations for tools/prx's converter.
   Nothing may run before module_start: constructor tables must be empty. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(module_start)

SECTIONS
{
  . = 0;
  .text : { *(.text.module_start) *(.text .text.*) }
  .sceStub.text : { *(.sceStub.text) }
  .lib.ent : { KEEP(*(.lib.ent.top)) KEEP(*(.lib.ent)) KEEP(*(.lib.ent.btm)) }
  .lib.stub : { KEEP(*(.lib.stub.top)) KEEP(*(.lib.stub)) KEEP(*(.lib.stub.btm)) }
  .rodata.sceModuleInfo : { KEEP(*(.rodata.sceModuleInfo)) }
  .rodata.sceResident : { *(.rodata.sceResident) }
  .rodata.sceNid : { *(.rodata.sceNid) }
  .rodata : { *(.rodata .rodata.* .gnu.linkonce.r.*) }
  .data : { *(.data .data.* .sdata .sdata.*) }
  .bss : { *(.sbss .sbss.* .bss .bss.* COMMON .scommon) }

  .kelbo.ctors (NOLOAD) : { *(.init_array*) *(.ctors*) *(.fini_array*) *(.dtors*) *(.init) *(.fini) }
  ASSERT(SIZEOF(.kelbo.ctors) == 0, "static constructors or destructors: nothing runs before module_start")

  /DISCARD/ : {
    *(.MIPS.abiflags) *(.reginfo) *(.MIPS.options) *(.pdr) *(.comment) *(.note.*)
    *(.eh_frame) *(.eh_frame_hdr) *(.gcc_except_table*) *(.gnu.attributes) *(.mdebug.*)
  }
}
