# Start of the measurement program: no C library. qemu-mipsel gives the
# process a stack; the program runs and leaves through the exit system call.
	.set	noreorder
	.text
	.globl	_start
	.type	_start, @function
_start:
	jal	bench_main
	nop
	move	$a0, $v0
	li	$v0, 4001	# exit
	syscall
	nop
	.size	_start, . - _start
