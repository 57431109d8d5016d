/*
 * Turns the script text into a plan of steps sorted by frame, attaches the virtual pads it names,
 * and replays the steps by pushing SDL events, setting virtual joystick state or calling the dump
 * and screenshot hooks. StartTestInput fills the shared plan and pad list before any apply call.
 * Guest-frame steps pass through a FIFO that holds clicks and pad buttons until the overlay has
 * counted a frame since the last such step. Overlay-frame steps bypass it and are split between
 * ApplyOverlayTestInput for input and RunOverlayFrameTestSteps for dumps and shots, each with its
 * own done counter.
 */
#include "input/test_input.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <limits>
#include <optional>
#include <span>

#include "config/user_dir.h"
#include "gpu/screenshot.h"
#include "input/host_input.h"
#include "runtime/log.h"
#include "runtime/options.h"

namespace ps4 {
namespace {

constexpr int kMaxVirtualPads = static_cast<int>(kControllerSlots);

struct KeyPrefix {
  std::string_view text;
  uint16_t modifier;
};
// Matched without regard to case; each sets only the left-hand modifier bit.
constexpr KeyPrefix kKeyPrefixes[] = {
    {"ctrl+", KMOD_LCTRL}, {"shift+", KMOD_LSHIFT}, {"alt+", KMOD_LALT}};

// Every separator yields a part, empty ones included: "a,,b" gives three parts and "" gives one
// empty part.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Only spaces are trimmed; an all-space item becomes empty and the caller skips it.
std::string_view Trimmed(std::string_view text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A whole number in the range, in C's automatic base (digits and an optional minus only).
std::optional<int64_t> ReadNumber(std::string_view text, int64_t minimum, int64_t maximum) {
  std::string digits(text);
  // strtoll would itself skip leading blanks and accept a plus sign, so these are turned away
  // first; base 0 still reads "0x10" as 16 and "010" as 8.
  if (digits.empty() || digits.find_first_of(" \t+") != std::string::npos) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(digits.c_str(), &end, 0);
  // end must reach the terminator, so trailing text such as "5a" fails; an out-of-range number
  // sets errno.
  if (errno != 0 || *end != '\0' || value < minimum || value > maximum) return std::nullopt;
  return value;
}

std::optional<uint64_t> ReadFrame(std::string_view text) {
  return ParseWholeUnsigned(std::string(text));
}

std::optional<uint64_t> ReadFrameCount(std::string_view text) {
  std::optional<int64_t> count = ReadNumber(text, 1, std::numeric_limits<int32_t>::max());
  if (!count) return std::nullopt;
  return static_cast<uint64_t>(*count);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         SDL_strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// "ctrl+shift+F3" and the like: the modifiers travel in the key event, as a keyboard sends them.
std::optional<TestInputStep> ReadKey(std::string_view text) {
  TestInputStep step;
  // Prefixes are stripped until a pass strips none, so they may come in any order or repeat; one
  // is stripped only when text follows it, so "ctrl+" alone stays a key name.
  for (bool stripped = true; stripped;) {
    stripped = false;
    for (const KeyPrefix& prefix : kKeyPrefixes) {
      if (text.size() > prefix.text.size() && StartsWithNoCase(text, prefix.text)) {
        step.modifiers |= prefix.modifier;
        text.remove_prefix(prefix.text.size());
        stripped = true;
      }
    }
  }
  std::string name(text);
  step.key = SDL_GetKeyFromName(name.c_str());
  if (step.key == SDLK_UNKNOWN) return std::nullopt;
  step.scancode = SDL_GetScancodeFromName(name.c_str());
  // When the name is a known key but not a scancode name, the scancode is derived from the
  // keycode.
  if (step.scancode == SDL_SCANCODE_UNKNOWN) step.scancode = SDL_GetScancodeFromKey(step.key);
  return step;
}

// A trailing "@P" picks virtual controller P; it is cut off the item. Nothing when the item has
// none, -1 when P cannot be read.
std::optional<int> CutPadSuffix(std::string_view& item) {
  size_t at = item.rfind('@');
  // Everything after the last '@' is the number: "5:pad:a@1" gives pad 1 and leaves "5:pad:a"; the
  // suffix is removed even when it cannot be read.
  if (at == std::string_view::npos) return std::nullopt;
  std::optional<int64_t> pad = ReadNumber(item.substr(at + 1), 0, kMaxVirtualPads - 1);
  item = item.substr(0, at);
  return pad ? static_cast<int>(*pad) : -1;
}

void AddPress(std::vector<TestInputStep>& steps, TestInputStep step, uint64_t frame,
              uint64_t frames) {
  // A press becomes two steps: "hold:space:3" at frame 10 gives a press at 10 and a release at 13;
  // a plain key is released at 11.
  step.frame = frame;
  step.down = true;
  steps.push_back(step);
  step.frame = frame + frames;
  step.down = false;
  steps.push_back(step);
}

std::optional<TestInputStep> ReadPadControl(TestInputKind kind, std::string_view name, int pad) {
  TestInputStep step;
  step.kind = kind;
  step.pad = pad;
  std::string text(name);
  step.control = kind == TestInputKind::kPadButton
                     ? static_cast<int>(SDL_GameControllerGetButtonFromString(text.c_str()))
                     : static_cast<int>(SDL_GameControllerGetAxisFromString(text.c_str()));
  if (step.control < 0) return std::nullopt;
  return step;
}

bool IsTrigger(int axis) {
  return axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
}

bool ReadPadItem(std::string_view action, const std::vector<std::string_view>& fields,
                 uint64_t frame, int pad, std::vector<TestInputStep>& steps) {
  // fields holds the frame, the action and then its arguments; the caller has checked that there
  // are at least two fields.
  size_t arguments = fields.size() - 2;
  if ((action == "pad" && arguments == 1) || (action == "padhold" && arguments == 2)) {
    std::optional<uint64_t> frames = arguments == 1 ? 1 : ReadFrameCount(fields[3]);
    if (!frames) return false;
    // Every button name is read before any press is kept, so one bad name in "a+x+zz" leaves steps
    // untouched.
    std::vector<TestInputStep> presses;
    for (std::string_view name : Split(fields[2], '+')) {
      std::optional<TestInputStep> button = ReadPadControl(TestInputKind::kPadButton, name, pad);
      if (!button) return false;
      AddPress(presses, *button, frame, *frames);
    }
    steps.insert(steps.end(), presses.begin(), presses.end());
    return true;
  }
  if (action != "axis" || arguments != 2) return false;
  std::optional<TestInputStep> axis = ReadPadControl(TestInputKind::kPadAxis, fields[2], pad);
  if (!axis) return false;
  bool trigger = IsTrigger(axis->control);
  // Triggers take 0..32767 and are turned into the raw joystick value; sticks take the raw
  // -32768..32767 directly.
  std::optional<int64_t> value = ReadNumber(fields[3], trigger ? 0 : -32768, 32767);
  if (!value) return false;
  axis->frame = frame;
  axis->value =
      trigger ? RawTriggerValue(static_cast<int32_t>(*value)) : static_cast<int16_t>(*value);
  steps.push_back(*axis);
  return true;
}

// text, click, dump and shot; false when the item is none of them or cannot be read.
bool ReadOverlayItem(std::string_view action, const std::vector<std::string_view>& fields,
                     uint64_t frame, std::vector<TestInputStep>& steps) {
  size_t arguments = fields.size() - 2;
  TestInputStep step;
  step.frame = frame;
  if (action == "dump" && arguments == 0) {
    step.kind = TestInputKind::kDump;
  } else if (action == "shot" && arguments == 0) {
    step.kind = TestInputKind::kShot;
    // fields[0] is the frame as written, without the 'o' that ReadItem removed, so a frame written
    // as "0x20" keeps that form in the file name.
    step.text = fields[0];
  } else if (action == "text" && arguments == 1 && !fields[2].empty()) {
    step.kind = TestInputKind::kText;
    step.text = fields[2];
  } else if (action == "click" && arguments == 2) {
    std::optional<int64_t> x = ReadNumber(fields[2], 0, std::numeric_limits<int32_t>::max());
    std::optional<int64_t> y = ReadNumber(fields[3], 0, std::numeric_limits<int32_t>::max());
    if (!x || !y) return false;
    step.kind = TestInputKind::kClick;
    step.x = static_cast<int32_t>(*x);
    step.y = static_cast<int32_t>(*y);
  } else {
    return false;
  }
  steps.push_back(step);
  return true;
}

bool ReadStepItem(std::string_view item, std::vector<TestInputStep>& steps) {
  // The suffix is cut before splitting on ':', so it never joins the last field.
  std::optional<int> pad = CutPadSuffix(item);
  std::vector<std::string_view> fields = Split(item, ':');
  if (fields.size() < 2) return false;
  std::optional<uint64_t> frame = ReadFrame(fields[0]);
  if (!frame) return false;
  std::string_view action = fields[1];
  bool padAction = action == "pad" || action == "padhold" || action == "axis";
  // A pad action without "@P" uses pad 0; with an unreadable suffix (-1) the item fails.
  if (padAction) return pad != -1 && ReadPadItem(action, fields, *frame, pad.value_or(0), steps);
  if (pad) return false;  // only controllers are numbered
  size_t arguments = fields.size() - 2;
  if ((action == "focus" || action == "blur") && arguments == 0) {
    TestInputStep step;
    step.frame = *frame;
    step.kind = action == "focus" ? TestInputKind::kFocus : TestInputKind::kBlur;
    steps.push_back(step);
    return true;
  }
  if ((action == "key" && arguments == 1) || (action == "hold" && arguments == 2)) {
    std::optional<TestInputStep> key = ReadKey(fields[2]);
    std::optional<uint64_t> frames = arguments == 1 ? 1 : ReadFrameCount(fields[3]);
    if (!key || !frames) return false;
    AddPress(steps, *key, *frame, *frames);
    return true;
  }
  return ReadOverlayItem(action, fields, *frame, steps);
}

// One "N:action" or "oN:action" item into steps; false when it cannot be read.
bool ReadItem(std::string_view item, std::vector<TestInputStep>& steps) {
  bool overlayFrame = item.size() > 1 && item[0] == 'o';
  if (overlayFrame) item.remove_prefix(1);
  size_t before = steps.size();
  if (!ReadStepItem(item, steps)) return false;
  // Only the steps this item added are marked; a failed item adds none, since each reader appends
  // only after all its parts are read.
  for (size_t i = before; i < steps.size(); ++i) steps[i].overlayFrame = overlayFrame;
  return true;
}

TestInputPlan g_plan;
// Indexed by pad number; an entry is null when attaching failed, and Apply then drops that pad's
// steps.
std::vector<SDL_Joystick*> g_virtualPads;

// userdata carries the pad index as an integer; returning 0 reports the rumble as accepted.
int SDLCALL LogVirtualRumble(void* userdata, Uint16 low, Uint16 high) {
  logMessage("INFO", "[input] virtual pad %d rumble low=%u high=%u",
             static_cast<int>(reinterpret_cast<intptr_t>(userdata)), low, high);
  return 0;
}

SDL_Joystick* AttachVirtualPad(int pad) {
  SDL_VirtualJoystickDesc description{};
  description.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  // Declared as a game controller with every SDL controller axis and button, so the button and
  // axis numbers read from the script are valid indices.
  description.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  description.naxes = SDL_CONTROLLER_AXIS_MAX;
  description.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  description.name = "Quelmar test pad";
  description.userdata = reinterpret_cast<void*>(static_cast<intptr_t>(pad));
  description.Rumble = LogVirtualRumble;
  int device = SDL_JoystickAttachVirtualEx(&description);
  SDL_Joystick* joystick = device < 0 ? nullptr : SDL_JoystickOpen(device);
  if (joystick == nullptr) {
    logMessage("WARN", "[input] cannot attach virtual pad %d: %s", pad, SDL_GetError());
  }
  return joystick;
}

// The event joins SDL's queue and is handled when the window's events are next pumped, like a real
// key.
void PushKeyEvent(const TestInputStep& step) {
  SDL_Event event{};
  event.type = step.down ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.timestamp = SDL_GetTicks();
  event.key.state = step.down ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.sym = step.key;
  event.key.keysym.scancode = step.scancode;
  event.key.keysym.mod = step.modifiers;
  SDL_PushEvent(&event);
}

void PushFocusEvent(bool gained) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.timestamp = SDL_GetTicks();
  event.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
  SDL_PushEvent(&event);
}

void NoDump() {}
void (*g_dump)() = NoDump;

// SDL carries at most 31 bytes in one text event.
void PushTextEvents(const std::string& text) {
  // 70 bytes of text go out as events of 31, 31 and 8 bytes; the zeroed event supplies each
  // terminator, since copy adds none.
  constexpr size_t kChunk = sizeof(SDL_TextInputEvent::text) - 1;
  for (size_t start = 0; start < text.size(); start += kChunk) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    event.text.timestamp = SDL_GetTicks();
    text.copy(event.text.text, kChunk, start);
    SDL_PushEvent(&event);
  }
}

void PushClickEvents(int32_t x, int32_t y) {
  // The motion comes first, so the pointer is at (x, y) before the press and the release there.
  SDL_Event event{};
  event.type = SDL_MOUSEMOTION;
  event.motion.timestamp = SDL_GetTicks();
  event.motion.x = x;
  event.motion.y = y;
  SDL_PushEvent(&event);
  for (bool down : {true, false}) {
    event = SDL_Event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.timestamp = SDL_GetTicks();
    event.button.button = SDL_BUTTON_LEFT;
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    event.button.x = x;
    event.button.y = y;
    SDL_PushEvent(&event);
  }
}

void Apply(const TestInputStep& step) {
  SDL_Joystick* pad =
      step.pad < static_cast<int>(g_virtualPads.size()) ? g_virtualPads[step.pad] : nullptr;
  switch (step.kind) {
    case TestInputKind::kKey:
      PushKeyEvent(step);
      break;
    case TestInputKind::kFocus:
      PushFocusEvent(true);
      break;
    case TestInputKind::kBlur:
      PushFocusEvent(false);
      break;
    case TestInputKind::kPadButton:
      if (pad != nullptr) SDL_JoystickSetVirtualButton(pad, step.control, step.down ? 1 : 0);
      break;
    case TestInputKind::kPadAxis:
      if (pad != nullptr) SDL_JoystickSetVirtualAxis(pad, step.control, step.value);
      break;
    case TestInputKind::kText:
      PushTextEvents(step.text);
      break;
    case TestInputKind::kClick:
      PushClickEvents(step.x, step.y);
      break;
    case TestInputKind::kDump:
      g_dump();
      break;
    case TestInputKind::kShot:
      // A shot at "o7" writes input_o7.png and one at "7" writes input_7.png.
      RequestBackBufferShot("input_" + std::string(step.overlayFrame ? "o" : "") + step.text +
                            ".png");
      break;
  }
}

// Guest-frame steps first, then overlay-frame steps, each in frame order.
bool StepBefore(const TestInputStep& a, const TestInputStep& b) {
  // Guest steps sort before overlay steps; within one kind, steps of equal frame keep their script
  // order because ParseTestInput sorts stably.
  if (a.overlayFrame != b.overlayFrame) return b.overlayFrame;
  return a.frame < b.frame;
}

std::span<const TestInputStep> StepsAt(bool overlayFrame, uint64_t frame) {
  // A probe carrying only the sort keys; equal_range relies on the plan being sorted by
  // StepBefore.
  TestInputStep wanted;
  wanted.overlayFrame = overlayFrame;
  wanted.frame = frame;
  auto [first, last] =
      std::equal_range(g_plan.steps.begin(), g_plan.steps.end(), wanted, StepBefore);
  return {first, last};
}

uint64_t NoOverlayFrames() {
  return 0;
}
// Until the overlay installs its counter every call sees 0 frames, and MustWait then never holds a
// step.
uint64_t (*g_overlayFrames)() = NoOverlayFrames;
// Overlay frames whose input steps (before the present's events) and whose dumps and shots (in
// the overlay frame) are done. A present that came without the call before its events leaves
// its frame's steps to the next one.
uint64_t g_overlayInputDone = 0;
uint64_t g_overlayReportsDone = 0;

bool ActsInOverlayFrame(const TestInputStep& step) {
  return step.kind == TestInputKind::kDump || step.kind == TestInputKind::kShot;
}

// The menu reads clicks and controller buttons at its own frame, so each guest frame's clicks
// and buttons wait for an overlay frame after the previous ones: else, while presents are
// skipped, two clicks would land in one menu frame and a one-frame press would be missed. Later
// steps wait behind them, in order.
std::deque<TestInputStep> g_waiting;
struct MenuStepMark {
  uint64_t overlayFrames = 0;  // overlay frames run when the last click or button was applied
  uint64_t frame = 0;          // its guest frame
};
MenuStepMark g_lastMenuStep;

bool ReadAtMenuFrame(const TestInputStep& step) {
  return step.kind == TestInputKind::kClick || step.kind == TestInputKind::kPadButton;
}

bool MustWait(const TestInputStep& step) {
  if (!ReadAtMenuFrame(step)) return false;
  uint64_t ran = g_overlayFrames();
  // Holds a click or button when the overlay has run no frame since the last one was applied and
  // it comes from a later guest frame. With a click from guest frame 10 applied at overlay count
  // 7, a click from frame 11 waits while the count is still 7, but further buttons of frame 10
  // pass. A release is a button step too, so even a one-frame press spans a menu frame.
  return ran != 0 && ran == g_lastMenuStep.overlayFrames && step.frame != g_lastMenuStep.frame;
}

void ApplyOverlayStepsUpTo(uint64_t last, uint64_t& done, bool inFrame) {
  // Catches up on every frame not yet done: with done 3 and last 5, the steps of overlay frames 4
  // and 5 run and done ends at 5. inFrame picks which half of each frame's steps this caller
  // applies.
  for (; done < last; ++done) {
    for (const TestInputStep& step : StepsAt(true, done + 1)) {
      if (ActsInOverlayFrame(step) == inFrame) Apply(step);
    }
  }
}

void ApplyWaitingSteps() {
  // Stops at the first step that must wait, so every later step, keys included, stays behind it in
  // order.
  while (!g_waiting.empty() && !MustWait(g_waiting.front())) {
    const TestInputStep& step = g_waiting.front();
    Apply(step);
    // Records the overlay count at the moment of applying, which MustWait compares on later calls.
    if (ReadAtMenuFrame(step)) g_lastMenuStep = {g_overlayFrames(), step.frame};
    g_waiting.pop_front();
  }
}

}  // namespace

TestInputPlan ParseTestInput(std::string_view text) {
  TestInputPlan plan;
  for (std::string_view item : Split(text, ',')) {
    item = Trimmed(item);
    if (item.empty()) continue;
    size_t before = plan.steps.size();
    // The unreadable item is kept for the warning, and the rest of the script still loads.
    if (!ReadItem(item, plan.steps)) {
      plan.unreadable.emplace_back(item);
      continue;
    }
    for (size_t i = before; i < plan.steps.size(); ++i) {
      const TestInputStep& step = plan.steps[i];
      bool padStep = step.kind == TestInputKind::kPadButton || step.kind == TestInputKind::kPadAxis;
      // Enough pads for the highest index named: "@2" alone attaches pads 0, 1 and 2.
      if (padStep) plan.virtualPads = std::max(plan.virtualPads, step.pad + 1);
    }
  }
  std::stable_sort(plan.steps.begin(), plan.steps.end(), StepBefore);
  return plan;
}

int16_t RawTriggerValue(int32_t value) {
  // Worked: 0 gives -32768, 1 gives -32765 and 32767 gives 32767.
  int64_t stretched = (static_cast<int64_t>(value) * 65535 + 32766) / 32767;  // rounded up
  return static_cast<int16_t>(stretched - 32768);
}

void StartTestInput() {
  g_plan = ParseTestInput(EnvironmentValue("QUELMAR_TEST_INPUT"));
  for (const std::string& item : g_plan.unreadable) {
    logMessage("WARN", "[input] QUELMAR_TEST_INPUT: cannot read '%s'", item.c_str());
  }
  // Pads attach in index order, and a failed one is stored as null, so vector positions stay equal
  // to pad numbers.
  for (int pad = 0; pad < g_plan.virtualPads; ++pad) g_virtualPads.push_back(AttachVirtualPad(pad));
}

void ApplyTestInput(uint64_t frame) {
  std::span<const TestInputStep> steps = StepsAt(false, frame);
  // The frame's steps join the queue behind any still held, then as many as allowed are applied;
  // held steps are retried on later calls.
  g_waiting.insert(g_waiting.end(), steps.begin(), steps.end());
  ApplyWaitingSteps();
}

void ApplyOverlayTestInput() {
  // Runs the input half of every overlay frame up to the one the present is about to run, which is
  // the current count plus one.
  ApplyOverlayStepsUpTo(g_overlayFrames() + 1, g_overlayInputDone, false);
}

void RunOverlayFrameTestSteps(uint64_t overlayFrame) {
  ApplyOverlayStepsUpTo(overlayFrame, g_overlayReportsDone, true);
}

void SetTestInputDump(void (*dump)()) {
  // A null pointer restores the no-op, so g_dump is never null.
  g_dump = dump != nullptr ? dump : NoDump;
}

void SetTestInputOverlayFrames(uint64_t (*overlayFrames)()) {
  g_overlayFrames = overlayFrames != nullptr ? overlayFrames : NoOverlayFrames;
}

}  // namespace ps4
