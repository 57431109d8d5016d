/* Typed prototypes for the platform functions the title imports. Every import is one PLT entry:
   ps_slot_<n> is entry n, and each named slot also answers to ps_<name> (see slots.def). The
   types follow the platform's C interfaces; handles are opaque words the platform hands out. */
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#pragma GCC visibility push(hidden)

/* Declared but never defined, so ps_FILE is only handled through the pointers ps_fopen returns. */
typedef struct ps_FILE ps_FILE;
typedef uint64_t ps_handle; /* threads, mutexes, conditions, attributes: one 8-byte word */
/* Signed 64-bit offset used by the direct-memory calls for search bounds and the physical offset. */
typedef int64_t ps_off_t;

/* Filled by ps_sceKernelGettimeofday; two 64-bit fields make it 16 bytes. */
struct ps_timeval {
  int64_t tv_sec;
  int64_t tv_usec;
};

/* Open flags and seek origins of the kernel's and the POSIX file calls. */
enum {
  /* The access mode takes the low bits and the other flags are OR-ed onto it: write-only, create
     and truncate together make 0x601. */
  kOpenReadOnly = 0x0,
  kOpenWriteOnly = 0x1,
  kOpenReadWrite = 0x2,
  kOpenCreate = 0x200,
  kOpenTruncate = 0x400,
  /* Whence values for ps_fseek, ps_lseek and ps_sceKernelLseek. */
  kSeekSet = 0,
  kSeekEnd = 2,
};

/* What the kernel's file calls return when they fail. */
enum {
  /* The casts make each code negative as int32_t, so a result < 0 test catches these codes as well
     as an exact comparison does. */
  kNoSuchFile = (int32_t)0x80020002,
  kBadDescriptor = (int32_t)0x80020009,
  kAccessDenied = (int32_t)0x8002000D,
};

/* The parts of the save-data mount records the runtime reads and writes. */
struct ps_save_mount {
  /* On the 64-bit ABI the reserved bytes put directory at offset 16 and mode at 40, and make the
     record 48 bytes. */
  uint8_t reserved0[16];
  const char* directory;
  uint8_t reserved1[16];
  uint32_t mode;
  uint32_t reserved2;
};

/* A fixed 32-byte char array, so a mount point needs at most 31 characters to keep its terminating
   zero. */
struct ps_save_mount_result {
  char mount_point[32];
};

/* Only a block the record's size, so any field has to be read at its byte offset. */
struct ps_stat {
  uint8_t bytes[120]; /* filled by sceKernelStat; the demo reads only what it needs */
};

/* The PNG decoder's blocks, as the platform lays them out. */
struct ps_png_source {
  /* Address and byte size of the encoded PNG; reserved pads the record to 16 bytes. */
  const void* address;
  uint32_t size;
  uint32_t reserved;
};

/* Two 32-bit, two 16-bit and one 32-bit field with no padding: 16 bytes, width at 0 and flags at
   12. */
struct ps_png_info {
  uint32_t width;
  uint32_t height;
  uint16_t colour_space;
  uint16_t bit_depth;
  uint32_t flags;
};

/* Layout on the 64-bit ABI: png at 0, image at 8, png_size 16, image_size 20, pixel_format 24,
   alpha 26, pitch 28, 32 bytes in all. */
struct ps_png_decode {
  const void* png;
  void* image;
  uint32_t png_size;
  uint32_t image_size;
  uint16_t pixel_format;
  uint16_t alpha;
  uint32_t pitch;
};

/* Memory */
void ps_free(void* p);
/* demo_read_file allocates through this, so its buffers go back through ps_free. */
void* ps_malloc(size_t size);
/* The C++ allocation entry points are declared as plain functions on sizes and pointers so C
   scenes can call them directly. */
void* ps_operator_new(size_t size);
void ps_operator_delete(void* p);
void* ps_operator_new_array(size_t size);
void* ps_realloc(void* p, size_t size);
uint64_t ps_sceKernelGetDirectMemorySize(void);
/* Allocation and mapping are two steps: this writes a physical offset to physical_out, which
   ps_sceKernelMapDirectMemory then takes as physical. */
int32_t ps_sceKernelAllocateDirectMemory(ps_off_t search_start, ps_off_t search_end, size_t length,
                                         size_t alignment, int32_t memory_type,
                                         ps_off_t* physical_out);
/* address_in_out carries the requested address in and the mapped address out. */
int32_t ps_sceKernelMapDirectMemory(void** address_in_out, size_t length, int32_t protection,
                                    int32_t flags, ps_off_t physical, size_t alignment);
int32_t ps_munmap(void* address, size_t length);

/* Threads and synchronisation */
int32_t ps_sceKernelUsleep(uint32_t microseconds);
int32_t ps_usleep(uint32_t microseconds);
/* These initialisers fill the ps_handle passed by address, and later calls take that handle back
   by address. */
int32_t ps_pthread_attr_init(ps_handle* attr);
int32_t ps_pthread_attr_setdetachstate(ps_handle* attr, int32_t state);
int32_t ps_pthread_create(ps_handle* thread, const ps_handle* attr, void* (*entry)(void*),
                          void* arg);
int32_t ps_pthread_attr_destroy(ps_handle* attr);
int32_t ps_pthread_mutex_init(ps_handle* mutex, const ps_handle* attr);
int32_t ps_pthread_mutex_destroy(ps_handle* mutex);
int32_t ps_pthread_mutex_lock(ps_handle* mutex);
int32_t ps_pthread_mutex_unlock(ps_handle* mutex);
/* Like ps_pthread_create, but with a name string; the new thread's handle is written through
   thread. */
int32_t ps_scePthreadCreate(ps_handle* thread, const ps_handle* attr, void* (*entry)(void*),
                            void* arg, const char* name);
void ps_scePthreadExit(void* value);
void ps_scePthreadExit_387(void* value);
/* Unlike the calls around it, join takes the thread handle by value, not by address. */
int32_t ps_scePthreadJoin(ps_handle thread, void** value_out);
int32_t ps_scePthreadCondattrInit(ps_handle* attr);
int32_t ps_scePthreadCondInit(ps_handle* cond, const ps_handle* attr, const char* name);
int32_t ps_scePthreadCondattrDestroy(ps_handle* attr);
int32_t ps_scePthreadCondDestroy(ps_handle* cond);
int32_t ps_scePthreadCondSignal(ps_handle* cond);
int32_t ps_scePthreadCondBroadcast(ps_handle* cond);
/* The timeout is a relative 32-bit count of microseconds, not a timespec. */
int32_t ps_scePthreadCondTimedwait(ps_handle* cond, ps_handle* mutex, uint32_t microseconds);
int32_t ps_scePthreadCondWait(ps_handle* cond, ps_handle* mutex);
int32_t ps_scePthreadMutexInit(ps_handle* mutex, const ps_handle* attr, const char* name);
int32_t ps_scePthreadMutexDestroy(ps_handle* mutex);
int32_t ps_scePthreadMutexLock(ps_handle* mutex);
int32_t ps_scePthreadMutexUnlock(ps_handle* mutex);
int32_t ps_scePthreadMutexTrylock(ps_handle* mutex);
int32_t ps_scePthreadMutexattrInit(ps_handle* attr);
/* Sets the mutex type on an attribute that ps_scePthreadMutexInit later receives as attr. */
int32_t ps_scePthreadMutexattrSettype(ps_handle* attr, int32_t type);
int32_t ps_scePthreadMutexattrDestroy(ps_handle* attr);
int32_t ps_scePthreadAttrInit(ps_handle* attr);
int32_t ps_scePthreadAttrSetstacksize(ps_handle* attr, size_t size);
int32_t ps_scePthreadAttrSetdetachstate(ps_handle* attr, int32_t state);
int32_t ps_scePthreadAttrSetschedparam(ps_handle* attr, const void* param);
int32_t ps_scePthreadAttrDestroy(ps_handle* attr);

/* Files and save data */
int32_t ps_fseek(ps_FILE* file, int64_t offset, int32_t whence);
/* In standard C, ps_fseek to kSeekEnd with offset 0 followed by ps_ftell gives the file length. */
int64_t ps_ftell(ps_FILE* file);
/* Returns the number of whole items read, so with size 1 it is a byte count, as read_scene_file
   uses it. */
size_t ps_fread(void* buffer, size_t size, size_t count, ps_FILE* file);
int32_t ps_fclose(ps_FILE* file);
ps_FILE* ps_fopen(const char* path, const char* mode);
int32_t ps_mkdir(const char* path, uint32_t mode);
size_t ps_fwrite(const void* buffer, size_t size, size_t count, ps_FILE* file);
int32_t ps_remove(const char* path);
int32_t ps_sceSaveDataDialogOpen(const void* param);
int32_t ps_sceSaveDataInitialize3(const void* param);
int32_t ps_sceSaveDataMount2(const void* mount, void* result);
int32_t ps_sceSaveDataUmount(const void* mount_point);
int32_t ps_sceSaveDataSaveIcon(const void* mount_point, const void* icon);
/* Kernel file calls return a descriptor or one of the negative codes above; ps_sceKernelWrite and
   ps_sceKernelRead return 64-bit counts. */
int32_t ps_sceKernelOpen(const char* path, int32_t flags, uint32_t mode);
int64_t ps_sceKernelWrite(int32_t fd, const void* buffer, size_t size);
int32_t ps_sceKernelClose(int32_t fd);
int32_t ps_sceSaveDataGetParam(const void* mount_point, uint32_t type, void* buffer, size_t size,
                               size_t* got);
int32_t ps_sceSaveDataLoadIcon(const void* mount_point, void* icon);
int32_t ps_sceKernelStat(const char* path, struct ps_stat* out);
int64_t ps_sceKernelRead(int32_t fd, void* buffer, size_t size);
int32_t ps_sceFiosInitialize(const void* params);
/* POSIX-style descriptor calls beside the kernel ones; they share the open flags and whence values
   above. */
int32_t ps_open(const char* path, int32_t flags, uint32_t mode);
int64_t ps_lseek(int32_t fd, int64_t offset, int32_t whence);
int64_t ps_read(int32_t fd, void* buffer, size_t size);
int32_t ps_close(int32_t fd);
int64_t ps_sceKernelLseek(int32_t fd, int64_t offset, int32_t whence);
int64_t ps_sceFiosTimeGetCurrent(void);
int64_t ps_sceFiosNanosecondsToTime(uint64_t nanoseconds);
/* FHOpen writes an int32 handle through handle_out, which FHPread and FHClose take back. FHPread
   reads at an explicit offset, so no seek comes first. */
int32_t ps_sceFiosFHOpen(const void* attr, int32_t* handle_out, const char* path,
                         const void* open_params);
int32_t ps_sceFiosOpWait(int32_t op);
int32_t ps_sceFiosOpDelete(int32_t op);
int32_t ps_sceFiosFHPread(const void* attr, int32_t handle, void* buffer, int64_t size,
                          int64_t offset);
int32_t ps_sceFiosOpIsDone(int32_t op);
int64_t ps_sceFiosOpGetActualCount(int32_t op);
int64_t ps_sceFiosOpGetRequestCount(int32_t op);
int32_t ps_sceFiosFHClose(const void* attr, int32_t handle);

/* C library */
char* ps_strchr(const char* s, int32_t c);
int32_t ps_strcasecmp(const char* a, const char* b);
size_t ps_strlen(const char* s);
char* ps_strcpy(char* dst, const char* src);
char* ps_strncpy(char* dst, const char* src, size_t n);
int32_t ps_sscanf(const char* s, const char* format, ...);
int64_t ps_strtol(const char* s, char** end, int32_t base);
void ps___stack_chk_fail(void);
void* ps_memcpy(void* dst, const void* src, size_t n);
void* ps_memmove(void* dst, const void* src, size_t n);
char* ps_strcat(char* dst, const char* src);
void* ps_memset(void* dst, int32_t c, size_t n);
int32_t ps_sprintf(char* buffer, const char* format, ...);
int32_t ps_sceSysmoduleLoadModule(uint32_t id);
int32_t ps_scePngDecParseHeader(const void* param, void* info_out);
int32_t ps_scePngDecQueryMemorySize(const void* param);
int32_t ps_scePngDecCreate(const void* param, void* memory, uint32_t size, ps_handle* decoder);
int32_t ps_scePngDecDecode(ps_handle decoder, const void* param, void* info_out);
/* Every DEMO_EXPECT line is printed through this, so scene reports depend on the platform's own
   handling of %lld, %llx and %s. */
int32_t ps_printf(const char* format, ...);
int32_t ps_scePngDecDelete(ps_handle decoder);
int32_t ps_snprintf(char* buffer, size_t size, const char* format, ...);
int32_t ps_ios_base_Init(void* self);
int32_t ps___cxa_atexit(void (*fn)(void*), void* arg, void* dso);
int32_t ps_atexit_init(void);
void ps_throw_length_error(const char* what);
/* The v variants take a va_list, which is why stdarg.h is included. */
int32_t ps_vsprintf(char* buffer, const char* format, va_list args);
uint16_t ps_htons(uint16_t value);
int32_t ps_strcmp(const char* a, const char* b);
int32_t ps_sceKernelGettimeofday(struct ps_timeval* out);
int32_t ps_memcmp(const void* a, const void* b, size_t n);
float ps__FSin(float x, uint32_t quadrant);
int32_t ps_puts(const char* s);
void* ps_localtime_r(const int64_t* time, void* out);
size_t ps_strftime(char* buffer, size_t size, const char* format, const void* tm);
char* ps_strrchr(const char* s, int32_t c);
float ps__FLog(float x, int32_t base);
double ps__Stod(const char* s, char** end, int64_t scale);
float ps_atan2f(float y, float x);
/* compare follows the usual qsort rule of a negative, zero or positive result, typed int32_t. */
void ps_qsort(void* base, size_t count, size_t size, int32_t (*compare)(const void*, const void*));
int32_t ps_rand(void);
float ps_fmodf(float x, float y);
char* ps_strstr(const char* haystack, const char* needle);
double ps_fmod(double x, double y);
int32_t ps_strncmp(const char* a, const char* b, size_t n);
int32_t ps_vsnprintf(char* buffer, size_t size, const char* format, va_list args);
float ps_exp2f(float x);
uint64_t ps_sceKernelGetProcessTime(void);
int32_t ps_fprintf(ps_FILE* file, const char* format, ...);
double ps_ldexp(double x, int32_t exponent);
double ps_fmax(double a, double b);
double ps_pow(double x, double y);
double ps_fmin(double a, double b);

/* Video output and graphics */
int32_t ps_sceVideoOut_ctor_head(void* self);
int32_t ps_sceVideoOutOpen(int32_t user, int32_t bus, int32_t index, const void* param);
int32_t ps_sceVideoOutSetFlipRate(int32_t handle, int32_t rate);
int32_t ps_sceKernelCreateEqueue(ps_handle* queue, const char* name);
/* attr is written here as void* and read as const void* by ps_sceVideoOutRegisterBuffers, together
   with count buffer addresses. */
int32_t ps_sceVideoOutSetBufferAttribute(void* attr, uint32_t pixel_format, uint32_t tiling,
                                         uint32_t aspect, uint32_t width, uint32_t height,
                                         uint32_t pitch);
int32_t ps_sceVideoOutRegisterBuffers(int32_t handle, int32_t start, void* const* addresses,
                                      int32_t count, const void* attr);
int32_t ps_sceKernelWaitEqueue(ps_handle queue, void* events, int32_t count, int32_t* got,
                               const uint32_t* timeout);
int32_t ps_sceVideoOutGetFlipStatus(int32_t handle, void* status_out);
int32_t ps_sceKernelDeleteEqueue(ps_handle queue);
int32_t ps_sceVideoOutClose(int32_t handle);
/* Gnm command writers take the command memory and the number of dwords available. This one takes
   that count as 64-bit, the others as 32-bit. */
int32_t ps_sceGnmDrawInitDefaultHardwareState(uint32_t* commands, uint64_t dwords);
int32_t ps_sceGnmSetPsShader(uint32_t* commands, uint32_t dwords, const void* registers);
int32_t ps_sceGnmSetVsShader(uint32_t* commands, uint32_t dwords, const void* registers,
                             uint32_t modifier);
int32_t ps_sceGnmSetCsShader(uint32_t* commands, uint32_t dwords, const void* registers);
int32_t ps_sceGnmUpdateVsShader(uint32_t* commands, uint32_t dwords, const void* registers,
                                uint32_t modifier);
int32_t ps_sceGnmInsertSetMarker(uint32_t* commands, uint32_t dwords, const char* text);
int32_t ps_sceGnmInsertSetColorMarker(uint32_t* commands, uint32_t dwords, const char* text,
                                      uint32_t color);
int32_t ps_sceGnmInsertPushMarker(uint32_t* commands, uint32_t dwords, const char* text);
int32_t ps_sceGnmInsertPushColorMarker(uint32_t* commands, uint32_t dwords, const char* text,
                                       uint32_t color);
int32_t ps_sceGnmInsertPopMarker(uint32_t* commands, uint32_t dwords);
int32_t ps_sceGnmInsertWaitFlipDone(uint32_t* commands, uint32_t dwords, int32_t handle,
                                    uint32_t buffer);
/* The buffer and size arrays are passed side by side; draw_sizes and const_sizes describe
   draw_buffers and const_buffers. */
int32_t ps_sceGnmSubmitAndFlipCommandBuffers(uint32_t count, void* const* draw_buffers,
                                             const uint32_t* draw_sizes, void* const* const_buffers,
                                             const uint32_t* const_sizes, uint32_t handle,
                                             uint32_t buffer, uint32_t mode, int64_t arg);
int32_t ps_sceGnmAddEqEvent(ps_handle queue, uint64_t id, void* user);
int32_t ps_sceGnmSubmitDone(void);
int32_t ps_sceGnmIsUserPaEnabled(void);

/* Audio */
int32_t ps_sceNgs2VoiceControl(ps_handle voice, const void* params);
int32_t ps_sceNgs2VoiceGetStateFlags(ps_handle voice, uint32_t* flags_out);
int32_t ps_sceNgs2VoiceGetState(ps_handle voice, void* state_out, size_t size);
int32_t ps_sceNgs2SystemRender(ps_handle system, const void* buffers, uint32_t count);
/* The system handle written here is what ps_sceNgs2RackCreateWithAllocator takes. The rack handle
   it writes is what ps_sceNgs2RackGetVoiceHandle indexes into for voices. */
int32_t ps_sceNgs2SystemCreateWithAllocator(const void* option, const void* allocator,
                                            ps_handle* system_out);
int32_t ps_sceNgs2RackCreateWithAllocator(ps_handle system, uint32_t rack_id, const void* option,
                                          const void* allocator, ps_handle* rack_out);
int32_t ps_sceNgs2RackGetVoiceHandle(ps_handle rack, uint32_t index, ps_handle* voice_out);
int32_t ps_sceNgs2RackDestroy(ps_handle rack, void* context_out);
int32_t ps_sceNgs2SystemDestroy(ps_handle system, void* context_out);
int32_t ps_sceNgs2GetWaveformFrameInfo(const void* format, uint32_t* frame_bytes,
                                       uint32_t* frame_samples, uint32_t* unit_bytes,
                                       uint32_t* delay_samples);
int32_t ps_sceAudioOutInit(void);
int32_t ps_sceAudioOutOpen(int32_t user, int32_t type, int32_t index, uint32_t length,
                           uint32_t frequency, uint32_t format);
int32_t ps_sceAudioOutSetVolume(int32_t handle, int32_t flags, int32_t* volumes);
int32_t ps_sceAudioOutOutputs(const void* params, uint32_t count);

/* Input and user service */
int32_t ps_scePadOpen(int32_t user, int32_t type, int32_t index, const void* param);
int32_t ps_sceUserServiceGetUserName(int32_t user, char* name, size_t size);
int32_t ps_scePadSetVibration(int32_t handle, const void* param);
int32_t ps_scePadClose(int32_t handle);
int32_t ps_scePadRead(int32_t handle, void* data, int32_t count);
int32_t ps_scePadInit(void);
int32_t ps_sceUserServiceInitialize(const void* param);
/* Writes an int32 user id through user_out; the pad, video, audio and user-name calls take an
   int32 user as their first argument. */
int32_t ps_sceUserServiceGetInitialUser(int32_t* user_out);
int32_t ps_sceUserServiceGetLoginUserIdList(void* list_out);
int32_t ps_sceUserServiceGetEvent(void* event_out);
int32_t ps_scePadSetLightBar(int32_t handle, const void* param);
int32_t ps_scePadResetLightBar(int32_t handle);
int32_t ps_np_system_event_count(void);
int32_t ps_sceNpCommerceDialogOpen(const void* param);
int32_t ps_sceCommonDialogUpdateBar(void);
int32_t ps_sceNpGetNpId(int32_t user, void* id_out);

/* Unnamed slots: the runtime reports each once and answers 0; slots from 512 answer 0 silently. */
uint64_t ps_slot_19(void);
/* 19 and 37 are below 512, so the runtime reports each one once; 512 and 527 are at or above it
   and answer 0 without a report. */
uint64_t ps_slot_37(void);
uint64_t ps_slot_512(void);
uint64_t ps_slot_527(void);

#pragma GCC visibility pop
