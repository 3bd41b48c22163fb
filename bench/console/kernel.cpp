// The kernel the measurement program runs on: just enough of the console's
// services for the browser to run through a scripted visit. Its instructions
// are counted apart from the module's and the library's; every kernel
// function's first instruction counts one call.
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "platform/kernel.h"
#include "settings/settings.h"

extern "C" {

// ---- the kernel's C library --------------------------------------------------

void* memset(void* d, int c, size_t n) {
    uint8_t* p = static_cast<uint8_t*>(d);
    for (size_t i = 0; i < n; ++i) p[i] = (uint8_t)c;
    return d;
}
void* memcpy(void* d, const void* s, size_t n) {
    uint8_t* p = static_cast<uint8_t*>(d);
    const uint8_t* q = static_cast<const uint8_t*>(s);
    for (size_t i = 0; i < n; ++i) p[i] = q[i];
    return d;
}
void* memmove(void* d, const void* s, size_t n) {
    uint8_t* p = static_cast<uint8_t*>(d);
    const uint8_t* q = static_cast<const uint8_t*>(s);
    if (p < q)
        for (size_t i = 0; i < n; ++i) p[i] = q[i];
    else
        for (size_t i = n; i > 0; --i) p[i - 1] = q[i - 1];
    return d;
}
int memcmp(const void* a, const void* b, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(a);
    const uint8_t* q = static_cast<const uint8_t*>(b);
    for (size_t i = 0; i < n; ++i)
        if (p[i] != q[i]) return p[i] - q[i];
    return 0;
}
size_t strlen(const char* s) {
    size_t n = 0;
    while (s[n] != '\0') ++n;
    return n;
}
char* strcpy(char* d, const char* s) {
    size_t i = 0;
    for (; s[i] != '\0'; ++i) d[i] = s[i];
    d[i] = '\0';
    return d;
}
int strcmp(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return (uint8_t)*a - (uint8_t)*b;
}
char* strchr(const char* s, int c) {
    for (;; ++s) {
        if (*s == (char)c) return const_cast<char*>(s);
        if (*s == '\0') return nullptr;
    }
}
char* strrchr(const char* s, int c) {
    const char* found = nullptr;
    for (;; ++s) {
        if (*s == (char)c) found = s;
        if (*s == '\0') return const_cast<char*>(found);
    }
}
int toupper(int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }
int tolower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// The formatter: %s, %d with an optional width, %c and %%, handing each
// character to the callback as the console's does.
void prnt(PrntCallback cb, void* ctx, const char* fmt, va_list args) {
    cb(ctx, 512);
    for (; *fmt != '\0'; ++fmt) {
        if (*fmt != '%') {
            cb(ctx, (uint8_t)*fmt);
            continue;
        }
        ++fmt;
        int width = 0;
        while (*fmt >= '0' && *fmt <= '9') width = width * 10 + (*fmt++ - '0');
        if (*fmt == 's') {
            for (const char* s = va_arg(args, const char*); *s != '\0'; ++s) cb(ctx, (uint8_t)*s);
        } else if (*fmt == 'd') {
            int32_t v = va_arg(args, int32_t);
            char digits[12];
            int n = 0;
            uint32_t u = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
            do digits[n++] = (char)('0' + u % 10), u /= 10;
            while (u != 0);
            if (v < 0) digits[n++] = '-';
            for (int pad = width - n; pad > 0; --pad) cb(ctx, ' ');
            while (n > 0) cb(ctx, (uint8_t)digits[--n]);
        } else if (*fmt == 'c') {
            cb(ctx, (uint8_t)va_arg(args, int));
        } else {
            cb(ctx, (uint8_t)*fmt);
            if (*fmt == '\0') break;
        }
    }
    cb(ctx, 513);
}

// ---- pad, clock, display -----------------------------------------------------

// What the pad shows at each read, in order; nothing held after the script.
extern const uint32_t bench_pad_script[];
extern const int32_t bench_pad_script_length;
int32_t bench_pad_reads = 0;
uint32_t bench_clock = 0;

constexpr uint32_t kBenchFlip = 0x80000000u;  // in a script entry: the display shows its other buffer
constexpr uint32_t kBenchMoreActions = 0x40000000u;  // in a script entry: more_actions is on from here
extern int32_t bench_shown;
int32_t sceCtrlPeekBufferPositive(SceCtrlData* pad, int32_t) {
    const int32_t i = bench_pad_reads++;
    const uint32_t entry = i < bench_pad_script_length ? bench_pad_script[i] : 0;
    if ((entry & kBenchFlip) != 0) bench_shown ^= 1;
    if ((entry & kBenchMoreActions) != 0) more_actions = 1;
    pad->Buttons = entry & ~(kBenchFlip | kBenchMoreActions);
    pad->TimeStamp = bench_clock;
    return 1;
}
uint32_t sceKernelLibcClock(void) { return bench_clock; }
int32_t sceKernelDelayThread(uint32_t us) {
    bench_clock += us;
    return 0;
}
int32_t sceDisplayWaitVblankStart(void) {
    bench_clock += 16683;
    return 0;
}

// The display shows one of two buffers of the console's video memory
// (0x04000000 on), in the pixel format the driver chose; the library reaches
// it through the uncached window, which the measured copy of the library
// moves to 0x20000000 (bench/console/measured.py).
int32_t bench_format = 3;  // 32-bit pixels
int32_t bench_shown = 0;
int32_t sceDisplayGetFrameBuf(void** top, int32_t* width, int32_t* format, int32_t) {
    *top = reinterpret_cast<void*>(0x04000000u + (uint32_t)bench_shown * 0x88000u);
    *width = 512;
    *format = bench_format;
    return 0;
}

// ---- a folder of 256 entries, a new one at each listing ----------------------

int32_t bench_listing = 0;
int32_t bench_dread = 0;

int32_t sceIoDopen(const char*) {
    ++bench_listing;
    bench_dread = 0;
    return 3;
}
int32_t sceIoDclose(int32_t) { return 0; }

namespace {
void put_number(char*& p, int32_t v) {
    *p++ = (char)('0' + v / 100 % 10);
    *p++ = (char)('0' + v / 10 % 10);
    *p++ = (char)('0' + v % 10);
}
void put_text(char*& p, const char* s) {
    while (*s != '\0') *p++ = *s++;
}
}  // namespace

// Four folders in turn, one at each listing: music with long names (every
// row of the screen full: 60 cells, the last cut by the right edge), pictures
// with names of 14 to 25 bytes, music with names of 66 bytes (6 past the
// right edge) and pictures with Shift-JIS names of 30 double-byte characters
// (60 bytes, 480 pixels). Folders are every eighth entry of the first two.
int32_t sceIoDread(int32_t, SceIoDirent* e) {
    if (bench_dread >= 256) return 0;
    const int32_t i = bench_dread++;
    memset(e, 0, sizeof *e);
    char* p = e->d_name;
    const int32_t kind = bench_listing % 4;
    const bool folder = i % 8 == 0 && kind < 2;
    e->d_stat.st_mode = folder ? 0x11FF : 0x21FF;
    e->d_stat.st_attr = folder ? 0x10 : 0x20;
    e->d_stat.st_size = folder ? 0 : 4096 + i;
    if (kind == 1) {
        put_text(p, folder ? "Album " : "Track ");
        put_number(p, 255 - i);
        put_text(p, folder ? " - Live Recordings of the Orchestra, 1990 to 1999"
                           : " - Some Artist and Friends - A Rather Long Song Title.mp3");
    } else if (kind == 2) {
        put_text(p, folder ? "Trip " : "IMG_");
        put_number(p, i);
        put_text(p, folder ? " holiday pictures" : i % 3 == 0 ? "_beach.jpg" : "_2026-12-13_beach.jpg");
    } else if (kind == 3) {
        put_text(p, "Track ");
        put_number(p, 255 - i);
        put_text(p, " - Some Artist and Friends - A Rather Long Song Title.mp3");
    } else {
        for (int32_t k = 0; k < 30; ++k) {  // katakana, one name per entry
            *p++ = (char)0x83;
            *p++ = (char)(0x40 + (k == 0 ? i % 60 : (i / 60 + 7 * k) % 60));
        }
    }
    *p = '\0';
    return 1;
}

// ---- everything else answers as a quiet console would ------------------------

int32_t sceIoOpen(const char*, int32_t, int32_t) { return -1; }
int32_t sceIoClose(int32_t) { return 0; }
int32_t sceIoRead(int32_t, void*, uint32_t) { return 0; }
int32_t sceIoWrite(int32_t, const void*, uint32_t) { return 0; }
int64_t sceIoLseek(int32_t, int64_t, int32_t) { return 0; }
int32_t sceIoGetstat(const char*, SceIoStat*) { return -1; }
int32_t sceIoRemove(const char*) { return -1; }
int32_t sceIoRename(const char*, const char*) { return -1; }

}  // extern "C"
