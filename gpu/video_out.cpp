// VideoOut and the event queue: answered so that the title's flip waits never block.
#include <algorithm>
#include <cstring>

#include "config/settings.h"
#include "gpu/gnm.h"
#include "gpu/gnm_internal.h"
#include "gpu/window.h"
#include "guest/memory.h"
#include "guest/threads.h"
#include "runtime/log.h"

namespace ps4 {
namespace {

constexpr uint64_t kFlipEventIdentifier = 0x40;
constexpr int16_t kVideoOutEventFilter = -13;
constexpr uint32_t kVideoOutHandle = 1;

// Touched only by the main guest thread and by the reset, which runs while the guest is stopped.
VideoOutState g_videoOut;

// The guest-visible layout that HandleSetBufferAttribute writes and HandleRegisterBuffers reads.
// The static_assert pins it at 32 bytes.
struct BufferAttribute {
  uint32_t pixelFormat;
  uint32_t tilingMode;
  uint32_t aspectRatio;
  uint32_t width;
  uint32_t height;
  uint32_t pitch;
  uint64_t reserved;
};
static_assert(sizeof(BufferAttribute) == 32);

// Filled by HandleGetFlipStatus. Fields it does not set stay zero from value-initialisation.
struct FlipStatus {
  uint64_t count;
  uint64_t processTime;
  uint64_t tsc;
  int64_t flipArgument;
  uint64_t submitTsc;
  uint64_t reserved;
  int32_t zero[2];
  int32_t currentBuffer;
  uint32_t padding;
};
static_assert(sizeof(FlipStatus) == 64);

struct QueueEvent {
  uint64_t identifier;
  int16_t filter;
  uint8_t flags[6];
  uint64_t data;
  uint64_t userData;
};
static_assert(sizeof(QueueEvent) == 32);

// The settings' display size where set, else the output size the title asked for.
uint32_t ClientSize(uint32_t setting, uint32_t output) {
  return setting != 0 ? setting : output;
}

}  // namespace

const VideoOutState& videoOutState() {
  return g_videoOut;
}

// Value-initialisation drops the output size, the flip count and every registered buffer. The
// window is left as it is.
void ResetVideoOut() {
  g_videoOut = VideoOutState{};
}

// flipCount also chooses currentBuffer in HandleGetFlipStatus by its parity.
void RecordFlip(int64_t flipArgument) {
  ++g_videoOut.flipCount;
  g_videoOut.latestFlipArgument = flipArgument;
}

uint64_t HandleVideoOutOpen(const GuestCall& call) {
  const auto* parameters = ArgPtr<const uint32_t>(call, 4);
  // parameters[2] and [3] are width and height. A missing, unreadable or zero-width block keeps
  // the previous size. pitchBytes assumes four bytes per pixel, so a width of 1920 gives 7,680.
  if (parameters != nullptr && isGuestRangeReadable(parameters, 32) && parameters[2] != 0) {
    g_videoOut.width = parameters[2];
    g_videoOut.height = parameters[3];
    g_videoOut.pitchBytes = g_videoOut.width * 4;
  }
  const Settings& settings = LiveSettings();
  // EnsureMainWindow acts only on the first open, so a later open with another size does not
  // resize the window.
  EnsureMainWindow(ClientSize(settings.displayWidth, g_videoOut.width),
                   ClientSize(settings.displayHeight, g_videoOut.height));
  g_videoOut.opened = true;
  consolePrint("[videoout] open %ux%u handle=%d\n", g_videoOut.width, g_videoOut.height,
               static_cast<int>(kVideoOutHandle));
  return kVideoOutHandle;
}

uint64_t HandleSetFlipRate(const GuestCall& call) {
  g_videoOut.flipRate = ArgU32(call, 2);
  return 0;
}

uint64_t HandleSetBufferAttribute(const GuestCall& call) {
  auto* attribute = ArgPtr<BufferAttribute>(call, 1);
  // The pitch is the sixth value and comes from the guest stack, so the first stack word must be
  // readable before StackArg reads it.
  if (!isGuestRangeReadable(attribute, sizeof *attribute) ||
      !isGuestRangeReadable(call.stackArgs, sizeof(uint64_t))) {
    return 0;
  }
  // The initialiser follows the struct's order: arguments 2 to 6 become pixelFormat, tilingMode,
  // aspectRatio, width and height.
  BufferAttribute value{ArgU32(call, 2),
                        ArgU32(call, 3),
                        ArgU32(call, 4),
                        ArgU32(call, 5),
                        ArgU32(call, 6),
                        static_cast<uint32_t>(StackArg(call, 0)),
                        0};
  memcpy(attribute, &value, sizeof value);
  consolePrint("[videoout] buffer attribute %ux%u fmt=0x%08x tiling=0x%x pitch=%u\n", value.width,
               value.height, value.pixelFormat, value.tilingMode, value.pitch);
  return 0;
}

// Slots outside 0-7 are skipped: a negative start must not write before the table.
uint64_t HandleRegisterBuffers(const GuestCall& call) {
  int64_t start = ArgS32(call, 2);
  const auto* addresses = ArgPtr<const uint64_t>(call, 3);
  int64_t count = ArgS32(call, 4);
  const auto* attribute = ArgPtr<const BufferAttribute>(call, 5);
  // A count of 0 or less still checks one address. The loop then runs no times.
  uint64_t addressBytes = static_cast<uint64_t>(std::max<int64_t>(count, 1)) * 8;
  if (!isGuestRangeReadable(addresses, addressBytes) ||
      !isGuestRangeReadable(attribute, sizeof *attribute)) {
    return 0;
  }
  // Clamps i so that start + i stays inside the table. Start -2 with count 5 gives i from 2 to 4,
  // which are slots 0 to 2. Start 6 with count 4 gives i 0 and 1, which are slots 6 and 7.
  int64_t first = std::max<int64_t>(0, -start);
  int64_t last = std::min<int64_t>(count, kDisplayBufferSlots - start);
  for (int64_t i = first; i < last; ++i) {
    auto slot = static_cast<uint32_t>(start + i);
    g_videoOut.displayBuffers[slot] = {addresses[i], attribute->pitch, attribute->width,
                                       attribute->height, slot};
    // One past the highest slot ever registered. It shrinks only through ResetVideoOut.
    g_videoOut.displayBuffersInUse = std::max(g_videoOut.displayBuffersInUse, slot + 1);
    consolePrint("[videoout] buffer %u  addr=%p %ux%u pitch=%u fmt=0x%08x tiling=0x%x\n", slot,
                 reinterpret_cast<void*>(addresses[i]), attribute->width, attribute->height,
                 attribute->pitch, attribute->pixelFormat, attribute->tilingMode);
  }
  return 0;
}

// Never blocks: every wait sees one flip event carrying the latest flip argument.
uint64_t HandleWaitEqueue(const GuestCall& call) {
  auto* events = ArgPtr<QueueEvent>(call, 2);
  uint32_t capacity = ArgU32(call, 3);
  if (capacity != 0 && isGuestRangeReadable(events, sizeof *events)) {
    QueueEvent event{};
    event.identifier = kFlipEventIdentifier;
    event.filter = kVideoOutEventFilter;
    // A negative flip argument lands in two's complement in the unsigned data field.
    event.data = static_cast<uint64_t>(g_videoOut.latestFlipArgument);
    memcpy(events, &event, sizeof event);
  }
  // The reported event count is 1 whenever capacity is nonzero.
  StoreGuestValue(ArgPtr<uint32_t>(call, 4), capacity != 0 ? 1u : 0u);
  return 0;
}

uint64_t HandleGetFlipStatus(const GuestCall& call) {
  auto* status = ArgPtr<FlipStatus>(call, 2);
  if (!isGuestRangeReadable(status, sizeof *status)) return 0;
  uint64_t clock = guestClockMicros();
  FlipStatus value{};
  value.count = g_videoOut.flipCount;
  // Both values are scaled from one clock reading. A reading of 2,000 gives processTime 2,000,000,
  // and tsc and submitTsc both 3,200,000, so submit and flip look simultaneous.
  value.processTime = clock * 1000;
  value.tsc = clock * 1600;
  value.flipArgument = g_videoOut.latestFlipArgument;
  value.submitTsc = clock * 1600;
  // Alternates 0, 1, 0 with each recorded flip, so after three flips it reports 1.
  value.currentBuffer = static_cast<int32_t>(g_videoOut.flipCount & 1);
  memcpy(status, &value, sizeof value);
  return 0;
}

}  // namespace ps4
