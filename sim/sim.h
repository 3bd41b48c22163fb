// The simulated console: the harness that tests and tools use to boot it,
// load the module as the plug-in loader does, drive the pad and the clock,
// inject faults and events, and read the screen and the accounting.
//
// The module's state is static storage, as on the console: one process holds
// one load of the module. Tests get a fresh process each (ctest runs every
// test on its own); sweeps fork a child per run.
#pragma once

#include <stdint.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

struct ModuleInfo;

namespace sim {

// Every kernel and library call the simulated console serves, from the table
// of console calls (platform/calls.def), in its order.
enum class Call : int {
#define KELBO_KERNEL(library, identifier, origin, name, service, id, result, parameters) id,
#define KELBO_BOUND(library, identifier, origin, name, service, id, result, parameters) id,
#define KELBO_MENU_IMPORT(library, identifier, origin, name, service, id, result, parameters) id,
#include "platform/calls.def"
    Count
};
// The call's name on the console ("sceIoOpen", "menu_print").
const char* call_name(Call c);

enum class ClockMode { Virtual, Wall };

struct Config {
    // Device name without the colon ("ms0", "ef0", "flash0" ... "eh0") to a host
    // directory. A device left out is unmapped: the console has no such drive.
    std::map<std::string, std::string> devices;
    int32_t model = 1;                 // sceKernelGetModel
    int32_t ku_model = 1;              // kuKernelGetModel
    uint32_t devkit = 0x06060010;      // firmware 6.60
    int32_t app_type = 0x200;          // a game
    bool exec_path_null = false;       // sceKernelInitFileName answers null
    std::string exec_path = "disc0:/PSP_GAME/SYSDIR/EBOOT.BIN";
    std::string plugin_path = "ms0:/seplugins/kelbo.prx";
    std::map<int32_t, uint32_t> partition_free;  // free bytes per partition id; defaults below
    ClockMode clock = ClockMode::Virtual;
    bool storage_speed = false;        // memory-card speed model
    uint64_t kernel_library_at_us = 0; // "sceKernelLibrary" appears at this console time
    bool status_bit = true;            // bit 0x2000 of the status register
    uint32_t clock_offset = 0;         // added to sceKernelLibcClock (to test its wrap)
    bool display_ready = true;         // menu_acquire_display answers non-zero
    bool trevamenu_preloaded = false;  // another module already loaded the library
    // The priority of the loader's context, in which module_start runs: a
    // thread it starts with a better priority runs before the start returns.
    // Not recorded; 32, the priority the firmware's own start-up threads are
    // commonly created with, is assumed, and tests run the module's start
    // with its thread running first and last.
    int32_t loader_priority = 32;
    // Partitions whose free room lies in pieces: the free pieces' sizes from
    // the low end, each after a used unit. Replaces partition_free's figure
    // for that partition (its total free room is then the pieces' sum).
    std::map<int32_t, std::vector<uint32_t>> partition_pieces;
    // Whether a read-only file can be renamed (moved within its drive). The
    // record names only removal and writing as refused; whether the console's
    // driver refuses a rename too is not known. Refused by default ("permission
    // denied"), the case worse for the module; tests run the moves both ways.
    bool rename_read_only = false;
    // The memory card's ("ms0") size in bytes and its cluster size. 0: the card
    // is the host's file system, its total and free room the host's. Otherwise
    // what the card holds (each file rounded up to whole clusters, a cluster a
    // folder) counts against the size, the free-space control answers what is
    // left, and a write past it is cut where the room ends or refused with "no
    // space left" when none is left, as a full card does.
    uint64_t card_bytes = 0;
    uint32_t card_cluster = 32768;
    // Whether the internal storage ("ef0") answers the free-space control; it
    // is not known whether it does on the console, so by default it does not.
    bool internal_free_space = false;
};

// Default free sizes: a game running on a 64 MiB console.
std::map<int32_t, uint32_t> default_partitions();

// Boots the simulated console once per process.
void boot(const Config& config);
const Config& config();

// The plug-in loader: finds the module information, refuses a module without
// it, binds its imports that are present, and calls module_start with an
// argument block whose first string is the plug-in path. Returns its result.
int32_t load_plugin();
// The same for another module image (tests of the loader's checks).
int32_t load_module_image(const ModuleInfo* info);
// Binds the plug-in's imports (the drawing library included) without starting
// it: for unit tests that draw through the module's own functions.
void bind_plugin_imports_for_tests();

// ---- Time ---------------------------------------------------------------
uint64_t now();                          // console time in microseconds since boot
void run_for(uint64_t us);               // let the console run for this long
void run_until(uint64_t t);
// Runs until pred() holds (checked after every scheduling step) or max_us pass.
bool run_until_true(const std::function<bool()>& pred, uint64_t max_us);

// ---- Pad and hardware ---------------------------------------------------
void set_buttons(uint32_t held);
uint32_t buttons();
void set_status_bit(bool on);
// A custom model of the status register: its value at console time t.
void set_status_register(std::function<uint32_t(uint64_t)> model);
uint64_t status_register_reads();
void set_display_ready(bool ready);

// ---- Events and faults --------------------------------------------------
// Delivers a system event to every registered handler from outside the
// module's thread. Returns how many handlers were called.
int deliver_event(int32_t id);
// Delivers the event when the module makes its k-th kernel call (1-based,
// counted over all calls of the module's contexts), before that call runs.
void deliver_event_at_call(uint64_t k, int32_t id);

// Makes the module's k-th use (1-based) of a call fail with err (non-zero).
void fail_call(Call c, uint64_t k, int32_t err);
// Makes the module's k-th read or write move `fewer` bytes less than it
// would have (none when it would have moved no more than that) and answer
// that count, as a driver does when its medium fails part way or is full.
void short_call(Call c, uint64_t k, uint32_t fewer);
// Makes the module's k-th write store its data with the byte at offset `at`
// (its last byte when the data is shorter) changed, and answer success: a
// card or adapter that writes wrongly and says nothing.
void corrupt_call(Call c, uint64_t k, uint32_t at);
// Runs host_change just before the module's k-th use of a call is served:
// the host side changing the card (a file growing or shrinking under an open
// descriptor) at a point the test chooses.
void before_call(Call c, uint64_t k, std::function<void()> host_change);
void clear_faults();

// A release the kernel refused because a fault was injected there: the
// descriptor closed, the block returned or the thread resumed that it named.
struct Refusal {
    Call call;  // IoClose, IoDclose, FreePartitionMemory or ResumeThread
    int32_t id;
};
const std::vector<Refusal>& refusals();

// Runs body as the module's own code, the way module_start runs in the
// loader's context: its kernel calls are counted, logged and faulted. For
// unit tests that call one of the module's functions directly.
void call_as_module(const std::function<void()>& body);

struct CallRecord {
    Call call;
    const void* site;    // return address in the caller: the call site
    uint64_t nth_of_call;  // 1-based among the module's uses of this call
    uint64_t nth;          // 1-based among all the module's calls
    std::string note;      // what the call did that a test must see (a lost folder); usually empty
};
// The module's calls, in order (recording is on from boot).
const std::vector<CallRecord>& call_log();
uint64_t call_count(Call c);
uint64_t module_call_count();

// A fault or a binding error that must fail the running test: the message is
// kept and the handler (default: print and abort) is called.
void report_fault(const std::string& message);
void set_fault_handler(std::function<void(const std::string&)> handler);

// ---- Threads -----------------------------------------------------------
// Creates a thread of the running application (not of the module), as a game
// would: it is not counted as the module's, and it exists only once created.
int32_t create_app_thread(const std::string& name, int32_t priority, std::function<void()> body);
// Creates and starts a thread that counts as the module's own (its calls are
// the module's calls): for tests that run one piece of the module's code.
int32_t create_module_thread(const std::string& name, int32_t priority, std::function<void()> body);
struct ThreadView {
    int32_t id;
    std::string name;
    uint32_t status;  // PSP_THREAD_* bits
    int32_t priority;
    bool module_thread;
};
std::vector<ThreadView> threads();
int32_t module_thread_id();  // the module's resident thread, or -1
std::vector<int32_t> suspend_log();  // ids in the order the kernel suspended them
std::vector<int32_t> resume_log();

// ---- Storage -----------------------------------------------------------
int open_descriptors();           // descriptors open now (files and directories)
std::vector<int32_t> open_descriptor_ids();
std::string host_path(const std::string& console_path);  // "" when it does not resolve
// Folders lost by a rename into themselves or below themselves, in order, as
// "old -> new" with the paths the caller gave. A FAT driver does such a rename
// and the folder is cut off from the tree: from then on it is in no listing
// and no path reaches it, while its host folder is left as it was. Each loss
// is also written to standard error and noted on the rename in the call log.
std::vector<std::string> lost_folders();

// ---- Memory --------------------------------------------------------------
int live_blocks();
std::vector<int32_t> live_block_ids();
uint64_t alloc_attempts();
// Free bytes left in a partition now, in all its pieces (0 for an unknown
// one), and its largest free piece: the most one block can take.
uint32_t partition_free_bytes(int32_t id);
uint32_t partition_largest_piece(int32_t id);
// The room a block of `bytes` takes from a partition: whole units of 0x100
// bytes, as on the console.
constexpr uint32_t block_room(uint32_t bytes) { return (bytes + 0xFF) / 0x100 * 0x100; }

// ---- Modules -------------------------------------------------------------
bool module_loaded(const std::string& name);
struct StartRecord {
    std::string path;
    std::vector<uint8_t> args;  // the argument block as passed
    uint32_t arglen;
};
std::vector<StartRecord> module_starts();
struct LoadRecord {
    std::string path;
    int32_t flags;
    std::vector<uint8_t> option;  // the option record's bytes as passed (empty: none)
};
std::vector<LoadRecord> module_loads();

// ---- Screen ----------------------------------------------------------------
struct TextRun {
    int32_t x, y;
    uint32_t fg, bg;
    std::string text;  // Shift-JIS bytes as the module drew them
};
std::vector<TextRun> text_runs();
// The text view: one run a line, "x y fg bg text", text converted to UTF-8.
std::string text_view();
bool screen_has_text(const std::string& utf8);  // a substring of one visible run
uint32_t pixel(int32_t x, int32_t y);
// The whole screen as shown, 480 x 272 opaque ABGR colours row by row, into
// out, whatever the buffer's pixel format (for a window
// that shows it every frame).
void read_screen(uint32_t* out);
bool write_png(const std::string& file);
// Any picture as a PNG file: height rows of width RGBA pixels, each row
// `stride` bytes after the one before (a window's picture, say).
bool write_rgba_png(const std::string& file, int32_t width, int32_t height, const void* rgba, int32_t stride);

struct DrawCall {
    Call op;  // MenuPrint, MenuFillRect, MenuFrameRect, MenuSetup, MenuAcquireDisplay
    int32_t x1, y1, x2, y2;
    uint32_t c1, c2;
    std::string text;
    uint64_t time;
};
const std::vector<DrawCall>& draw_log();
void clear_draw_log();

// ---- The stand-in game ---------------------------------------------------
// A running application for interactive and scripted runs: its threads
// (created when this is called, so call it after load_plugin; sound at
// priority 20, render at 32, save at 48, in that order) mix a sound buffer
// and draw a moving picture over the whole screen every frame (the render
// thread waits for the sound of its frame) and write a small save file into
// "ms0:/PSP/SAVEDATA/KELBO00001/" about every two seconds.
void start_stand_in_game();
uint64_t game_frames();      // frames the game has drawn
struct GameCounters {
    uint64_t render_frames;  // frames drawn (game_frames)
    uint64_t sound_frames;   // sound buffers mixed, one a frame
    uint64_t save_passes;    // times the save thread woke to save
};
GameCounters game_counters();
uint64_t game_saves();       // save files it has written completely
int32_t game_last_save_error();  // 0, or the console error of the last failed save
extern const char* const kGameSaveDir;   // "ms0:/PSP/SAVEDATA/KELBO00001/"
extern const char* const kGameSaveFile;  // the save file's console path

// Shift-JIS <-> UTF-8 (CP932), as used at the device boundary and by the text view.
std::string sjis_to_utf8(const std::string& sjis);      // bad bytes become U+FFFD
bool utf8_to_sjis(const std::string& utf8, std::string& out);  // false when not convertible
// Names between the host and the console: every host name has one console
// form and back. A UTF-8 character with a CP932 form crosses as Shift-JIS;
// every byte of one without (or of a name that is not UTF-8) crosses as '%'
// and two hex digits ("café" is "caf%C3%A9"), and a '%' that would read as
// such an escape is escaped itself ("%25"). escaped tells whether the name
// needed an escape (the console would show it some other way).
std::string console_name_of_host(const std::string& host, bool* escaped = nullptr);
// false when the bytes are no console form of any host name (a byte pair
// that CP932 lacks); the names the console delivers always convert.
bool host_name_of_console(const std::string& console, std::string& host);

}  // namespace sim
