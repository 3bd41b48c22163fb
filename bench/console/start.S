# Start of the measurement program: no C library. qemu-mipsel gives the
# process a stack (argc, then the argument pointers); the program runs and
# leaves through the exit system call.
	.set	noreorder
	.text
	.globl	_start
	.type	_start, @function
_start:
	lw	$a0, 0($sp)
	jal	bench_main
	addiu	$a1, $sp, 4
	move	$a0, $v0
	li	$v0, 4001	# exit
	syscall
	nop
	.size	_start, . - _start

# void* bench_map(void* address, uint32_t length): anonymous memory at a
# fixed address (mmap, MAP_PRIVATE | MAP_FIXED | MAP_ANONYMOUS); 0 when refused.
	.set	reorder
	.globl	bench_map
	.type	bench_map, @function
bench_map:
	addiu	$sp, $sp, -32
	li	$t0, -1
	sw	$t0, 16($sp)	# no file
	sw	$zero, 20($sp)	# offset 0
	li	$a2, 3		# read and write
	li	$a3, 0x812
	li	$v0, 4090	# mmap
	syscall
	beqz	$a3, 1f
	move	$v0, $zero
1:	addiu	$sp, $sp, 32
	jr	$ra
	.size	bench_map, . - bench_map
