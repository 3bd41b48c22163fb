// The console's kernel services, as the module sees them.
//
// Everything the module asks of the console goes through the declarations in
// this header (and menu.h for drawing). On the console each call is an import
// stub patched by the kernel's loader; on the host the simulated console in
// sim/ defines them under the same names.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdarg.h>

#if !defined(KELBO_CONSOLE)
#include <ctype.h>
#include <string.h>
#endif

#include "platform/errors.h"

// ---- File services (IoFileMgrForKernel) ------------------------------------
enum : int32_t {
    PSP_O_RDONLY = 0x0001,
    PSP_O_WRONLY = 0x0002,
    PSP_O_RDWR = 0x0003,
    PSP_O_NBLOCK = 0x0004,
    PSP_O_DIROPEN = 0x0008,
    PSP_O_APPEND = 0x0100,
    PSP_O_CREAT = 0x0200,
    PSP_O_TRUNC = 0x0400,
    PSP_O_EXCL = 0x0800,
};

enum : int32_t { PSP_SEEK_SET = 0, PSP_SEEK_CUR = 1, PSP_SEEK_END = 2 };

enum : uint32_t {
    FIO_S_IFMT = 0xF000,
    FIO_S_IFLNK = 0x4000,
    FIO_S_IFDIR = 0x1000,
    FIO_S_IFREG = 0x2000,
    FIO_SO_IFDIR = 0x0010,
    FIO_SO_IFREG = 0x0020,
    FIO_SO_IFLNK = 0x0008,
    FIO_SO_RDONLY = 0x0001,
};

struct ScePspDateTime {
    uint16_t year, month, day, hour, minute, second;
    uint32_t microsecond;
};
static_assert(sizeof(ScePspDateTime) == 16);

struct SceIoStat {
    uint32_t st_mode;   // type bits 0xF000 and permissions
    uint32_t st_attr;   // FAT-like attribute bits
    int64_t st_size;
    ScePspDateTime st_ctm;  // creation (st_ctime and friends are macros in host C libraries)
    ScePspDateTime st_atm;  // last access
    ScePspDateTime st_mtm;  // last modification
    uint32_t st_private[6];
};
static_assert(sizeof(SceIoStat) == 88);
static_assert(offsetof(SceIoStat, st_attr) == 4);
static_assert(offsetof(SceIoStat, st_size) == 8);
static_assert(offsetof(SceIoStat, st_ctm) == 16);
static_assert(offsetof(SceIoStat, st_mtm) == 48);
static_assert(offsetof(SceIoStat, st_private) == 64);

struct SceIoDirent {
    SceIoStat d_stat;
    char d_name[256];
    uint32_t d_private;  // short-name buffer for FAT when not zero; the module clears it
    uint32_t dummy;
};
static_assert(sizeof(SceIoDirent) == 352);
static_assert(offsetof(SceIoDirent, d_name) == 88);
static_assert(offsetof(SceIoDirent, d_private) == 344);

// ---- Threads (ThreadManForKernel) ------------------------------------------
typedef int32_t (*SceKernelThreadEntry)(uint32_t args, void* argp);

enum : uint32_t {
    PSP_THREAD_ATTR_USER = 0x80000000u,
    PSP_THREAD_ATTR_VFPU = 0x00004000u,
    PSP_THREAD_ATTR_SCRATCH_SRAM = 0x00008000u,
};

enum : uint32_t {
    PSP_THREAD_RUNNING = 1,
    PSP_THREAD_READY = 2,
    PSP_THREAD_WAITING = 4,
    PSP_THREAD_SUSPEND = 8,
    PSP_THREAD_STOPPED = 16,  // dormant
    PSP_THREAD_KILLED = 32,   // dead
};

enum : int32_t { SCE_KERNEL_TMID_Thread = 1 };

struct SceKernelThreadInfo {
    uint32_t size;  // the caller sets 104
    char name[32];
    uint32_t attr;
    uint32_t status;
    uint32_t entry;  // addresses the module never reads: plain words
    uint32_t stack;
    int32_t stackSize;
    uint32_t gpReg;
    int32_t initPriority;
    int32_t currentPriority;
    int32_t waitType;
    int32_t waitId;
    int32_t wakeupCount;
    int32_t exitStatus;
    uint32_t runClocks[2];  // 64-bit, but only 4-byte aligned in the record
    uint32_t intrPreemptCount;
    uint32_t threadPreemptCount;
    uint32_t releaseCount;
};
static_assert(sizeof(SceKernelThreadInfo) == 104);
static_assert(offsetof(SceKernelThreadInfo, attr) == 36);
static_assert(offsetof(SceKernelThreadInfo, status) == 40);
static_assert(offsetof(SceKernelThreadInfo, runClocks) == 84);
static_assert(offsetof(SceKernelThreadInfo, releaseCount) == 100);

// ---- Pad (sceCtrl_driver) ---------------------------------------------------
struct SceCtrlData {
    uint32_t TimeStamp;
    uint32_t Buttons;
    uint8_t Lx;
    uint8_t Ly;
    uint8_t Rsrv[6];
};
static_assert(sizeof(SceCtrlData) == 16);
static_assert(offsetof(SceCtrlData, Buttons) == 4);

enum : uint32_t {
    PSP_CTRL_SELECT = 0x000001,
    PSP_CTRL_START = 0x000008,
    PSP_CTRL_UP = 0x000010,
    PSP_CTRL_RIGHT = 0x000020,
    PSP_CTRL_DOWN = 0x000040,
    PSP_CTRL_LEFT = 0x000080,
    PSP_CTRL_LTRIGGER = 0x000100,
    PSP_CTRL_RTRIGGER = 0x000200,
    PSP_CTRL_TRIANGLE = 0x001000,
    PSP_CTRL_CIRCLE = 0x002000,
    PSP_CTRL_CROSS = 0x004000,
    PSP_CTRL_SQUARE = 0x008000,
    PSP_CTRL_HOME = 0x010000,
    PSP_CTRL_HOLD = 0x020000,
    PSP_CTRL_NOTE = 0x800000,
    PSP_CTRL_SCREEN = 0x400000,
    PSP_CTRL_VOLUP = 0x100000,
    PSP_CTRL_VOLDOWN = 0x200000,
};

// ---- System events (sceSysEventForKernel) ----------------------------------
struct SceSysEventHandler;
typedef int32_t (*SceSysEventHandlerFunc)(int32_t ev_id, char* ev_name, void* param, int32_t* result);

// The kernel's record; the module sets its name and handler, so those stay real
// pointers (the record is 64 bytes only where pointers are 32 bits wide).
struct SceSysEventHandler {
    int32_t size;
    const char* name;
    uint32_t type_mask;
    SceSysEventHandlerFunc handler;
    int32_t gp;
    int32_t busy;
    SceSysEventHandler* next;
    int32_t reserved[9];
};
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(SceSysEventHandler) == 64);
static_assert(offsetof(SceSysEventHandler, handler) == 12);
static_assert(offsetof(SceSysEventHandler, reserved) == 28);
#endif

// ---- Modules (ModuleMgrForKernel) ------------------------------------------
struct SceKernelLMOption {
    uint32_t size;
    int32_t mpidtext;
    int32_t mpiddata;
    uint32_t flags;
    uint8_t position;
    uint8_t access;
    uint8_t creserved[2];
};
static_assert(sizeof(SceKernelLMOption) == 20);
static_assert(offsetof(SceKernelLMOption, flags) == 12);
static_assert(offsetof(SceKernelLMOption, position) == 16);
static_assert(offsetof(SceKernelLMOption, access) == 17);

// ---- prnt: the kernel's formatter -------------------------------------------
// The sink receives every output character, and 512 before and 513 after them.
typedef void (*PrntCallback)(void* ctx, int32_t ch);

extern "C" {

// IoFileMgrForKernel
int32_t sceIoOpen(const char* path, int32_t flags, int32_t mode);
int32_t sceIoRead(int32_t fd, void* data, uint32_t size);
int32_t sceIoWrite(int32_t fd, const void* data, uint32_t size);
int64_t sceIoLseek(int32_t fd, int64_t offset, int32_t whence);
int32_t sceIoClose(int32_t fd);
int32_t sceIoDopen(const char* dirname);
int32_t sceIoDread(int32_t fd, SceIoDirent* dir);
int32_t sceIoDclose(int32_t fd);
int32_t sceIoGetstat(const char* file, SceIoStat* stat);
int32_t sceIoRemove(const char* file);
int32_t sceIoRename(const char* oldname, const char* newname);
int32_t sceIoMkdir(const char* dir, int32_t mode);
int32_t sceIoRmdir(const char* path);

// ThreadManForKernel
int32_t sceKernelCreateThread(const char* name, SceKernelThreadEntry entry, int32_t initPriority,
                              int32_t stackSize, uint32_t attr, void* option);
int32_t sceKernelStartThread(int32_t thid, uint32_t arglen, void* argp);
int32_t sceKernelExitDeleteThread(int32_t status);
int32_t sceKernelDelayThread(uint32_t delay);
int32_t sceKernelGetThreadId(void);
int32_t sceKernelGetThreadmanIdList(int32_t type, int32_t* readbuf, int32_t readbufsize, int32_t* idcount);
int32_t sceKernelReferThreadStatus(int32_t thid, SceKernelThreadInfo* info);
int32_t sceKernelSuspendThread(int32_t thid);
int32_t sceKernelResumeThread(int32_t thid);

// sceCtrl_driver, sceDisplay_driver, UtilsForKernel
int32_t sceCtrlPeekBufferPositive(SceCtrlData* pad_data, int32_t count);
int32_t sceDisplayWaitVblankStart(void);
uint32_t sceKernelLibcClock(void);

// SysMemForKernel
int32_t sceKernelAllocPartitionMemory(int32_t partitionid, const char* name, int32_t type, uint32_t size,
                                      void* addr);
void* sceKernelGetBlockHeadAddr(int32_t blockid);
int32_t sceKernelFreePartitionMemory(int32_t blockid);
uint32_t sceKernelDevkitVersion(void);
int32_t sceKernelGetModel(void);

// KUBridge: bound by identifier through the module's import table (see
// platform/module.h); calling it before the loader bound it is a fault.
int32_t kuKernelGetModel(void);

// InitForKernel
const char* sceKernelInitFileName(void);
int32_t sceKernelApplicationType(void);

// LoadCoreForKernel, ModuleMgrForKernel
void* sceKernelFindModuleByName(const char* modname);
int32_t sceKernelLoadModule(const char* path, int32_t flags, SceKernelLMOption* option);
int32_t sceKernelStartModule(int32_t modid, uint32_t argsize, void* argp, int32_t* status, void* option);

// sceSysEventForKernel
int32_t sceKernelRegisterSysEventHandler(SceSysEventHandler* handler);

// SysclibForKernel: the formatter (the string routines are the C names below)
void prnt(PrntCallback cb, void* ctx, const char* fmt, va_list args);

// The hardware status register at 0xBD200038 (uncached). On the console this
// is a direct volatile load; the simulated console answers from its model.
uint32_t hw_read_status_register(void);

}  // extern "C"

#if defined(KELBO_CONSOLE)
// SysclibForKernel's string routines, under their C names.
extern "C" {
char* strcpy(char* dst, const char* src);
char* strcat(char* dst, const char* src);
char* strchr(const char* s, int c);
char* strrchr(const char* s, int c);
char* strstr(const char* s, const char* n);
size_t strlen(const char* s);
int strcmp(const char* a, const char* b);
int memcmp(const void* a, const void* b, size_t n);
void* memset(void* d, int c, size_t n);
void* memcpy(void* d, const void* s, size_t n);
void* memmove(void* d, const void* s, size_t n);
int toupper(int c);
int tolower(int c);
}
#endif
