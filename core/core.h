// Resident core: entry points, the resident thread, menu visits and the freeze,
// the title filter and loading of the drawing library.
#pragma once

#include <stdint.h>

#include "platform/kernel.h"

// Thread ids a start-up snapshot or a freeze holds; more are never touched.
constexpr int32_t THREAD_LIST_CAPACITY = 64;
// The drawing library's scratch block, whose address menu_canvas carries.
constexpr uint32_t MENU_SCRATCH_SIZE = 36;

extern int32_t startup_threads[THREAD_LIST_CAPACITY];
extern int32_t startup_thread_count;
extern int32_t frozen_threads[THREAD_LIST_CAPACITY];
extern int32_t frozen_count;  // -1: nothing frozen
extern uint8_t status_wait;

extern const char* init_file_name;
extern SceSysEventHandler sys_event_record;
extern uint8_t menu_scratch[MENU_SCRATCH_SIZE];

// freeze_threads results.
enum : int32_t {
    FREEZE_DONE = 0,
    FREEZE_ALREADY = 1,
    // The status bit never stayed set long enough within the wait's bound,
    // or menu_running was cleared before the first thread would have been
    // suspended: nothing was suspended and the visit is abandoned.
    FREEZE_ABANDONED = 2,
};

extern "C" {
int32_t module_start(uint32_t args, void* argp);
int32_t module_stop(uint32_t args, void* argp);
}
int32_t main_thread_entry(uint32_t args, void* argp);

void run_menu_visit();
int32_t on_sys_event(int32_t ev_id, char* ev_name, void* param, int32_t* result);
void snapshot_threads();
int32_t freeze_threads();
int32_t resume_threads();
void set_cef_mode(int32_t on);

int32_t read_sfo_title(int32_t file, char* out, uint32_t size);
int32_t check_game_title(const char* title);

int32_t load_menu_library();
int32_t load_start_module(const char* path, int32_t partition, int32_t count, const char* const* strings);
int32_t load_start_module(const char* path, int32_t partition);
