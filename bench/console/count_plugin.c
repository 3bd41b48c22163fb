/* A plug-in of qemu's user-mode emulator (TCG plug-in interface, version 1)
 * that counts what the measurement program executes:
 *
 *   qemu-mipsel -plugin count_plugin.so,code_lo=A,code_hi=A,fb_lo=A,fb_hi=A,out=FILE[,boundary=A...] PROGRAM
 *
 * (addresses A in hexadecimal, the arguments in this order). For every instruction in [code_lo, code_hi)
 * it counts executions, and for every store instruction there the stores
 * whose address falls in [fb_lo, fb_hi), the frame buffer. The run is cut
 * into segments where an instruction at a BOUNDARY address is about to
 * execute; FILE receives, per segment, "I segment address count" for
 * executions and "S segment address count" for frame-buffer stores.
 *
 * The interface is declared here from qemu's documented plug-in API (the
 * emulator exports it; Debian ships no header for it). */
#include <inttypes.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef uint64_t qemu_plugin_id_t;
typedef uint32_t qemu_plugin_meminfo_t;
struct qemu_plugin_tb;
struct qemu_plugin_insn;
typedef struct {
    const char *target_name;
    struct {
        int min, cur;
    } version;
    bool system_emulation;
    union {
        struct {
            int smp_vcpus, max_vcpus;
        } system;
    };
} qemu_info_t;
enum qemu_plugin_cb_flags { QEMU_PLUGIN_CB_NO_REGS, QEMU_PLUGIN_CB_R_REGS, QEMU_PLUGIN_CB_RW_REGS };
enum qemu_plugin_mem_rw { QEMU_PLUGIN_MEM_R = 1, QEMU_PLUGIN_MEM_W, QEMU_PLUGIN_MEM_RW };
enum qemu_plugin_op { QEMU_PLUGIN_INLINE_ADD_U64 };
typedef void (*qemu_plugin_vcpu_tb_trans_cb_t)(qemu_plugin_id_t id, struct qemu_plugin_tb *tb);
typedef void (*qemu_plugin_vcpu_udata_cb_t)(unsigned int vcpu_index, void *userdata);
typedef void (*qemu_plugin_vcpu_mem_cb_t)(unsigned int vcpu_index, qemu_plugin_meminfo_t info, uint64_t vaddr,
                                          void *userdata);
typedef void (*qemu_plugin_udata_cb_t)(qemu_plugin_id_t id, void *userdata);

void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id, qemu_plugin_vcpu_tb_trans_cb_t cb);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb *tb);
struct qemu_plugin_insn *qemu_plugin_tb_get_insn(const struct qemu_plugin_tb *tb, size_t idx);
uint64_t qemu_plugin_insn_vaddr(const struct qemu_plugin_insn *insn);
void qemu_plugin_register_vcpu_insn_exec_inline(struct qemu_plugin_insn *insn, enum qemu_plugin_op op, void *ptr,
                                                uint64_t imm);
void qemu_plugin_register_vcpu_insn_exec_cb(struct qemu_plugin_insn *insn, qemu_plugin_vcpu_udata_cb_t cb,
                                            enum qemu_plugin_cb_flags flags, void *userdata);
void qemu_plugin_register_vcpu_mem_cb(struct qemu_plugin_insn *insn, qemu_plugin_vcpu_mem_cb_t cb,
                                      enum qemu_plugin_cb_flags flags, enum qemu_plugin_mem_rw rw, void *userdata);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, qemu_plugin_udata_cb_t cb, void *userdata);

__attribute__((visibility("default"))) int qemu_plugin_version = 1;

static uint64_t code_lo, code_hi, fb_lo, fb_hi;
static uint64_t *executed, *executed_before, *stored, *stored_before;
static size_t slots;
static uint64_t boundaries[16];
static int n_boundaries;
static int segment;
static FILE *out;

/* Writes what changed since the last cut as the current segment's counts. */
static void cut(void) {
    for (size_t i = 0; i < slots; ++i) {
        if (executed[i] != executed_before[i])
            fprintf(out, "I %d %" PRIx64 " %" PRIu64 "\n", segment, code_lo + 4 * i, executed[i] - executed_before[i]);
        if (stored[i] != stored_before[i])
            fprintf(out, "S %d %" PRIx64 " %" PRIu64 "\n", segment, code_lo + 4 * i, stored[i] - stored_before[i]);
        executed_before[i] = executed[i];
        stored_before[i] = stored[i];
    }
    ++segment;
}

/* Before a boundary instruction runs: its own execution, counted by the
 * inline add that qemu places after this call, falls in the new segment. */
static void at_boundary(unsigned int vcpu, void *userdata) {
    (void)vcpu, (void)userdata;
    cut();
}

static void on_store(unsigned int vcpu, qemu_plugin_meminfo_t info, uint64_t vaddr, void *userdata) {
    (void)vcpu, (void)info;
    if (vaddr >= fb_lo && vaddr < fb_hi) ++stored[(size_t)(uintptr_t)userdata];
}

static void on_translate(qemu_plugin_id_t id, struct qemu_plugin_tb *tb) {
    (void)id;
    const size_t n = qemu_plugin_tb_n_insns(tb);
    for (size_t k = 0; k < n; ++k) {
        struct qemu_plugin_insn *insn = qemu_plugin_tb_get_insn(tb, k);
        const uint64_t pc = qemu_plugin_insn_vaddr(insn);
        if (pc < code_lo || pc >= code_hi) continue;
        const size_t i = (size_t)((pc - code_lo) / 4);
        for (int b = 0; b < n_boundaries; ++b)
            if (boundaries[b] == pc) qemu_plugin_register_vcpu_insn_exec_cb(insn, at_boundary, QEMU_PLUGIN_CB_NO_REGS, NULL);
        qemu_plugin_register_vcpu_insn_exec_inline(insn, QEMU_PLUGIN_INLINE_ADD_U64, &executed[i], 1);
        qemu_plugin_register_vcpu_mem_cb(insn, on_store, QEMU_PLUGIN_CB_NO_REGS, QEMU_PLUGIN_MEM_W, (void *)(uintptr_t)i);
    }
}

static void at_exit(qemu_plugin_id_t id, void *userdata) {
    (void)id, (void)userdata;
    cut();
    fclose(out);
}

static uint64_t value_of(const char *arg) {
    const char *eq = strchr(arg, '=');
    return strtoull(eq != NULL ? eq + 1 : arg, NULL, 16);
}

__attribute__((visibility("default"))) int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info, int argc,
                                                               char **argv) {
    (void)info;
    if (argc < 5 || argc - 5 > (int)(sizeof boundaries / sizeof boundaries[0])) {
        fprintf(stderr, "count_plugin: code_lo=A,code_hi=A,fb_lo=A,fb_hi=A,out=FILE[,boundary=A...]\n");
        return -1;
    }
    code_lo = value_of(argv[0]), code_hi = value_of(argv[1]), fb_lo = value_of(argv[2]), fb_hi = value_of(argv[3]);
    const char *eq = strchr(argv[4], '=');
    out = fopen(eq != NULL ? eq + 1 : argv[4], "w");
    if (out == NULL || code_hi <= code_lo) return -1;
    for (int b = 5; b < argc; ++b) boundaries[n_boundaries++] = value_of(argv[b]);
    slots = (size_t)((code_hi - code_lo) / 4);
    executed = calloc(slots, sizeof *executed), executed_before = calloc(slots, sizeof *executed);
    stored = calloc(slots, sizeof *stored), stored_before = calloc(slots, sizeof *stored);
    if (executed == NULL || executed_before == NULL || stored == NULL || stored_before == NULL) return -1;
    qemu_plugin_register_vcpu_tb_trans_cb(id, on_translate);
    qemu_plugin_register_atexit_cb(id, at_exit, NULL);
    return 0;
}
