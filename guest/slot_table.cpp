/*
 * Maps each guest import slot number to a printable name and a host handler. The constant table
 * sets every listed slot's name and class. ResolveSlots then gives return-zero slots a shared stub
 * and lets the per-family binding lists supply handlers, but only for handler-class slots. The
 * result is built once, on the first lookup, and kept in a function-local static, so the family
 * binding lists are read at that moment and any later change to them is not seen. Lookups past
 * kSlotTableSize return nothing, and a slot the table never lists has neither name nor handler.
 */
#include "guest/slot_table.h"

#include <array>

#include "audio/audio_out.h"
#include "audio/ngs2.h"
#include "gpu/gnm.h"
#include "guest/clib.h"
#include "guest/files.h"
#include "guest/memory.h"
#include "guest/threads.h"
#include "input/pad.h"

namespace ps4 {
namespace {

// Slot numbers are positions in this one title build's PLT, and the names are what traces and
// reports print, verbatim (including the descriptive ones for imports never pinned down).
constexpr SlotInfo kNamedSlots[] = {
    // Guest memory services
    {0, "free", SlotClass::kHandler},
    {3, "malloc", SlotClass::kHandler},
    {13, "operator new", SlotClass::kHandler},
    {14, "operator delete", SlotClass::kHandler},
    {16, "operator new[]", SlotClass::kHandler},
    {151, "realloc", SlotClass::kHandler},
    {410, "sceKernelGetDirectMemorySize", SlotClass::kHandler},
    {411, "sceKernelAllocateDirectMemory", SlotClass::kHandler},
    {412, "sceKernelMapDirectMemory", SlotClass::kHandler},
    {414, "munmap", SlotClass::kReturnsZero},
    // Guest threads and synchronisation
    {119, "sceKernelUsleep", SlotClass::kHandler},
    {140, "pthread_attr_init", SlotClass::kReturnsZero},
    {141, "pthread_attr_setdetachstate", SlotClass::kReturnsZero},
    {142, "pthread_create", SlotClass::kHandler},
    {143, "pthread_attr_destroy", SlotClass::kReturnsZero},
    {144, "usleep", SlotClass::kHandler},
    {145, "pthread_mutex_init", SlotClass::kHandler},
    {146, "pthread_mutex_destroy", SlotClass::kHandler},
    {147, "pthread_mutex_lock", SlotClass::kHandler},
    {148, "pthread_mutex_unlock", SlotClass::kHandler},
    {222, "scePthreadCreate", SlotClass::kHandler},
    {223, "scePthreadExit", SlotClass::kHandler},
    {224, "scePthreadJoin", SlotClass::kHandler},
    {344, "scePthreadCondattrInit", SlotClass::kReturnsZero},
    {345, "scePthreadCondInit", SlotClass::kHandler},
    {346, "scePthreadCondattrDestroy", SlotClass::kReturnsZero},
    {347, "scePthreadCondDestroy", SlotClass::kHandler},
    {348, "scePthreadCondSignal", SlotClass::kHandler},
    {349, "scePthreadCondBroadcast", SlotClass::kHandler},
    {350, "scePthreadCondTimedwait", SlotClass::kHandler},
    {351, "scePthreadCondWait", SlotClass::kHandler},
    {352, "scePthreadMutexInit", SlotClass::kHandler},
    {353, "scePthreadMutexDestroy", SlotClass::kHandler},
    {354, "scePthreadMutexLock", SlotClass::kHandler},
    {355, "scePthreadMutexUnlock", SlotClass::kHandler},
    {356, "scePthreadMutexTrylock", SlotClass::kHandler},
    {373, "scePthreadMutexattrInit", SlotClass::kReturnsZero},
    {374, "scePthreadMutexattrSettype", SlotClass::kReturnsZero},
    {375, "scePthreadMutexattrDestroy", SlotClass::kReturnsZero},
    {376, "scePthreadAttrInit", SlotClass::kReturnsZero},
    {377, "scePthreadAttrSetstacksize", SlotClass::kReturnsZero},
    {378, "scePthreadAttrSetdetachstate", SlotClass::kReturnsZero},
    {379, "scePthreadAttrSetschedparam", SlotClass::kReturnsZero},
    {380, "scePthreadAttrDestroy", SlotClass::kReturnsZero},
    {387, "scePthreadExit", SlotClass::kHandler},
    // Guest files and save data
    {47, "fseek", SlotClass::kHandler},
    {48, "ftell", SlotClass::kHandler},
    {49, "fread", SlotClass::kHandler},
    {50, "fclose", SlotClass::kHandler},
    {51, "fopen", SlotClass::kHandler},
    {52, "mkdir", SlotClass::kHandler},
    {53, "fwrite", SlotClass::kHandler},
    {54, "remove", SlotClass::kHandler},
    {82, "sceSaveDataDialogOpen", SlotClass::kUnimplemented},
    {124, "sceSaveDataInitialize3", SlotClass::kReturnsZero},
    {125, "sceSaveDataMount2", SlotClass::kHandler},
    {126, "sceSaveDataUmount", SlotClass::kReturnsZero},
    {127, "sceSaveDataSaveIcon", SlotClass::kReturnsZero},
    {128, "sceKernelOpen", SlotClass::kHandler},
    {129, "sceKernelWrite", SlotClass::kHandler},
    {130, "sceKernelClose", SlotClass::kHandler},
    {131, "sceSaveDataGetParam", SlotClass::kReturnsZero},
    {134, "sceSaveDataLoadIcon", SlotClass::kReturnsZero},
    {135, "sceKernelStat", SlotClass::kHandler},
    {136, "sceKernelRead", SlotClass::kHandler},
    {137, "sceFiosInitialize", SlotClass::kReturnsZero},
    {359, "open", SlotClass::kHandler},
    {360, "lseek", SlotClass::kHandler},
    {361, "read", SlotClass::kHandler},
    {362, "close", SlotClass::kHandler},
    {397, "sceKernelLseek", SlotClass::kHandler},
    {398, "sceFiosTimeGetCurrent", SlotClass::kHandler},
    {399, "sceFiosNanosecondsToTime", SlotClass::kHandler},
    {400, "sceFiosFHOpen", SlotClass::kHandler},
    {401, "sceFiosOpWait", SlotClass::kReturnsZero},
    {402, "sceFiosOpDelete", SlotClass::kHandler},
    {403, "sceFiosFHPread", SlotClass::kHandler},
    {404, "sceFiosOpIsDone", SlotClass::kHandler},
    {405, "sceFiosOpGetActualCount", SlotClass::kHandler},
    {406, "sceFiosOpGetRequestCount", SlotClass::kHandler},
    {407, "sceFiosFHClose", SlotClass::kHandler},
    // Guest C library services
    {1, "strchr", SlotClass::kHandler},
    {2, "strcasecmp", SlotClass::kHandler},
    {4, "strlen", SlotClass::kHandler},
    {5, "strcpy", SlotClass::kHandler},
    {6, "strncpy", SlotClass::kHandler},
    {7, "sscanf", SlotClass::kHandler},
    {8, "strtol", SlotClass::kHandler},
    {9, "__stack_chk_fail", SlotClass::kHandler},
    {10, "memcpy", SlotClass::kHandler},
    {11, "memmove", SlotClass::kHandler},
    {12, "strcat", SlotClass::kHandler},
    {15, "memset", SlotClass::kHandler},
    {17, "sprintf", SlotClass::kHandler},
    {18, "sceSysmoduleLoadModule", SlotClass::kReturnsZero},
    {20, "scePngDecParseHeader", SlotClass::kHandler},
    {21, "scePngDecQueryMemorySize", SlotClass::kHandler},
    {22, "scePngDecCreate", SlotClass::kHandler},
    {23, "scePngDecDecode", SlotClass::kHandler},
    {24, "printf", SlotClass::kHandler},
    {25, "scePngDecDelete", SlotClass::kReturnsZero},
    {26, "snprintf", SlotClass::kHandler},
    {40, "std::ios_base::Init::Init", SlotClass::kReturnsZero},
    {41, "__cxa_atexit", SlotClass::kReturnsZero},
    {42, "atexit_init", SlotClass::kReturnsZero},
    {44, "std::__throw_length_error", SlotClass::kUnimplemented},
    {55, "vsprintf", SlotClass::kHandler},
    {59, "htons", SlotClass::kHandler},
    {68, "strcmp", SlotClass::kHandler},
    {89, "sceKernelGettimeofday", SlotClass::kHandler},
    {102, "memcmp", SlotClass::kHandler},
    {110, "_FSin", SlotClass::kHandler},
    {115, "puts", SlotClass::kHandler},
    {132, "localtime_r", SlotClass::kReturnsZero},
    {133, "strftime", SlotClass::kReturnsZero},
    {138, "strrchr", SlotClass::kHandler},
    {139, "_FLog", SlotClass::kHandler},
    {149, "_Stod", SlotClass::kHandler},
    {150, "atan2f", SlotClass::kHandler},
    {152, "qsort", SlotClass::kHandler},
    {153, "rand", SlotClass::kHandler},
    {154, "fmodf", SlotClass::kHandler},
    {155, "strstr", SlotClass::kHandler},
    {156, "fmod", SlotClass::kHandler},
    {157, "strncmp", SlotClass::kHandler},
    {357, "vsnprintf", SlotClass::kHandler},
    {388, "exp2f", SlotClass::kHandler},
    {409, "sceKernelGetProcessTime", SlotClass::kHandler},
    {413, "fprintf", SlotClass::kHandler},
    {415, "ldexp", SlotClass::kHandler},
    {416, "fmax", SlotClass::kHandler},
    {417, "pow", SlotClass::kHandler},
    {418, "fmin", SlotClass::kHandler},
    // GNM submission and PM4 command processor
    {111, "sceVideoOut? (ctor head)", SlotClass::kUnimplemented},
    {112, "sceVideoOutOpen", SlotClass::kHandler},
    {113, "sceVideoOutSetFlipRate", SlotClass::kHandler},
    {114, "sceKernelCreateEqueue", SlotClass::kUnimplemented},
    {116, "sceVideoOutSetBufferAttribute", SlotClass::kHandler},
    {117, "sceVideoOutRegisterBuffers", SlotClass::kHandler},
    {118, "sceKernelWaitEqueue", SlotClass::kHandler},
    {120, "sceVideoOutGetFlipStatus", SlotClass::kHandler},
    {121, "sceKernelDeleteEqueue", SlotClass::kReturnsZero},
    {122, "sceVideoOutClose", SlotClass::kReturnsZero},
    {420, "sceGnmDrawInitDefaultHardwareState", SlotClass::kHandler},
    {421, "sceGnmSetPsShader", SlotClass::kHandler},
    {422, "sceGnmSetVsShader", SlotClass::kHandler},
    {426, "sceGnmSetCsShader", SlotClass::kHandler},
    {427, "sceGnmUpdateVsShader", SlotClass::kHandler},
    {428, "sceGnmInsertSetMarker", SlotClass::kHandler},
    {429, "sceGnmInsertSetColorMarker", SlotClass::kHandler},
    {430, "sceGnmInsertPushMarker", SlotClass::kHandler},
    {431, "sceGnmInsertPushColorMarker", SlotClass::kHandler},
    {432, "sceGnmInsertPopMarker", SlotClass::kHandler},
    {433, "sceGnmInsertWaitFlipDone", SlotClass::kHandler},
    {437, "sceGnmSubmitAndFlipCommandBuffers", SlotClass::kHandler},
    {439, "sceGnmAddEqEvent", SlotClass::kReturnsZero},
    {448, "sceGnmSubmitDone", SlotClass::kReturnsZero},
    {463, "sceGnmIsUserPaEnabled", SlotClass::kReturnsZero},
    // NGS2 voices and mixer
    {363, "sceNgs2VoiceControl", SlotClass::kHandler},
    {364, "sceNgs2VoiceGetStateFlags", SlotClass::kHandler},
    {365, "sceNgs2VoiceGetState", SlotClass::kHandler},
    {366, "sceNgs2SystemRender", SlotClass::kHandler},
    {367, "sceNgs2SystemCreateWithAllocator", SlotClass::kHandler},
    {368, "sceNgs2RackCreateWithAllocator", SlotClass::kHandler},
    {369, "sceNgs2RackGetVoiceHandle", SlotClass::kHandler},
    {383, "sceNgs2RackDestroy", SlotClass::kHandler},
    {384, "sceNgs2SystemDestroy", SlotClass::kHandler},
    {385, "sceNgs2GetWaveformFrameInfo", SlotClass::kHandler},
    // Audio output ports and device
    {372, "sceAudioOutInit", SlotClass::kReturnsZero},
    {381, "sceAudioOutOpen", SlotClass::kHandler},
    {382, "sceAudioOutSetVolume", SlotClass::kHandler},
    {386, "sceAudioOutOutputs", SlotClass::kHandler},
    // Input devices, bindings and pad emulation
    {27, "scePadOpen", SlotClass::kHandler},
    {28, "sceUserServiceGetUserName", SlotClass::kHandler},
    {29, "scePadSetVibration", SlotClass::kHandler},
    {30, "scePadClose", SlotClass::kReturnsZero},
    {31, "scePadRead", SlotClass::kHandler},
    {32, "scePadInit", SlotClass::kReturnsZero},
    {33, "sceUserServiceInitialize", SlotClass::kReturnsZero},
    {34, "sceUserServiceGetInitialUser", SlotClass::kHandler},
    {35, "sceUserServiceGetLoginUserIdList", SlotClass::kHandler},
    {36, "sceUserServiceGetEvent", SlotClass::kHandler},
    {38, "scePadSetLightBar", SlotClass::kReturnsZero},
    {39, "scePadResetLightBar", SlotClass::kReturnsZero},
    {69, "np: system event count", SlotClass::kHandler},
    {84, "sceNpCommerceDialogOpen", SlotClass::kUnimplemented},
    {88, "sceCommonDialogUpdateBar", SlotClass::kReturnsZero},
    {90, "sceNpGetNpId", SlotClass::kUnimplemented},
};

// The one stub shared by every kReturnsZero row: it ignores everything the call carries and hands
// 0 back to the guest.
uint64_t ReturnZero(const GuestCall&) {
  return 0;
}

// The resolved view, indexed by slot number. Both arrays start value-initialized, so a slot that
// nothing fills keeps a null name and an empty handler.
struct ResolvedSlots {
  // Each entry points at a string literal in kNamedSlots, so it stays valid for the whole run.
  std::array<const char*, kSlotTableSize> names{};
  std::array<SlotHandler, kSlotTableSize> handlers{};
};

// A binding only fills a handler-class row: the class stays the table's decision.
ResolvedSlots ResolveSlots() {
  ResolvedSlots resolved;
  // Kept local: the classes only decide which bindings are accepted and are dropped once
  // resolution ends. Every slot absent from the table counts as unimplemented.
  std::array<SlotClass, kSlotTableSize> kinds;
  kinds.fill(SlotClass::kUnimplemented);
  // Rows are applied in table order, which matters only for a repeated number: the later row's
  // name and class win. A kUnimplemented row still gets its name, so traces can print it, but no
  // handler.
  for (const SlotInfo& info : kNamedSlots) {
    resolved.names[info.number] = info.name;
    kinds[info.number] = info.kind;
    // Handler rows get nothing here; their handler comes only from the family bindings below.
    if (info.kind == SlotClass::kReturnsZero) resolved.handlers[info.number] = ReturnZero;
  }
  // Families are visited in FamilySlotBindings order, so when two families bind the same handler
  // slot the later family's handler replaces the earlier one.
  for (std::span<const SlotBinding> family : FamilySlotBindings()) {
    for (const SlotBinding& binding : family) {
      // A binding past the table end, or one aimed at a return-zero or unimplemented row, is
      // dropped without notice. For example, a binding for slot 414 (munmap, kReturnsZero) leaves
      // ReturnZero in place. A handler row that no family binds keeps an empty handler.
      if (binding.slot < kSlotTableSize && kinds[binding.slot] == SlotClass::kHandler) {
        resolved.handlers[binding.slot] = binding.handler;
      }
    }
  }
  // Returned by value into the static in Resolved, so this whole pass runs once per process.
  return resolved;
}

// Built on the first call under C++'s thread-safe static initialisation, then only read; every
// lookup below goes through it, so the first lookup pays for resolving the whole table.
const ResolvedSlots& Resolved() {
  static const ResolvedSlots resolved = ResolveSlots();
  return resolved;
}

}  // namespace

// The raw rows with numbers, names and classes as written, before any binding is applied; they are
// unsorted and grouped by family, not ordered by number.
std::span<const SlotInfo> NamedSlots() {
  return kNamedSlots;
}

// Collects the binding list of every family. The position in this list is the precedence
// ResolveSlots applies: for the same slot, a later family wins over an earlier one.
std::vector<std::span<const SlotBinding>> FamilySlotBindings() {
  return {MemorySlotBindings(), ThreadSlotBindings(), FileSlotBindings(), ClibSlotBindings(),
          GnmSlotBindings(),    PadSlotBindings(),    Ngs2SlotBindings(), AudioOutSlotBindings()};
}

// Returns nullptr both for out-of-range numbers and for numbers the table never names. For
// example, slot 19 has no row, so it yields nullptr even though slots 18 and 20 are named.
const char* slotName(uint32_t slot) {
  return slot < kSlotTableSize ? Resolved().names[slot] : nullptr;
}

// An empty result covers out-of-range numbers, unimplemented slots and handler slots that no
// family bound alike, so the result alone cannot tell these cases apart. Slot 414, by contrast,
// yields ReturnZero.
SlotHandler slotHandler(uint32_t slot) {
  return slot < kSlotTableSize ? Resolved().handlers[slot] : nullptr;
}

// Points at kSlotTableSize handlers indexed by slot number and stays valid for the rest of the
// run, since it points into the static. Unlike slotHandler it does no range check, so keeping
// indexes below kSlotTableSize is the caller's job.
const SlotHandler* SlotHandlerTable() {
  return Resolved().handlers.data();
}

}  // namespace ps4
