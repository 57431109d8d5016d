// Two of the title's render-event handlers (room transitions, screen flashes) can be switched off
// by settings: the runtime points their code-pointer slots in the guest image at the title's own
// one-byte return routine, and back at the handler when the setting is turned on again.
#pragma once

namespace ps4 {

// Once per submit, before the frame is drawn. Does nothing unless the image holds the return
// routine where the title keeps it; a slot holding neither pointer it knows is left alone.
void ApplyVisualEffectSwitches();

}  // namespace ps4
