# The two ends of the module's import table. The loader walks the table from
# the module information's first import pointer to its second; the entries of
# every library (the drawing library and the bridge here, the kernel libraries
# from the generated stubs) sit between these marks, in the order the linker
# script (tools/prx/prx.ld) gives: .lib.stub.top, .lib.stub, .lib.stub.btm.
	.section .lib.stub.top, "a", @progbits
	.align	2
	.globl	kelbo_import_table_top
kelbo_import_table_top:

	.section .lib.stub.btm, "a", @progbits
	.align	2
	.globl	kelbo_import_table_end
kelbo_import_table_end:
