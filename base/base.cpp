// The state every module folder reads.
#include "base/base.h"

volatile int32_t menu_running = 0;
