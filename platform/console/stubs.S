# Import stubs of the libraries listed in imports.cpp: 8 bytes each, in the
# order of the library's identifier table. Until the kernel binds a library a
# stub returns at once; binding rewrites it into a jump to the real function.
	.set	noreorder
	.set	noat

	.macro	import_stub name
	.globl	\name
	.type	\name, @function
\name:
	jr	$ra
	nop
	.size	\name, 8
	.endm

	.section .sceStub.text, "ax", @progbits
	.align	2

	.globl	kelbo_stubs_trevaMenu
kelbo_stubs_trevaMenu:
	import_stub menu_setup
	import_stub menu_acquire_display
	import_stub menu_print
	import_stub menu_fill_rect
	import_stub menu_frame_rect

	.globl	kelbo_stubs_KUBridge
kelbo_stubs_KUBridge:
	import_stub kuKernelGetModel
