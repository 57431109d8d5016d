/* Between the entry and the support library; scenes do not use these. */
#pragma once

#include <stdint.h>

#pragma GCC visibility push(hidden)

void demo_set_arguments(const uint64_t* block);
void demo_set_scene_name(const char* name);
void demo_print_result(void);

#pragma GCC visibility pop
